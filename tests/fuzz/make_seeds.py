#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the hand-made seeds of corpus/<target>/ (inputs the fuzzers found
are added beside them as they are, named by their hash)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

CLUB = (b"Computers and levels of our club\r\n_START\r\n"
        b"alpha 192.0.2.10 192.0.2.1 192.0.2.1 255.255.255.0 lan\r\n"
        b"beta 192.0.2.11 192.0.2.1 192.0.2.1 255.255.255.0 lan\r\n"
        b"gamma 192.0.2.12 192.0.2.1 192.0.2.1 255.255.255.0 lan\r\n_END\r\n"
        b"_WADSTART\r\nCastle CASTLE.WAD\r\nStation C:\\WADS\\STATION.WAD\r\n_END\r\n")
REVERSED = b"_WADSTART Castle CASTLE.WAD _END\n_START alpha 1 2 3 4 lan beta 5 6 7 8 lan _END\n"
FULL_HOSTS = b"_START\r\n" + b"".join(b"h%d 10.0.0.%d 10.0.0.1 10.0.0.1 255.0.0.0 lan\r\n" % (i, i) for i in range(62)) + b"_END\r\n"
TOO_MANY_WADS = b"_WADSTART\r\n" + b"".join(b"W%d W%d.WAD\r\n" % (i, i) for i in range(63))
CUT = b"_START alpha 1 2 3\n_WADSTART Castle"

KEYS = [b"SERIAL", b"MODEM", b"IPX", b"TCP", b"2PLAYERS", b"3PLAYERS", b"4PLAYERS", b"COOPERATIVE",
        b"DEATHMATCH2", b"DEATHMATCH", b"COM1", b"COM2", b"COM3", b"COM4", b"HEXEN", b"DOOM", b"DOOM2",
        b"ALREADY", b"CALL", b"WAIT", b"SKILL", b"WADLIST", b"TIMER", b"RESPAWN", b"NOMONSTER", b"TURBO",
        b"TURBOVAL", b"TIMERVAL", b"SKILLVAL", b"EPISODE", b"LEVEL", b"D2_LEVEL", b"H_LEVEL"]
DEFAULTS = [1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 100, 1, 3, 1, 1, 1, 1]


def config(changes=None, number=b"555-0100", hexen_class=0, marks=(-1,)):
    values = dict(zip(KEYS, DEFAULTS))
    values.update(changes or {})
    text = b"".join(b"%s = %d\r\n" % (k, values[k]) for k in KEYS)
    text += b"NUMBER = " + number + b"\r\nHEXEN_CLASS = %d\r\n" % hexen_class
    marks = list(marks) + [0] * (64 - len(marks))
    return text + b"".join(b"%d " % m for m in marks)


def provider_tail(pairs):
    """Bytes FuzzedDataProvider takes from the end: each (flag, value) pair
    gives ConsumeBool() then a one-byte ConsumeIntegralInRange(-1, 64)."""
    tail = []
    for flag, value in pairs:
        tail += [1 if flag else 0, value + 1]
    return bytes(reversed(tail))


# Panel keys, as a DOS program reads them.
UP, DOWN, LEFT, RIGHT = b"\0H", b"\0P", b"\0K", b"\0M"
F1, F2, F3 = b"\0;", b"\0<", b"\0="
ESC, ENTER, SPACE = b"\x1b", b"\r", b" "


def panel(flags, cfg, lst, keys):
    return bytes([flags]) + cfg + b"\0\0\0" + lst + b"\0\0\0" + keys


def runners(connection, game, players, args, wads=b"", address=b"", directory=b"/home/player/doom",
            com=1, modem=0, own=False, files=True, iwad=0):
    """One input of fuzz_runners: the flags, the WAD words of KOB.LST, kob's
    arguments (one NUL between two), the TCP/IP host address, the directory."""
    games = [b"DOOM", b"DOOM2", b"HERETIC", b"HEXEN", b""]
    connections = ["none", "single", "serial", "modem", "ipx", "tcp"]
    flags0 = connections.index(connection) + 6 * games.index(game) + 30 * com
    flags1 = modem + 4 * (players - 1) + 16 * int(own) + 32 * int(files) + 64 * iwad
    return (bytes([flags0, flags1]) + wads + b"\0\0\0" + b"\0".join(args) + b"\0\0\0" + address
            + b"\0\0\0" + directory)


# A description as a hosting kob writes it.
DESCRIPTION = (b"KOB-GAME 1\nRUNNER native\nENGINE chocolate\nGAME DOOM2\nCONNECTION ipx\nPLAYERS 3\nTAKEN 1\n"
               b"EPISODE 0\nMAP 7\nSKILL 3\nRESPAWN 0\nNOMONSTERS 0\nDEATHMATCH 1\nALTDEATH 0\n"
               b"IWAD DOOM2.WAD 14604584 " + b"a" * 40 + b"\nFREEDOOM 0\n"
               b"WAD STATION.WAD 1234 0123456789abcdef0123456789abcdef01234567\nPORT 2342\nHOST alpha\nEND\n")

# The file fuzz_fetch describes.
FETCHED = b"PWAD" + b"\x01" * 60 + b"end"

SEEDS = {
    "dostext": {
        "lines": b"SERIAL = 1\nNUMBER = 555\n",
        "crcrlf": b"a\r\r\nb\r",
        "ctrlz": b"kept\r\n\x1adropped\r\n",
    },
    "config": {
        "defaults": config(),
        "marks": config({b"WADLIST": 1, b"HEXEN": 1, b"DOOM2": 0}, hexen_class=2, marks=(0, 1, 5, -1)),
        "numbers": b"SERIAL = 0x1\r\nMODEM = 010\r\nIPX = -1\r\nTCP = 70000\r\n" + b"NUMBER =   1 2\t3 \r\n",
        "short": b"SERIAL = 0\r\nMODEM = 1\x1a\r\nIPX = 1\r\n",
    },
    "listfile": {
        "club": CLUB, "reversed": REVERSED, "full": FULL_HOSTS, "too_many": TOO_MANY_WADS, "cut": CUT,
    },
    "wads": {
        "club": CLUB + provider_tail([(True, 1), (True, 0), (True, -1)]),
        "odd_marks": REVERSED + provider_tail([(True, 0), (True, 0), (True, 40), (False, 0)] + [(True, 2)] * 60),
    },
    "wattcp": {
        "alpha": CLUB + provider_tail([(True, 0)]),
        "control_bytes": b"_START\r\nalpha 192.0.2.10 \x01 192.0.2.1 255.255.255.0 l\x00n\r\n_END\r\n"
                         + provider_tail([(True, 0)]),
        "end_row": CLUB + provider_tail([(True, 3)]),
        "reversed": REVERSED + provider_tail([(True, 1)]),
    },
    "panel": {
        "f1": panel(0, config(), CLUB, F1),
        "f1_wads": panel(1, config({b"WADLIST": 1, b"DOOM": 1, b"DOOM2": 0}, marks=(0, 1, -1)), CLUB,
                         F3 + RIGHT + SPACE + DOWN + SPACE + ESC + F1),
        "ipx": panel(0, config({b"SERIAL": 0, b"IPX": 1, b"4PLAYERS": 1, b"2PLAYERS": 0}), b"", F2),
        "modem_call": panel(8, config({b"SERIAL": 0, b"MODEM": 1, b"ALREADY": 0}), b"",
                            DOWN + DOWN + RIGHT + RIGHT + SPACE + b"5551234" + ENTER + F2 + b"k"),
        "tcp": panel(0, config({b"SERIAL": 0, b"TCP": 1}), CLUB,
                     F2 + SPACE + ESC + DOWN + SPACE + ESC),
        "tcp_switch_on": panel(2, b"", CLUB, DOWN + DOWN + DOWN + SPACE + ESC + F2 + SPACE + ESC + SPACE + ESC),
        "f3_too_many": panel(4, config(), TOO_MANY_WADS, F3 + ESC),
        "esc": panel(0, b"garbage\x00\x1a", b"", ESC),
        "wad_control_bytes": panel(0, config({b"WADLIST": 1}, marks=(0, -1)),
                                   b"_WADSTART\r\nCastle CAS\x07TLE.WAD\r\n_END\r\n", F1),
        "phone_ctrl_z": panel(0, config({b"SERIAL": 0, b"MODEM": 1, b"HEXEN": 1, b"DOOM2": 0}, hexen_class=2),
                              b"", RIGHT + DOWN + DOWN + SPACE + b"55\x1a12" + ENTER + ESC),
        "phone_leading_blank": panel(0, config({b"SERIAL": 0, b"MODEM": 1}), b"",
                                     RIGHT + DOWN + DOWN + SPACE + b" 555" + ENTER + ESC),
        "endless_list": panel(16, config(), b"", F3 + ESC),
    },
    "runners": {
        # KOB.LST names a file "@resp" beside a response file "resp".
        "at_response_file": runners("single", b"DOOM2", 1, [b"--native"], wads=b"@resp resp -config CASTLE.WAD"),
        "dos_paths": runners("single", b"DOOM", 1, [b"--native", b"--engine", b"crispy"],
                             wads=b"C:\\WADS\\STATION.WAD ..\\..\\etc\\passwd /etc/passwd D:\\X.WAD", iwad=2),
        "typed_file": runners("single", b"HERETIC", 1, [b"--native", b"-file", b"../../x.wad", b"@y"],
                              wads=b"-x.wad", iwad=1),
        "ipx_join": runners("ipx", b"DOOM2", 4, [b"--native", b"--peer", b"gamehost:5000", b"--peer", b"other"],
                            wads=b"CASTLE.WAD"),
        "ipx_dosbox": runners("ipx", b"DOOM2", 2, [b"--dosbox", b"--peer=[::1]:213"],
                              directory=b"/tmp/a \"b\" %PATH%"),
        "serial_dosbox": runners("serial", b"DOOM", 2, [b"--dosbox", b"--port", b"6000"], com=3,
                                 directory=b"/srv/100%\r\nexit"),
        "modem_call": runners("modem", b"DOOM2", 2, [b"--native", b"--peer", b"-foo"], modem=3),
        "tcp_join": runners("tcp", b"DOOM2", 3, [b"--native", b"--port", b"5000"], address=b"-privateserver"),
        "tcp_host": runners("tcp", b"HEXEN", 2, [b"--native", b"--engine=chocolate"], address=b"192.0.2.10",
                            own=True, iwad=3),
        "bad_options": runners("single", b"DOOM2", 1, [b"--engine", b"crispy", b"--fr\x1b[2Job", b"--peer"]),
    },
    "router": {
        # The first byte: the number of ports.
        "report": b"\x02heard\nrouter upnp http://192.168.7.1:5000/ctl urn:schemas-upnp-org:service:"
                  b"WANIPConnection:1 192.168.7.2\noutside 81.2.69.1\nasking 0 2342\nport 0 mapped 2342 3600\n"
                  b"asking 1 19900\nport 1 refused 718\nend\n",
        "report_natpmp": b"\x01router natpmp 10.0.0.5\noutside 100.64.1.1\nresult private 0\nend\n",
        "report_cut": b"\x01heard\nasking 0 2342\nport 0 mapped 2342 4294967295\nrenewed 0 60\nremoved 0\nport 0 mapp",
        "job_ask": b"\x02job ask 1800\nport 0 UDP 2342 0 new\nport 1 TCP 19900 0 new\nend\n",
        "job_remove": b"\x01job remove 1800\nrouter upnp http://192.168.7.1:5000/ctl urn:x 192.168.7.2\n"
                      b"port 0 UDP 2342 2342 asked\nend\n",
        "job_renew": b"\x01job renew 1800\nrouter natpmp\nport 0 UDP 2342 2400 mapped\nend\n",
    },
    "description": {
        "native": DESCRIPTION,
        "dosbox": DESCRIPTION.replace(b"RUNNER native", b"RUNNER dosbox").replace(b"ENGINE chocolate", b"ENGINE none")
        .replace(b"GAME DOOM2", b"GAME HERETIC").replace(b"EPISODE 0", b"EPISODE 2").replace(b"CONNECTION ipx", b"CONNECTION serial")
        .replace(b"PLAYERS 3", b"PLAYERS 2"),
        "cut_short": DESCRIPTION[:-4],
        "running": DESCRIPTION.replace(b"TAKEN 1\n", b"TAKEN 2\nRUNNING 1\n"),
        "version_2": DESCRIPTION.replace(b"KOB-GAME 1", b"KOB-GAME 2"),
        "relay": DESCRIPTION.replace(b"TAKEN 1", b"TAKEN 0").replace(b"HOST alpha\n", b"HOST alpha\nRELAY 1\n"),
        "share": DESCRIPTION.replace(b"HOST alpha\n", b"HOST alpha\nSHARE 1\n"),
        "seat_ok": b"OK 2 3",
        "seat_full": b"FULL 3 3",
        "seat_busy": b"BUSY 2 4",
        "engine_up": DESCRIPTION.replace(b"HOST alpha\n", b"HOST alpha\nENGINEUP 1\nINGAME 2\nLINE 1\n"),
        "engine_down": DESCRIPTION.replace(b"HOST alpha\n", b"HOST alpha\nENGINEUP 0\nLINE 1\n"),
        "request_describe": b"DESCRIBE",
        "request_claim": b"CLAIM beta",
        "request_both": b"DESCRIBE+CLAIM beta",
        "news_begun": b"BEGUN",
        "news_restart": b"RESTART",
    },
    "fetch": {
        "kept": b"CASTLE.WAD\n" + FETCHED,
        "kept_elsewhere": b"IPXSETUP.COM\n" + FETCHED,
        "request": b"FETCH 0123456789abcdef0123456789abcdef01234567 bravo\n" + FETCHED[:10],
        "answer": b"FILE 67\n" + FETCHED + b"more",
        "refusal": b"NO BUSY\n",
        "device": b"CON.WAD\n" + FETCHED[:-1],
        "no_pwad": b"STATION.WAD\nIWAD" + FETCHED[4:],
    },
    "discovery": {
        "query": b"KOB-FIND 1\n" + b"\0" * 53,
        "query_version_2": b"KOB-FIND 2\n" + b"\0" * 53,
        "answer": b"KOB-HERE 1 2343\n",
        "answer_leading_zero": b"KOB-HERE 1 02343\n",
        "answer_too_large": b"KOB-HERE 1 2343\n" + b"\0" * 64,
    },
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
