#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A stranger on the simulated LAN who speaks kob's description protocol.

  stranger.py claim HOST PORT NAME SECONDS SOURCE...
      one CLAIM NAME from each source address, each seat held SECONDS
      (the connection kept, nothing read); prints "SOURCE ANSWER" each.
  stranger.py claimback HOST PORT NAME
      claims and gives the seat back at once; prints the answer.
  stranger.py idle HOST PORT COUNT SECONDS
      keeps COUNT connections open that send nothing, opening a new one
      for each that the host closes, for SECONDS; prints "idle" once all
      are open.
  stranger.py describe HOST PORT
      an older kob's DESCRIBE; prints the answer up to END, or "no answer".
  stranger.py register HOST PORT COUNT
      COUNT registrations with DOSBox's IPX tunnel server, each from a UDP
      port of its own; prints "answered N".
Every connection goes to HOST only, and all end with the script.
"""
import socket
import sys
import time


def connect(host, port, source=None, timeout=5.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    if source:
        s.bind((source, 0))
    s.connect((host, port))
    return s


def read_line(s):
    data = b""
    while not data.endswith(b"\n") and len(data) < 200:
        got = s.recv(1)
        if not got:
            break
        data += got
    return data.decode("utf-8", "replace").strip()


def claim(host, port, name, seconds, sources):
    held = []
    for source in sources:
        s = connect(host, port, source)
        s.sendall(b"CLAIM " + name.encode() + b"\n")
        print(source, read_line(s), flush=True)
        held.append(s)
    time.sleep(seconds)


def claimback(host, port, name):
    s = connect(host, port)
    s.sendall(b"CLAIM " + name.encode() + b"\n")
    print(read_line(s), flush=True)
    s.close()


def idle(host, port, count, seconds):
    end = time.monotonic() + seconds
    held = []
    told = False
    while time.monotonic() < end:
        alive = []
        for s in held:
            s.setblocking(False)
            try:
                if s.recv(1) == b"":
                    s.close()
                    continue
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                continue
            alive.append(s)
        held = alive
        while len(held) < count:
            try:
                held.append(connect(host, port, timeout=1.0))
            except OSError:
                break
        if not told and len(held) >= count:
            print("idle", flush=True)
            told = True
        time.sleep(0.05)


def describe(host, port):
    try:
        s = connect(host, port)
        s.sendall(b"DESCRIBE\n")
        while True:
            line = read_line(s)
            print(line, flush=True)
            if line in ("END", ""):
                return
    except OSError as e:
        print("no answer:", e, flush=True)


def register(host, port, count):
    # checksum 0xFFFF, length 30, destination and source network 0, node 0,
    # socket 2: DOSBox's registration.
    packet = bytearray(30)
    packet[0] = packet[1] = 0xFF
    packet[3] = 30
    packet[17] = packet[29] = 2
    answered = 0
    held = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(1.0)
        s.sendto(bytes(packet), (host, port))
        try:
            if len(s.recv(64)) == 30:
                answered += 1
        except OSError:
            pass
        held.append(s)
    print("answered", answered, flush=True)


def main(argv):
    verb, host, port = argv[1], argv[2], int(argv[3])
    if verb == "claim":
        claim(host, port, argv[4], float(argv[5]), argv[6:])
    elif verb == "claimback":
        claimback(host, port, argv[4])
    elif verb == "idle":
        idle(host, port, int(argv[4]), float(argv[5]))
    elif verb == "register":
        register(host, port, int(argv[4]))
    elif verb == "describe":
        describe(host, port)
    else:
        sys.exit("unknown verb " + verb)


if __name__ == "__main__":
    main(sys.argv)
