#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Start-up, output and memory figures of kob, against dialog --checklist.

Runs each program several times in a pseudo-terminal of 80x25 with
TERM=xterm-256color and prints the medians of: the time from the start to the
first complete frame (the end of the first burst of output), the bytes of
that frame, the bytes sent for each arrow key, the time from Esc to the end
of the process, and its peak resident memory (before Esc). kob starts each run in a fresh
directory, as on a first start. It prints figures and asserts nothing.

Usage: bench.py PATH_TO_KOB [RUNS]
"""
import fcntl
import os
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
QUIET = 0.2          # seconds without output that end a burst
ARROWS = 8           # Down keys per run
DOWN = b"\x1bOB"     # Down in keypad mode, as xterm sends it to ncurses
ESC = b"\x1b"


def spawn(argv, cwd):
    """Starts argv on a new pseudo-terminal as its controlling terminal.
    posix_spawn (a vfork and exec) rather than pty.fork: Python code run in a
    forked child costs some 3 ms before the exec, which would be counted as
    the program's own start."""
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "HOME": cwd,
           "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    # Opened again in the child after setsid, so it becomes its terminal.
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
               (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
    here = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
    finally:
        os.chdir(here)
        os.close(slave)
    return pid, master, start


def burst(fd):
    """Reads until the program has been quiet for QUIET seconds; gives the
    bytes and the time the last of them came."""
    data, last = b"", None
    while True:
        ready, _, _ = select.select([fd], [], [], QUIET)
        if not ready:
            return data, last
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data, last
        if not chunk:
            return data, last
        data += chunk
        last = time.perf_counter()


def peak_rss_kb(pid):
    """The peak resident memory of the program so far. Read from /proc, as
    the rusage of the child would also count the Python process it was
    forked from."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(argv, cwd):
    pid, fd, start = spawn(argv, cwd)
    frame, shown = burst(fd)
    arrows = []
    for _ in range(ARROWS):
        os.write(fd, DOWN)
        out, _ = burst(fd)
        arrows.append(len(out))
    rss_kb = peak_rss_kb(pid)
    os.write(fd, ESC)
    pressed = time.perf_counter()
    deadline = pressed + 10
    while time.perf_counter() < deadline:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            ended = time.perf_counter()
            break
        ready, _, _ = select.select([fd], [], [], 0.0005)
        if ready:
            try:
                os.read(fd, 65536)
            except OSError:
                pass
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
        raise RuntimeError(f"{argv[0]} did not end within 10 s of Esc")
    os.close(fd)
    if shown is None:
        raise RuntimeError(f"{argv[0]} drew nothing")
    return {"frame_ms": (shown - start) * 1000, "frame_bytes": len(frame),
            "arrow_bytes": statistics.median(arrows), "arrow_max": max(arrows),
            "esc_ms": (ended - pressed) * 1000, "rss_mb": rss_kb / 1024}


def series(programs, runs):
    """The medians of each program's figures. The programs take turns, so
    that a change in the machine's load falls on all of them alike."""
    results = [[] for _ in programs]
    for _ in range(runs):
        for argv, got in zip(programs, results):
            cwd = tempfile.mkdtemp(prefix="kob-bench-")
            try:
                got.append(measure(argv, cwd))
            finally:
                shutil.rmtree(cwd, ignore_errors=True)
    return [{key: statistics.median(r[key] for r in got) for key in got[0]} for got in results]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    kob = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    dialog = shutil.which("dialog")
    if not dialog:
        sys.exit("bench: dialog is missing (Debian package dialog)")
    items = []
    for i in range(26):
        items += [f"{i + 1}", f"Option {chr(ord('A') + i)}", "off"]
    checklist = [dialog, "--checklist", "Options", "0", "0", "0"] + items

    k, d = series([[kob], checklist], runs)
    print(f"Medians of {runs} runs each, pseudo-terminal {COLS}x{ROWS}, TERM=xterm-256color")
    print(f"{'':28}{'kob':>10}{'dialog':>10}{'ratio':>8}   target")
    rows = [
        ("first frame, ms", "frame_ms", "{:.1f}", "ratio <= 0.7"),
        ("first frame, bytes", "frame_bytes", "{:.0f}", "kob <= 5000"),
        ("bytes per arrow key", "arrow_bytes", "{:.0f}", "kob <= 200"),
        ("  most for one arrow key", "arrow_max", "{:.0f}", ""),
        ("Esc to exit, ms", "esc_ms", "{:.1f}", "kob < 50"),
        ("peak memory, MB", "rss_mb", "{:.1f}", "ratio < 1"),
    ]
    for label, key, fmt, target in rows:
        ratio = k[key] / d[key] if d[key] else float("nan")
        print(f"{label:28}{fmt.format(k[key]):>10}{fmt.format(d[key]):>10}{ratio:>8.2f}   {target}")


if __name__ == "__main__":
    main()
