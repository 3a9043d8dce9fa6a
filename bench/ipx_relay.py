#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""How well a DOSBox IPX tunnel server relays a network game's traffic.

Registers PLAYERS clients with the tunnel server at HOST:PORT, as DOSBox's
IPXNET CONNECT does, then each client sends the others one packet a tic (35
a second, as DOOM's nodes do) for SECONDS, each to each other client by its
address, as DOOM's IPX driver sends them. Prints how many packets went out,
how many came back and how many were lost or late (over 0.5 s), and exits 0
when none were. Run it only against a server on this computer or in the
tests' own network namespaces.

Usage: ipx_relay.py [--players N] [--seconds S] [--rate R] HOST PORT
"""
import argparse
import select
import socket
import struct
import sys
import time

HEADER = struct.Struct(">HHBB4s6sH4s6sH")  # checksum, length, control, type, dest, src


def header(length, dest_node, dest_socket, src_node, src_socket):
    zero = b"\0\0\0\0"
    return HEADER.pack(0xFFFF, length, 0, 0, zero, dest_node, dest_socket, zero, src_node, src_socket)


def register(sock, server, bound):
    """The node address the server gives this client, or None."""
    sock.sendto(header(HEADER.size, b"\0" * 6, 2, b"\0" * 6, 2), server)
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        data, _ = sock.recvfrom(2048)
        if len(data) >= HEADER.size:
            fields = HEADER.unpack(data[: HEADER.size])
            if fields[6] == 2:
                return fields[5]  # the destination node: this client's address
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--players", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rate", type=int, default=35, help="packets a second to each other player")
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    args = parser.parse_args()
    server = (args.host, args.port)
    socks, nodes = [], []
    for _ in range(args.players):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("0.0.0.0", 0))
        node = register(sock, server, 5.0)
        if node is None:
            print("ipx_relay.py: the server at %s:%d registered no client" % server)
            return 2
        socks.append(sock)
        nodes.append(node)

    sent = 0
    received = {}  # (sender, receiver, number) -> seconds on the way
    stamps = {}
    start = time.monotonic()
    tic = 0
    payload = 64  # about a DOOM packet's size
    while True:
        now = time.monotonic()
        if now - start >= args.seconds:
            break
        next_tic = start + tic / args.rate
        if now >= next_tic:
            for i, sock in enumerate(socks):
                for j, node in enumerate(nodes):
                    if i == j:
                        continue
                    body = struct.pack(">HHI", i, j, tic).ljust(payload, b"\0")
                    sock.sendto(header(HEADER.size + len(body), node, 0x869C, nodes[i], 0x869C) + body, server)
                    stamps[(i, j, tic)] = time.monotonic()
                    sent += 1
            tic += 1
        ready, _, _ = select.select(socks, [], [], max(0.0, min(0.005, next_tic + 1 / args.rate - now)))
        for sock in ready:
            data, _ = sock.recvfrom(2048)
            if len(data) >= HEADER.size + 8:
                key = struct.unpack(">HHI", data[HEADER.size : HEADER.size + 8])
                if key in stamps:
                    received[key] = time.monotonic() - stamps[key]
    # What is still on its way.
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        ready, _, _ = select.select(socks, [], [], 0.05)
        for sock in ready:
            data, _ = sock.recvfrom(2048)
            key = struct.unpack(">HHI", data[HEADER.size : HEADER.size + 8])
            if key in stamps:
                received[key] = time.monotonic() - stamps[key]
    late = sum(1 for delay in received.values() if delay > 0.5)
    lost = sent - len(received)
    worst = max(received.values(), default=0.0)
    print(f"{args.players} players, {sent} packets sent, {len(received)} relayed, {lost} lost, "
          f"{late} later than 0.5 s, the slowest {worst * 1000:.0f} ms")
    return 0 if lost == 0 and late == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
