#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The README's colour picture: kob's first start, as SVG.

Starts kob in an empty directory under a tmux server of its own at 80x25,
waits for the panel of a first start, captures the screen with its colours
(capture-pane -e) and has rich export it to SVG. kob draws in a 256-colour
terminal with the fixed xterm colours nearest to the VGA text palette; each
of those is given back the VGA colour it stands for, and the terminal's own
colours are the VGA light grey on black, so the picture shows the panel as
the VGA text screen of DOS did.

Usage: picture.py KOB SVG                   writes the picture (make picture)
       picture.py --check KOB SVG [README]  fails when SVG is not what kob draws
                                            now, or README does not show it first
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

from rich.color import Color, ColorType
from rich.console import Console
from rich.style import Style
from rich.terminal_theme import TerminalTheme
from rich.text import Text

WIDTH, HEIGHT = 80, 25
REMAKE = "make picture"
TITLE = "kob"
# rich names the SVG's classes and clip paths after this; left to itself it
# takes a hash that changes with every run.
UNIQUE_ID = "kob-first-start"


def vga(dos):
    """The VGA text palette: DOS colour 0-15 as red, green, blue."""
    bright = 0x55 if dos & 8 else 0
    rgb = [(0xAA if dos & bit else 0) + bright for bit in (4, 2, 1)]
    if dos == 6:
        rgb[1] = 0x55  # brown, not dark yellow
    return tuple(rgb)


def nearest_xterm(rgb):
    """The fixed xterm colour (16-255) nearest to rgb, as kob picks it."""
    levels = (0, 95, 135, 175, 215, 255)
    def entry(index):
        if index < 232:
            n = index - 16
            return (levels[n // 36], levels[n // 6 % 6], levels[n % 6])
        return (8 + 10 * (index - 232),) * 3
    return min(range(16, 256), key=lambda i: (sum((a - b) ** 2 for a, b in zip(entry(i), rgb)), i))


# Each palette entry kob uses, back to the VGA colour it stands for.
VGA_OF_XTERM = {nearest_xterm(vga(dos)): vga(dos) for dos in range(16)}
assert len(VGA_OF_XTERM) == 16, "two DOS colours share a palette entry"
# ANSI orders red and blue (and cyan and brown) the other way round from DOS.
ANSI_AS_DOS = (0, 4, 2, 6, 1, 5, 3, 7)
THEME = TerminalTheme(background=vga(0), foreground=vga(7),
                      normal=[vga(ANSI_AS_DOS[i]) for i in range(8)],
                      bright=[vga(ANSI_AS_DOS[i] + 8) for i in range(8)])


def as_vga(color):
    if color is None or color.type == ColorType.DEFAULT:
        return None
    if color.type == ColorType.EIGHT_BIT and color.number in VGA_OF_XTERM:
        return Color.from_rgb(*VGA_OF_XTERM[color.number])
    if color.type in (ColorType.STANDARD, ColorType.WINDOWS):
        return None  # the theme gives the 16 ANSI colours their VGA values
    raise SystemExit(f"picture: kob drew a colour that is none of the VGA ones: {color}")


def recoloured(row):
    text = Text.from_ansi(row, no_wrap=True, end="")
    text.spans = [span._replace(style=style + Style.from_color(as_vga(style.color), as_vga(style.bgcolor)))
                  for span in text.spans
                  for style in [Style.parse(span.style) if isinstance(span.style, str) else span.style]]
    text.pad_right(WIDTH - text.cell_len)
    return text


class Tmux:
    """A tmux server of its own, on a socket in a scratch directory."""

    def __init__(self, scratch):
        self.socket = os.path.join(scratch, "tmux.socket")
        self.conf = os.path.join(scratch, "tmux.conf")
        with open(self.conf, "w") as conf:
            conf.write('set -g status off\nset -g escape-time 0\n'
                       'set -g default-terminal "tmux-256color"\n')

    def __call__(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", self.conf, *args], check=True,
                              capture_output=True, text=True, timeout=10).stdout


def capture(kob):
    scratch = tempfile.mkdtemp(prefix="kob-picture.")
    play = os.path.join(scratch, "play")
    os.mkdir(play)
    tmux = Tmux(scratch)
    try:
        tmux("new-session", "-d", "-s", "picture", "-x", str(WIDTH), "-y", str(HEIGHT), "-c", play,
             "env", "-i", "TERM=tmux-256color", "LANG=C.UTF-8", f"HOME={play}",
             "PATH=/usr/local/bin:/usr/bin:/bin", kob)
        deadline = time.monotonic() + 10
        while True:
            rows = tmux("capture-pane", "-p", "-t", "picture").split("\n")
            if len(rows) > 24 and rows[23].startswith("KOB.CFG not found") and rows[22][74:75] == "\u255d":
                break
            if time.monotonic() > deadline:
                raise SystemExit("picture: kob did not draw the panel of a first start within 10 s:\n"
                                 + "\n".join(rows))
            time.sleep(0.02)
        screen = tmux("capture-pane", "-p", "-e", "-N", "-t", "picture").split("\n")[:HEIGHT]
        tmux("send-keys", "-t", "picture", "Escape")
        return screen
    finally:
        try:
            tmux("kill-server")
        except subprocess.SubprocessError:
            pass
        shutil.rmtree(scratch, ignore_errors=True)


def svg(screen):
    console = Console(file=io.StringIO(), record=True, width=WIDTH, height=HEIGHT,
                      color_system="truecolor", force_terminal=True, legacy_windows=False)
    for row in screen:
        console.print(recoloured(row), no_wrap=True, crop=False, soft_wrap=True)
    return console.export_svg(title=TITLE, theme=THEME, unique_id=UNIQUE_ID)


def readme_shows(readme, path):
    """Whether the README shows the picture above its first section."""
    with open(readme) as text:
        top = text.read().split("\n## ", 1)[0]
    return f"]({os.path.relpath(path, os.path.dirname(os.path.abspath(readme)))})" in top


def main(argv):
    check = argv[1:2] == ["--check"]
    args = argv[2:] if check else argv[1:]
    if len(args) not in ((2, 3) if check else (2,)):
        raise SystemExit(__doc__)
    kob, path = os.path.abspath(args[0]), args[1]
    if len(args) == 3 and not readme_shows(args[2], path):
        print(f"picture: {args[2]} does not show {os.path.basename(path)} before its first section")
        return 1
    drawn = svg(capture(kob))
    if not check:
        with open(path, "w") as out:
            out.write(drawn)
        print(f"picture: wrote {path}")
        return 0
    try:
        with open(path) as committed:
            same = committed.read() == drawn
    except FileNotFoundError:
        same = False
    if not same:
        print(f"picture: {path} is not the screen kob draws now; remake it with: {REMAKE}")
        return 1
    print(f"picture: {path} shows the screen kob draws")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
