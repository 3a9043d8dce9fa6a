#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs kob into a scratch DESTDIR, as make install does, and checks what
# lands there: the program, which runs and gives its version, and the manual
# page, which names the same version and renders without a warning.
# Usage: install_check.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch/root" "${CMAKE:-cmake}" --install "$build" --prefix /usr/local --component kob >"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; fail "cmake --install into a DESTDIR"; }
prefix=$scratch/root/usr/local

[ -x "$prefix/bin/kob" ] || fail "no executable bin/kob"
set -- "$prefix"/share/man/man1/kob.1*
[ -f "$1" ] || fail "no share/man/man1/kob.1*"
page=$1

"$prefix/bin/kob" --version >"$scratch/version" || fail "kob --version"
version=$(head -n 1 "$scratch/version")
# The version first, then the copyright and the licence, as GNU programs say them.
grep -qx 'Copyright (C) [0-9]* KOB developers' "$scratch/version" || fail "kob --version names no copyright"
grep -q '^License GPL-2.0-or-later: GNU GPL version 2 or later ' "$scratch/version" ||
  fail "kob --version names no licence"
zcat -f "$page" >"$scratch/kob.1"
title=$(grep -m 1 '^\.TH' "$scratch/kob.1")
printf '%s\n' "$title" | grep -qF "\"$version\"" ||
  fail "the page's title line does not name \"$version\": $title"

# groff -ww turns on every warning; -z formats without output.
groff -ww -man -z "$scratch/kob.1" 2>"$scratch/warnings" || fail "groff failed"
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings" >&2; fail "the page renders with warnings"; }

# And the way a reader sees it.
MANWIDTH=80 MANPAGER=cat man -l "$page" >"$scratch/page.txt" 2>"$scratch/warnings" || fail "man -l failed"
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings" >&2; fail "man -l printed warnings"; }
for section in NAME SYNOPSIS DESCRIPTION KEYS OPTIONS FILES 'EXIT STATUS' ENVIRONMENT EXAMPLES COPYRIGHT; do
  grep -q "^$section\$" "$scratch/page.txt" || fail "no section $section in the rendered page"
done
echo "installed and rendered: $version"
