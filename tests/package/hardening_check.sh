#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Reads the ELF headers and code of a built kob (or its router helper, or
# the static PIE of make static) and checks the hardening a
# distribution expects of it: a position-independent executable, read-only
# relocations bound at start, a stack that cannot be executed, the stack
# protector and the fortified C library calls in use, and with CET the
# landing pads of control-flow protection at the entry of kob's own code.
# Usage: hardening_check.sh KOB [cet]
set -eu
kob=$1
cet=${2:-}
fail() { echo "FAIL: $kob: $*" >&2; exit 1; }
readelf=${READELF:-readelf}
objdump=${OBJDUMP:-objdump}

headers=$("$readelf" -W -h -l -d "$kob") || fail "not an ELF file"
echo "$headers" | grep -q 'Type: *DYN' || fail "not position-independent (ELF type is not DYN)"
echo "$headers" | grep -q 'FLAGS_1.*PIE' || fail "not position-independent (no PIE flag)"
echo "$headers" | grep -q 'GNU_RELRO' || fail "no read-only relocations (-z relro)"
echo "$headers" | grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' || fail "not bound at start (-z now)"
echo "$headers" | grep 'GNU_STACK' | grep -q 'RWE' && fail "executable stack"

# A static PIE has no dynamic symbols: its symbol table tells, so it is
# checked before it is stripped.
symbols=$("$readelf" -W --dyn-syms "$kob")
if ! echo "$symbols" | grep -Eq '(FUNC|NOTYPE|OBJECT) +[A-Z]+ +[A-Z]+ +[A-Z0-9]+ +[^ ]'; then
  symbols=$("$readelf" -W --syms "$kob")
  echo "$symbols" | grep -q ' FUNC ' || fail "no symbols to read (a static build is checked before it is stripped)"
fi
echo "$symbols" | grep -q ' __stack_chk_fail' || fail "no stack protector (__stack_chk_fail is not used)"
echo "$symbols" | grep -Eq ' __[a-z]+_chk(@|$)' || fail "no fortified functions (-D_FORTIFY_SOURCE)"

if [ "$cet" = cet ]; then
  # The crt files of the C library may lack the CET note, so the program as
  # a whole does not always carry it; kob's own functions must begin with one.
  "$objdump" -d --no-show-raw-insn --disassemble=main "$kob" | grep -A1 '<main>:' | grep -q endbr ||
    fail "main does not begin with a landing pad (-fcf-protection)"
fi
echo "hardened: PIE, relro, bind now, stack protector, fortify${cet:+, CET landing pads}"
