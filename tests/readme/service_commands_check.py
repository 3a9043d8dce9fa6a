#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# The relay service's set-up commands, in the README and in kob(1), work on
# a machine without sudo (a minimal Debian): none of them names sudo, and the
# one run as the service's user uses runuser, which util-linux, part of every
# Debian install, provides.
# usage: service_commands_check.py README MANPAGE
import re
import shutil
import sys


def readme_commands(readme):
    """The indented lines of the README's section on the service."""
    with open(readme, encoding="utf-8") as f:
        section = f.read().split("## The relay as a service", 1)[-1].split("\n## ", 1)[0]
    return [line.strip() for line in section.splitlines() if line.startswith("    ")]


def man_commands(page):
    """The lines of the .nf blocks of the page's section on the service."""
    with open(page, encoding="utf-8") as f:
        section = f.read().split(".SH THE RELAY AS A SERVICE", 1)[-1].split("\n.SH ", 1)[0]
    blocks = re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.M | re.S)
    return [line.replace("\\-", "-") for block in blocks for line in block.splitlines()]


def main():
    failed = False
    for where, commands in (("the README", readme_commands(sys.argv[1])), ("kob(1)", man_commands(sys.argv[2]))):
        if not commands:
            print(f"FAIL: {where} shows no commands for the service")
            failed = True
            continue
        for command in commands:
            if re.search(r"\bsudo\b", command):
                print(f"FAIL: {where}'s service command needs sudo: {command}")
                failed = True
        if not any(command.startswith("cd /var/lib/kob && runuser -u kob -- kob --serve") for command in commands):
            print(f"FAIL: {where} does not run the service's panel with runuser -u kob --")
            failed = True
    if not shutil.which("runuser", path="/usr/sbin:/usr/bin:/sbin:/bin"):
        print("FAIL: no runuser on this machine (util-linux)")
        failed = True
    if not failed:
        print("ok: the service's commands need no sudo")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
