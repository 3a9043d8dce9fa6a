#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs kob into a scratch DESTDIR, as make install does, and checks what
# lands there: the program, which runs and gives its version, its router
# helper, the manual
# page, which names the same version and renders without a warning, and the
# relay's service: its unit, checked by systemd-analyze verify against the
# staged files where systemd-analyze is installed, its user, its directory
# and its settings.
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
[ -x "$prefix/libexec/kob/kob-router-helper" ] || fail "no executable libexec/kob/kob-router-helper"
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

# The relay's service, naming the kob and the settings of this install.
unit=$prefix/lib/systemd/system/kob-serve.service
[ -f "$unit" ] || fail "no lib/systemd/system/kob-serve.service"
grep -qx 'ExecStart=/usr/local/bin/kob --serve $KOB_ARGS' "$unit" || fail "the unit does not start this install's kob --serve"
grep -qx 'EnvironmentFile=-/usr/local/etc/default/kob' "$unit" || fail "the unit does not read this install's etc/default/kob"
grep -q '^#KOB_ARGS="--native --port 2342"$' "$prefix/etc/default/kob" || fail "etc/default/kob gives no example of KOB_ARGS"
grep -qx 'u kob - "KOB relay" /var/lib/kob' "$prefix/lib/sysusers.d/kob.conf" || fail "no user kob in lib/sysusers.d/kob.conf"
grep -qx 'd /var/lib/kob 0755 kob kob -' "$prefix/lib/tmpfiles.d/kob.conf" || fail "no /var/lib/kob in lib/tmpfiles.d/kob.conf"
# Against the staged root: the program, the manual page the unit names and
# every setting; the targets it goes with are the machine's, not staged.
if command -v systemd-analyze >/dev/null; then
  MANPATH="$prefix/share/man" systemd-analyze verify --root="$scratch/root" --recursive-errors=no kob-serve.service \
    >"$scratch/verify" 2>&1 || { cat "$scratch/verify" >&2; fail "systemd-analyze verify kob-serve.service"; }
  [ ! -s "$scratch/verify" ] || { cat "$scratch/verify" >&2; fail "systemd-analyze verify warns of kob-serve.service"; }
  verified=", unit verified"
else
  echo "SKIP: systemd-analyze verify of kob-serve.service: systemd-analyze is not installed (apt-get install systemd)"
  verified=""
fi

# A user's own install: the program and its page, and no service, which
# nothing reads under a home; one line says it was left out. Under /usr the
# service stays, its settings in /etc.
DESTDIR="$scratch/user" "${CMAKE:-cmake}" --install "$build" --prefix /home/player/.local --component kob \
  >"$scratch/user.log" 2>&1 || { cat "$scratch/user.log" >&2; fail "cmake --install under a user's prefix"; }
user=$scratch/user/home/player/.local
[ -x "$user/bin/kob" ] && [ -f "$user/share/man/man1/kob.1.gz" ] || fail "a user's install lacks bin/kob or its page"
for dir in lib etc; do
  [ ! -e "$user/$dir" ] || fail "a user's install put the service's $dir/ under its prefix"
done
[ "$(grep -c "^Left out under /home/player/.local: the relay's service" "$scratch/user.log")" = 1 ] ||
  { cat "$scratch/user.log" >&2; fail "a user's install does not say once that the service was left out"; }
DESTDIR="$scratch/usr" "${CMAKE:-cmake}" --install "$build" --prefix /usr --component kob >"$scratch/usr.log" 2>&1 ||
  { cat "$scratch/usr.log" >&2; fail "cmake --install under /usr"; }
[ -f "$scratch/usr/usr/lib/systemd/system/kob-serve.service" ] && [ -f "$scratch/usr/etc/default/kob" ] ||
  fail "an install under /usr lacks the service's unit or /etc/default/kob"
! grep -q "Left out" "$scratch/usr.log" || fail "an install under /usr says the service was left out"

echo "installed and rendered: $version$verified"
