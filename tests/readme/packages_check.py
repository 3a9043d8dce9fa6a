#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's apt-get lines against the Makefile's package lists, which make computes.
#
# The README's first `apt-get install` line (in a code block, continued with
# backslashes) must name the packages of RUN_PACKAGES, its second those of
# TEST_PACKAGES, each package once; nothing else counts. Each line begins
# with the bootstrap packages: what the Makefile needs before it can install
# the rest, which it therefore cannot install itself.
# usage: packages_check.py MAKEFILE README
import os
import re
import subprocess
import sys

LISTS = ("RUN_PACKAGES", "TEST_PACKAGES")
# make runs the Makefile; its recipes need only what Debian's smallest
# install has besides (sh, dpkg-query, apt-get, coreutils).
BOOTSTRAP = ["make"]


def makefile_lists(makefile):
    """The lists as make sees them, +=, variables and all."""
    printer = "kob-print-packages:\n" + "".join(f"\t@echo '$({name})'\n" for name in LISTS)
    # The make that runs the tests must not hand this one its jobs or flags.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    out = subprocess.run(
        ["make", "-s", "--no-print-directory", "-f", makefile, "-f", "-", "kob-print-packages"],
        input=printer, capture_output=True, text=True, env=env, check=True,
        cwd=os.path.dirname(os.path.abspath(makefile)),
    ).stdout.splitlines()
    return dict(zip(LISTS, (line.split() for line in out)))


def readme_lines(readme):
    """The packages of each indented `apt-get install` line, in order."""
    with open(readme, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    found = []
    for line in text.splitlines():
        match = re.match(r"\s+apt-get\s+install\s+(.*)", line)
        if match:
            found.append([word for word in match.group(1).split() if not word.startswith("-")])
    return found


def main():
    makefile, readme = sys.argv[1], sys.argv[2]
    lists = makefile_lists(makefile)
    lines = readme_lines(readme)
    if len(lines) != len(LISTS):
        print(f"FAIL: the README has {len(lines)} apt-get install lines, not {len(LISTS)}"
              f" ({', '.join(LISTS)})")
        return 1
    failed = False
    for name, packages in zip(LISTS, lines):
        wanted = lists[name]
        bootstrapped = packages[:len(BOOTSTRAP)] == BOOTSTRAP
        if bootstrapped:
            packages = packages[len(BOOTSTRAP):]
        missing = [p for p in wanted if p not in packages]
        extra = [p for p in packages if p not in wanted]
        twice = sorted({p for p in packages if packages.count(p) > 1})
        wrong = ([] if bootstrapped else [f"does not begin with {' '.join(BOOTSTRAP)}, which the Makefile"
                                          " needs before it can install the rest"]) \
            + ([f"lacks {' '.join(missing)}"] if missing else []) \
            + ([f"has {' '.join(extra)}, which {name} has not"] if extra else []) \
            + ([f"names {' '.join(twice)} twice"] if twice else [])
        if wrong:
            failed = True
            print(f"FAIL: the README's line for {name} " + "; ".join(wrong))
        else:
            print(f"ok: the README's line for {name} names {' '.join(BOOTSTRAP)} and its"
                  f" {len(wanted)} packages")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
