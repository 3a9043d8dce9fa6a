#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# make static's checks of its kob: one file that needs nothing (no dynamic
# loader, no shared library), hardened as a distribution's programs are (a
# static PIE, relocations read-only and bound at start, read from the symbol
# table of this unstripped build), its version, the router helper inside it,
# and, where the tests of a normal build are there (make test builds them),
# the panel in a UTF-8 locale (the tests' own), a relayed game and a game
# hosted behind a router (the helper inside at work) run on this kob.
# Usage: static-check.sh STATIC_KOB E2E_TESTS
set -eu
kob=$1
e2e=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "make static: $kob: $*" >&2; exit 1; }

headers=$(readelf -W -l -d "$kob") || fail "not an ELF file"
echo "$headers" | grep -q 'INTERP' && fail "still needs a dynamic loader"
needed=$(echo "$headers" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[ -z "$needed" ] || fail "still needs $needed"
cet=""
case $(uname -m) in x86_64 | i?86) cet=cet ;; esac
sh "$here/../tests/package/hardening_check.sh" "$kob" $cet || exit 1
"$kob" --version >/dev/null || fail "kob --version"
# The helper inside: a job that is no job is refused (status 2) before any
# network is touched; kob's panel would have said "no terminal" (status 1).
status=0
"$kob" --router-helper </dev/null >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "kob --router-helper is not the router helper (status $status)"

if [ -x "$e2e" ]; then
  KOB_E2E_BINARY=$(cd "$(dirname "$kob")" && pwd)/$(basename "$kob") "$e2e" \
    --gtest_filter='StartE2E.FrameIsWhiteDoubleLineOnRedWithADarkGreyShadow:StartE2E.FirstRunLeftWithEscWritesTheDefaultSettings:TerminalE2E.*:TerminalE2E/FirstFrameE2E.*:RelayE2E.ThreeNativePlayersBehindTwoRoutersPlayThroughTheServerGameAfterGame:RouterE2E.NativeHostBehindUpnpRouterIsJoinedFromOutside' \
    >"$kob.e2e.log" 2>&1 || { tail -n 40 "$kob.e2e.log" >&2; fail "the e2e tests on it failed (all in $kob.e2e.log)"; }
  tail -n 1 "$kob.e2e.log"
else
  echo "make static: SKIP the panel and the relay on $kob: no $e2e (make test builds it)"
fi
echo "make static: $kob is one file: a static PIE that needs nothing else"
