#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A home router of the tests' own that answers as it is told, run in the
router's network namespace: an SSDP responder, the HTTP server of its UPnP
description and control, and a NAT-PMP responder.

It grants what it is asked when the request arrives, whatever it answers
then, and keeps its mappings in DIR/mappings (one line each, rewritten at
every change) and what it was asked in DIR/events. Whatever it holds back it
holds for --hold seconds (a router that never answers); the test ends it by
its pid (--hold-seconds sets the hold). "ready" goes to standard output once
it listens.

  --upnp off|normal            the SSDP responder
  --desc normal|trickle|never|huge|flood
                               the description: as it should be, one byte
                               every 2 s, never (the request read, nothing
                               sent), 3 GB without a length, or 3,000 SSDP
                               replies whose descriptions never come
  --hold ACTION                a SOAP action done but never answered
  --slow ACTION                a SOAP action answered 3 s late
  --outside ADDRESS            the outside address told (UPnP and NAT-PMP)
  --natpmp off|normal|late|duplicate|short11|short12|address|tcp|lifetime0|never
                               answers to mapping requests (removals are
                               answered as they should be, but by late and
                               duplicate): 300 ms late (the address answer is
                               not), each twice, cut to 11
                               or 12 bytes, an address answer, a TCP answer to
                               a UDP request, a lifetime of 0, none
"""
import argparse
import os
import re
import socket
import struct
import sys
import threading
import time

SSDP_GROUP = "239.255.255.250"
SSDP_PORT = 1900
HTTP_PORT = 5000
NATPMP_PORT = 5351
SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
DEVICE = "urn:schemas-upnp-org:device:InternetGatewayDevice:1"

DESCRIPTION = f"""<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>{DEVICE}</deviceType>
<friendlyName>fake router</friendlyName>
<UDN>uuid:00000000-0000-0000-0000-000000000001</UDN>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<UDN>uuid:00000000-0000-0000-0000-000000000002</UDN>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/cic</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/cic.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<UDN>uuid:00000000-0000-0000-0000-000000000003</UDN>
<serviceList><service>
<serviceType>{SERVICE}</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/ipc.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
"""

args = None
lock = threading.Lock()
mappings = {}  # (protocol, external port) -> (client, internal port, lease, via)


def note(line):
    with lock:
        with open(os.path.join(args.state, "events"), "a") as events:
            events.write(line + "\n")


def save():
    lines = [f"{p} {e} -> {c}:{i} {lease} {via}\n" for (p, e), (c, i, lease, via) in sorted(mappings.items())]
    path = os.path.join(args.state, "mappings")
    with open(path + ".new", "w") as out:
        out.writelines(lines)
    os.replace(path + ".new", path)


def hold():
    time.sleep(args.hold_seconds)


# SSDP


def ssdp_reply(location, usn):
    return (f"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: {DEVICE}\r\n"
            f"USN: uuid:{usn}::{DEVICE}\r\nEXT:\r\nSERVER: fake/1 UPnP/1.1 fake/1\r\n"
            f"LOCATION: {location}\r\n\r\n").encode()


def ssdp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", SSDP_PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(SSDP_GROUP), socket.inet_aton(args.lan)))
    return s


def ssdp(s):
    while True:
        data, sender = s.recvfrom(4096)
        if not data.startswith(b"M-SEARCH"):
            continue
        note("ssdp search")
        if args.desc == "flood":
            for n in range(3000):
                s.sendto(ssdp_reply(f"http://{args.lan}:{HTTP_PORT}/flood/{n}.xml", f"flood-{n}"), sender)
        else:
            s.sendto(ssdp_reply(f"http://{args.lan}:{HTTP_PORT}/rootDesc.xml", "fake-router"), sender)


# HTTP: the description and the SOAP control


def soap_answer(action, values):
    body = "".join(f"<{k}>{v}</{k}>" for k, v in values)
    xml = (f'<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
           f's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
           f'<u:{action}Response xmlns:u="{SERVICE}">{body}</u:{action}Response></s:Body></s:Envelope>\r\n')
    return http_answer("200 OK", xml)


def soap_error(code, text):
    xml = ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
           's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault>'
           '<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
           '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0">'
           f'<errorCode>{code}</errorCode><errorDescription>{text}</errorDescription>'
           '</UPnPError></detail></s:Fault></s:Body></s:Envelope>\r\n')
    return http_answer("500 Internal Server Error", xml)


def http_answer(status, text):
    body = text.encode()
    return (f"HTTP/1.1 {status}\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body


def argument(body, name):
    found = re.search(f"<{name}>([^<]*)</{name}>", body)
    return found.group(1) if found else ""


def control(action, body):
    """Does the action; its answer."""
    protocol = argument(body, "NewProtocol")
    external = argument(body, "NewExternalPort")
    key = (protocol, external)
    if action == "GetStatusInfo":
        return soap_answer(action, [("NewConnectionStatus", "Connected"),
                                    ("NewLastConnectionError", "ERROR_NONE"), ("NewUptime", "1000")])
    if action == "GetExternalIPAddress":
        return soap_answer(action, [("NewExternalIPAddress", args.outside)])
    if action == "GetSpecificPortMappingEntry":
        with lock:
            entry = mappings.get(key)
        if not entry:
            return soap_error(714, "NoSuchEntryInArray")
        client, internal, lease, _ = entry
        return soap_answer(action, [("NewInternalPort", internal), ("NewInternalClient", client),
                                    ("NewEnabled", "1"), ("NewPortMappingDescription", "x"),
                                    ("NewLeaseDuration", lease)])
    if action == "AddPortMapping":
        client = argument(body, "NewInternalClient")
        internal = argument(body, "NewInternalPort")
        lease = argument(body, "NewLeaseDuration")
        with lock:
            entry = mappings.get(key)
            if entry and entry[0] != client:
                return soap_error(718, "ConflictInMappingEntry")
            mappings[key] = (client, internal, lease, "upnp")
            save()
        note(f"add {protocol} {external} {client}:{internal} {lease}")
        return soap_answer(action, [])
    if action == "DeletePortMapping":
        with lock:
            found = mappings.pop(key, None)
            save()
        note(f"delete {protocol} {external}")
        return soap_answer(action, []) if found else soap_error(714, "NoSuchEntryInArray")
    return soap_error(401, "Invalid Action")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk or len(data) > 65536:
            return None, None, None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode(errors="replace").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0") or 0)
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    return lines[0], headers, body.decode(errors="replace")


def serve(conn):
    try:
        line, headers, body = read_request(conn)
        if line is None:
            return
        path = line.split(" ")[1] if " " in line else ""
        if line.startswith("GET "):
            note(f"get {path}")
            serve_description(conn, path)
            return
        action = headers.get("soapaction", "").strip('"').rpartition("#")[2]
        note(f"soap {action}")
        answer = control(action, body)
        if action in args.hold:
            hold()
            return
        if action in args.slow:
            time.sleep(3)
        conn.sendall(answer)
    except OSError:
        pass
    finally:
        conn.close()


def serve_description(conn, path):
    if args.desc == "normal" and path == "/rootDesc.xml":
        conn.sendall(http_answer("200 OK", DESCRIPTION))
    elif args.desc == "trickle":
        answer = http_answer("200 OK", DESCRIPTION)
        end = time.monotonic() + args.hold_seconds
        for byte in answer:
            if time.monotonic() > end:
                break
            conn.sendall(bytes([byte]))
            time.sleep(2)
    elif args.desc == "huge":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<root>")
        filler = b"<a>" * (1 << 18)
        sent = 0
        while sent < 3 << 30:
            conn.sendall(filler)
            sent += len(filler)
    else:  # never, flood
        hold()


def http_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((args.lan, HTTP_PORT))
    s.listen(64)
    return s


def http(s):
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


# NAT-PMP


def natpmp_answers(request):
    """The answers to one request, each (delay, bytes)."""
    epoch = struct.pack("!I", 1000)
    if len(request) < 2 or request[0] != 0:
        return [(0, bytes([0, 128 + (request[1] if len(request) > 1 else 0), 0, 1]) + epoch)]
    op = request[1]
    late = 0.3 if args.natpmp == "late" else 0
    copies = 2 if args.natpmp == "duplicate" else 1
    outside = socket.inet_aton(args.outside)
    if op == 0:
        note("natpmp address")
        return [(0, bytes([0, 128, 0, 0]) + epoch + outside)] * copies
    if op not in (1, 2) or len(request) < 12:
        return [(0, bytes([0, 128 + op, 0, 5]) + epoch)]
    private, public, lifetime = struct.unpack("!HHI", request[4:12])
    protocol = "UDP" if op == 1 else "TCP"
    if lifetime == 0:
        with lock:
            mappings.pop((protocol, str(private)), None)
            save()
        note(f"natpmp remove {protocol} {private}")
        answer = bytes([0, 128 + op, 0, 0]) + epoch + struct.pack("!HHI", private, 0, 0)
        return [(late, answer)] * copies
    public = public or private
    with lock:
        mappings[(protocol, str(public))] = ("client", str(private), str(lifetime), "natpmp")
        save()
    note(f"natpmp map {protocol} {private} {lifetime}")
    answer = bytes([0, 128 + op, 0, 0]) + epoch + struct.pack("!HHI", private, public, lifetime)
    behaviour = args.natpmp
    if behaviour == "never":
        return []
    if behaviour in ("short11", "short12"):
        return [(0, answer[:int(behaviour[5:])])]
    if behaviour == "address":
        return [(0, bytes([0, 128, 0, 0]) + epoch + outside)]
    if behaviour == "tcp":
        return [(0, bytes([0, 130]) + answer[2:])]
    if behaviour == "lifetime0":
        return [(0, answer[:12] + struct.pack("!I", 0))]
    return [(late, answer)] * copies


def natpmp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((args.lan, NATPMP_PORT))
    return s


def natpmp(s):
    while True:
        request, sender = s.recvfrom(1500)
        for delay, answer in natpmp_answers(request):
            if delay:
                threading.Timer(delay, s.sendto, (answer, sender)).start()
            else:
                s.sendto(answer, sender)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--lan", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--outside", default="81.2.69.1")
    parser.add_argument("--hold-seconds", type=float, default=60)
    parser.add_argument("--upnp", default="normal", choices=["off", "normal"])
    parser.add_argument("--desc", default="normal", choices=["normal", "trickle", "never", "huge", "flood"])
    parser.add_argument("--hold", action="append", default=[])
    parser.add_argument("--slow", action="append", default=[])
    parser.add_argument("--natpmp", default="off",
                        choices=["off", "normal", "late", "duplicate", "short11", "short12", "address", "tcp",
                                 "lifetime0", "never"])
    args = parser.parse_args()
    save()
    servers = [(http, http_socket())]
    if args.upnp != "off":
        servers.append((ssdp, ssdp_socket()))
    if args.natpmp != "off":
        servers.append((natpmp, natpmp_socket()))
    for body, s in servers:
        threading.Thread(target=body, args=(s,), daemon=True).start()
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
