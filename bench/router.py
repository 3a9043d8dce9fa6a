#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The router figures: a hosting kob against the tests' own fake router that
stalls, floods, holds back, cuts short or mismatches its answers (the
FakeRouterE2E tests, in network namespaces of their own: run as root).

For each case the medians of: the seconds from the launch key to the game
(the join block comes just before it), the seconds from the game's end to
kob's, kob's peak resident memory and its router helpers' (kB); for a signal
during the request, the seconds from the signal to kob's end. The fake
router holds what it holds back for 60 s. It prints figures and asserts
nothing (the tests check the words and the removals).

Usage: router.py [--runs N] PATH_TO_KOB_E2E
"""
import argparse
import re
import statistics
import subprocess
import sys

FIGURE = re.compile(r"^\[ FIGURE   \] (.*?): (.*)$")
NUMBER = re.compile(r"(\d+(?:\.\d+)?) (s|kB)")


def run(tests):
    """{case: [numbers]} of one run of the tests."""
    done = subprocess.run([tests, "--gtest_filter=FakeRouterE2E.*"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout[-4000:] + done.stderr[-2000:])
        sys.exit(f"router.py: the FakeRouterE2E tests failed (exit status {done.returncode})")
    if "FIGURE" not in done.stdout:
        sys.exit("router.py: no figures (the tests need root and `ip netns`; were they skipped?)")
    figures = {}
    for line in done.stdout.splitlines():
        found = FIGURE.match(line)
        if found:
            figures[found.group(1)] = [float(n) for n, _ in NUMBER.findall(found.group(2))]
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("tests")
    args = parser.parse_args()
    runs = [run(args.tests) for _ in range(args.runs)]
    print(f"Medians of {args.runs} run(s); the fake router holds what it holds back for 60 s.")
    print(f"{'case':66} {'to game':>8} {'after':>7} {'kob kB':>7} {'helpers':>8}")
    for case in runs[0]:
        columns = zip(*(r[case] for r in runs if case in r))
        medians = [statistics.median(c) for c in columns]
        if len(medians) == 4:
            cells = f"{medians[0]:7.2f}s {medians[1]:6.2f}s {medians[2]:7.0f} {medians[3]:8.0f}"
        else:  # a signal during the request: only the end
            cells = f"{'':8} {medians[0]:6.2f}s"
        print(f"{case[:66]:66} {cells}")


if __name__ == "__main__":
    main()
