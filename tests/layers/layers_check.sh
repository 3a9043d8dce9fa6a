#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The layer rule as the build enforces it (cmake/Layers.cmake): a panel source
# that keeps to it builds; one that includes a header of a layer above does
# not compile; one that calls up does not pass its layer's link check; a
# console source outside the terminal device that includes curses.h does not
# compile; and no source of a layer includes through "..".
# usage: layers_check.sh CMAKE BUILD_DIR SOURCE_DIR
cmake=$1 build=$2 source=$3
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

fail() { echo "FAIL: $*"; failed=1; }

# build TARGET: builds it, its output in $log; the status of the build.
build() { "$cmake" --build "$build" --target "$1" >"$log" 2>&1; }

# refused TARGET WHAT PATTERN: the target must fail to build, saying PATTERN.
refused() {
  if build "$1"; then
    fail "$2 built"
  elif grep -Eq "$3" "$log"; then
    echo "ok: $2 is refused"
  else
    fail "$2 failed, but not as expected:"
    cat "$log"
  fi
}

if build layer_probe_allowed_linked; then
  echo "ok: a panel source that includes and calls the window layer builds"
else
  fail "a panel source that keeps to the rule did not build:"
  cat "$log"
fi
refused layer_probe_include_up "a panel source that includes launch/launch.h" \
  'launch/launch.h.*(No such file|not found)'
refused layer_probe_net_includes_runner "a network source that includes runner/runner.h" \
  'runner/runner.h.*(No such file|not found)'
refused layer_probe_process_includes_net "a process source that includes net/peer.h" \
  'net/peer.h.*(No such file|not found)'
refused layer_probe_call_up_linked "a panel source that calls SinglePlayer of the launch layer" \
  'undefined reference to .*SinglePlayer'
refused layer_probe_curses "a console source outside the terminal device that includes curses.h" \
  'poisoned'

climbing=$(cd "$source" && grep -En '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' \
  conio/* window/* panel/* files/* launch/* process/* net/* runner/* app/* 2>/dev/null)
if [ -n "$climbing" ]; then
  fail "includes that climb out of their folder:"
  echo "$climbing"
else
  echo "ok: no include climbs out of its folder"
fi
exit $failed
