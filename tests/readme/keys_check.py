#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# The keys a newcomer finds silent are explained where the keys are: the
# README's Keys and kob(1)'s KEYS say that F3's marks count only with "Use
# WAD list" on, and that the class picker and the computer pickers take no
# Esc before a choice.
# usage: keys_check.py README MANPAGE
import re
import sys

WANTED = {
    "F3's marks need Use WAD list": r"marks count only with\W+(\.B\s+)?Use WAD list\W+on",
    "the class picker wants a choice": r"class\s+picker",
    "the computer pickers want a choice": r"pickers\s+of\s+(your|this)\s+computer",
    "no Esc before the choice": r"no\s+Esc\s+(until|before)",
}


def section(path, start, end):
    with open(path, encoding="utf-8") as f:
        return f.read().split(start, 1)[-1].split(end, 1)[0]


def main():
    texts = {"the README's Keys": section(sys.argv[1], "## Keys", "\n## "),
             "kob(1)'s KEYS": section(sys.argv[2], ".SH KEYS", "\n.SH ")}
    failed = False
    for where, text in texts.items():
        for what, pattern in WANTED.items():
            if not re.search(pattern, text):
                print(f"FAIL: {where} does not say {what}")
                failed = True
    if not failed:
        print("ok: the Keys say what F3's marks need and that the pickers want a choice")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
