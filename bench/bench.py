#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Start-up, output and memory figures of kob, against dialog --checklist,
whiptail --checklist and the floor.

Runs each program several times in a pseudo-terminal of 80x25 with
TERM=xterm-256color and prints the medians of: the time from the start to the
first complete frame (the end of the first burst of output), the bytes of
that frame, the bytes sent for each arrow key, the time from Esc to the end
of the process, and its peak resident memory (before Esc). kob starts each run
in a fresh directory, as on a first start.

The floor is what no program drawing the same screen can beat: a minimal C
program that writes kob's own first frame, captured from a run of kob, in one
write. The bench compiles it against the same shared libraries as the kob it
is compared with (and with the same PIE and BIND_NOW; a static PIE for make
static's kob), so that both pay the same start of the process.

The programs take turns run by run, so that a change in the machine's load
falls on all of them alike. Several kobs (a default and a static build, a
build from before a change) are measured in the same turns, each with its own
floor. It prints the medians with their spread, and the aims (the
distribution build's first frame at most 0.75 of the faster of dialog and
whiptail and its peak memory below dialog's; make static's first frame at
most 0.6), and asserts nothing.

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
FLOOR_SOURCE = r"""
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


def is_static(binary):
    """Whether binary starts without the dynamic loader (make static's kob)."""
    headers = subprocess.run(["readelf", "-l", binary], capture_output=True, text=True, check=True).stdout
    return "INTERP" not in headers


def linked_like(binary):
    """The compiler options that link a program the way binary is linked:
    the same shared libraries (loaded even where unused), PIE, BIND_NOW; a
    static PIE for a static PIE."""
    dynamic = subprocess.run(["readelf", "-d", "-h", binary], capture_output=True,
                             text=True, check=True).stdout
    if is_static(binary):
        return ["-static-pie", "-fPIE", "-Wl,-z,relro,-z,now"]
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


def build_floor(kob, frame, directory):
    """Compiles the one-write program for kob's captured frame; its path."""
    source = os.path.join(directory, "floor.c")
    program = os.path.join(directory, "floor")
    with open(source, "w") as out:
        out.write(FLOOR_SOURCE % ",".join(str(byte) for byte in frame))
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        sys.exit("bench: no C compiler for the floor program (Debian package gcc)")
    subprocess.run([compiler, "-O2", "-o", program, source] + linked_like(kob), check=True)
    return program


def quartiles(values):
    """The first and third quartiles: the spread shown beside a median."""
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def series(programs, runs):
    """The medians of each program's figures, the programs taking turns,
    and the quartiles of each figure (key + "_q")."""
    results = [[] for _ in programs]
    for _ in range(runs):
        for argv, got in zip(programs, results):
            got.append(in_fresh_directory(argv)[0])
    figures = []
    for got in results:
        f = {}
        for key in got[0]:
            values = [r[key] for r in got]
            f[key] = statistics.median(values)
            f[key + "_q"] = quartiles(values)
        figures.append(f)
    return figures


# label, key, format, whether its spread is shown on a line of its own
ROWS_SHOWN = [
    ("first frame, ms", "frame_ms", "{:.2f}", True),
    ("first frame, bytes", "frame_bytes", "{:.0f}", False),
    ("bytes per arrow key", "arrow_bytes", "{:.0f}", False),
    ("  most for one arrow key", "arrow_max", "{:.0f}", False),
    ("Esc to exit, ms", "esc_ms", "{:.1f}", False),
    ("peak memory, MB", "rss_mb", "{:.2f}", True),
]

# The aims: the first frame against the faster of dialog and whiptail.
FRAME_AIM = {"distribution": 0.75, "static": 0.6}


def ratio(a, b):
    return a / b if b else float("nan")


def spread(f, key, fmt):
    low, high = f[key + "_q"]
    return (fmt.format(low) + "-" + fmt.format(high))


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

    with tempfile.TemporaryDirectory(prefix="kob-bench-floor-") as work:
        programs, names = [], []
        for number, kob in enumerate(args.kobs):
            kob = os.path.abspath(kob)
            _, frame = in_fresh_directory([kob])
            directory = os.path.join(work, str(number))
            os.mkdir(directory)
            programs += [[kob], [build_floor(kob, frame, directory)]]
            names.append(kob)
        programs += [[tools["dialog"], "--checklist", "Options", "0", "0", "0"] + items,
                     [tools["whiptail"], "--checklist", "Options", "0", "0", "0"] + items]
        figures = series(programs, args.runs)

    dialog, whiptail = figures[-2], figures[-1]
    print(f"Medians of {args.runs} interleaved runs each (the programs take turns run by run), "
          f"pseudo-terminal {COLS}x{ROWS}, TERM=xterm-256color; under a median, its spread: "
          "the first to the third quartile. The floor: kob's own first frame written in one "
          "write by a minimal program linked as that kob is.")
    for number, name in enumerate(names):
        kob, floor = figures[2 * number], figures[2 * number + 1]
        kind = "static" if is_static(name) else "distribution"
        print(f"\nkob ({'make static' if kind == 'static' else 'the distribution build'}): {name}")
        print(f"{'':26}{'kob':>12}{'dialog':>12}{'whiptail':>12}{'floor':>12}"
              f"{'kob/dialog':>12}{'kob/whiptail':>14}{'kob/floor':>11}")
        for label, key, fmt, spread_shown in ROWS_SHOWN:
            print(f"{label:26}" + "".join(f"{fmt.format(f[key]):>12}" for f in (kob, dialog, whiptail, floor))
                  + f"{ratio(kob[key], dialog[key]):>12.2f}{ratio(kob[key], whiptail[key]):>14.2f}"
                  + f"{ratio(kob[key], floor[key]):>11.2f}")
            if spread_shown:
                print(f"{'  spread':26}" + "".join(f"{spread(f, key, fmt):>12}"
                                                   for f in (kob, dialog, whiptail, floor)))
        faster = min(dialog["frame_ms"], whiptail["frame_ms"])
        aim = FRAME_AIM[kind]
        frame_ratio = ratio(kob["frame_ms"], faster)
        memory_ratio = ratio(kob["rss_mb"], dialog["rss_mb"])
        print(f"first frame: kob / the faster of dialog and whiptail {frame_ratio:.2f} (aim <= {aim}: "
              f"{'reached' if frame_ratio <= aim else 'not reached'}); the floor / the faster "
              f"{ratio(floor['frame_ms'], faster):.2f}")
        print(f"peak memory: kob / dialog {memory_ratio:.2f} (aim < 1: "
              f"{'reached' if memory_ratio < 1 else 'not reached'})")


if __name__ == "__main__":
    main()
