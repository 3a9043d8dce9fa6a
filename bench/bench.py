#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Start-up, output and memory figures of kob, against dialog --checklist,
whiptail --checklist and the limit.

Runs each program several times in a pseudo-terminal of 80x25 with
TERM=xterm-256color and prints the medians of: the time from the start to the
first complete frame (the end of the first burst of output), the bytes of
that frame, the bytes sent for each arrow key, the time from Esc to the end
of the process, and its peak resident memory (before Esc). kob starts each run
in a fresh directory, as on a first start.

The limit is what no program drawing the same screen can beat: a minimal C
program that writes kob's own first frame, captured from a run of kob, in one
write. The bench compiles it against the same shared libraries as the kob it
is compared with (and with the same PIE and BIND_NOW), so that both pay the
same start of the process.

The programs take turns run by run, so that a change in the machine's load
falls on all of them alike. Several kobs (a default and a static build, a
build from before a change) are measured in the same turns, each with its own
limit. It prints figures and asserts nothing.

Usage: bench.py [--runs N] PATH_TO_KOB [PATH_TO_KOB ...]
"""
import argparse
import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
QUIET = 0.2          # seconds without output that end a burst
ARROWS = 8           # Down keys per run
DOWN = b"\x1bOB"     # Down in keypad mode, as xterm sends it to ncurses
ESC = b"\x1b"

# Writes the frame in one write, then takes keys until Esc alone, as the
# bench sends them. The terminal modes change after the frame, so the time to
# the frame is the start of the process and one write.
LIMIT_SOURCE = r"""
#include <termios.h>
#include <unistd.h>
static const unsigned char frame[] = {%s};
int main(void) {
  if (write(1, frame, sizeof frame) != (ssize_t)sizeof frame) return 1;
  struct termios modes;
  if (tcgetattr(0, &modes) == 0) {
    modes.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &modes);
  }
  unsigned char keys[64];
  for (;;) {
    ssize_t got = read(0, keys, sizeof keys);
    if (got <= 0 || (got == 1 && keys[0] == 27)) return 0;
  }
}
"""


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
    """One run: the figures, and the bytes of the first frame."""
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
            "esc_ms": (ended - pressed) * 1000, "rss_mb": rss_kb / 1024}, frame


def in_fresh_directory(argv):
    cwd = tempfile.mkdtemp(prefix="kob-bench-")
    try:
        return measure(argv, cwd)
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def linked_like(binary):
    """The compiler options that link a program the way binary is linked:
    the same shared libraries (loaded even where unused), PIE, BIND_NOW."""
    dynamic = subprocess.run(["readelf", "-d", "-h", binary], capture_output=True,
                             text=True, check=True).stdout
    options = ["-Wl,--no-as-needed"]
    for line in dynamic.splitlines():
        if "(NEEDED)" in line:
            library = line.split("[", 1)[1].rstrip("]")
            if not library.startswith(("libc.so", "ld-linux")):
                options.append("-l:" + library)
    options += ["-fPIE", "-pie"] if "DYN (" in dynamic else ["-no-pie"]
    if "BIND_NOW" in dynamic or " NOW" in dynamic:
        options.append("-Wl,-z,now")
    return options


def build_limit(kob, frame, directory):
    """Compiles the one-write program for kob's captured frame; its path."""
    source = os.path.join(directory, "limit.c")
    program = os.path.join(directory, "limit")
    with open(source, "w") as out:
        out.write(LIMIT_SOURCE % ",".join(str(byte) for byte in frame))
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        sys.exit("bench: no C compiler for the limit program (Debian package gcc)")
    subprocess.run([compiler, "-O2", "-o", program, source] + linked_like(kob), check=True)
    return program


def series(programs, runs):
    """The medians of each program's figures, the programs taking turns."""
    results = [[] for _ in programs]
    for _ in range(runs):
        for argv, got in zip(programs, results):
            got.append(in_fresh_directory(argv)[0])
    return [{key: statistics.median(r[key] for r in got) for key in got[0]} for got in results]


ROWS_SHOWN = [
    ("first frame, ms", "frame_ms", "{:.2f}"),
    ("first frame, bytes", "frame_bytes", "{:.0f}"),
    ("bytes per arrow key", "arrow_bytes", "{:.0f}"),
    ("  most for one arrow key", "arrow_max", "{:.0f}"),
    ("Esc to exit, ms", "esc_ms", "{:.1f}"),
    ("peak memory, MB", "rss_mb", "{:.2f}"),
]


def ratio(a, b):
    return a / b if b else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=9, help="runs of each program (default 9)")
    parser.add_argument("kobs", nargs="+", metavar="PATH_TO_KOB")
    args = parser.parse_args()
    tools = {}
    for name in ("dialog", "whiptail"):
        tools[name] = shutil.which(name)
        if not tools[name]:
            sys.exit(f"bench: {name} is missing (Debian package {name})")
    items = []
    for i in range(26):
        items += [f"{i + 1}", f"Option {chr(ord('A') + i)}", "off"]

    with tempfile.TemporaryDirectory(prefix="kob-bench-limit-") as work:
        programs, names = [], []
        for number, kob in enumerate(args.kobs):
            kob = os.path.abspath(kob)
            _, frame = in_fresh_directory([kob])
            directory = os.path.join(work, str(number))
            os.mkdir(directory)
            programs += [[kob], [build_limit(kob, frame, directory)]]
            names.append(kob)
        programs += [[tools["dialog"], "--checklist", "Options", "0", "0", "0"] + items,
                     [tools["whiptail"], "--checklist", "Options", "0", "0", "0"] + items]
        figures = series(programs, args.runs)

    dialog, whiptail = figures[-2], figures[-1]
    print(f"Medians of {args.runs} interleaved runs each, pseudo-terminal {COLS}x{ROWS}, "
          "TERM=xterm-256color")
    for number, name in enumerate(names):
        kob, limit = figures[2 * number], figures[2 * number + 1]
        print(f"\nkob: {name}")
        print(f"{'':26}{'kob':>9}{'dialog':>9}{'whiptail':>9}{'limit':>9}"
              f"{'kob/dialog':>12}{'kob/whiptail':>14}{'kob/limit':>11}")
        for label, key, fmt in ROWS_SHOWN:
            print(f"{label:26}" + "".join(f"{fmt.format(f[key]):>9}" for f in (kob, dialog, whiptail, limit))
                  + f"{ratio(kob[key], dialog[key]):>12.2f}{ratio(kob[key], whiptail[key]):>14.2f}"
                  + f"{ratio(kob[key], limit[key]):>11.2f}")
        faster = min(dialog["frame_ms"], whiptail["frame_ms"])
        print(f"first frame: kob / the faster of dialog and whiptail {ratio(kob['frame_ms'], faster):.2f} "
              f"(goal for the default build <= 0.6), kob / limit {ratio(kob['frame_ms'], limit['frame_ms']):.2f} "
              "(goal for the static build <= 2.5)")


if __name__ == "__main__":
    main()
