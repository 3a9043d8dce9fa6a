#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The layer rule as the build enforces it (cmake/Layers.cmake): a panel source
# that keeps to it builds; one that includes a header of a layer its row of
# the table does not name does not compile; one that calls into such a layer
# does not pass its layer's link check; a console source outside the terminal
# device that includes curses.h does not compile; no source of a layer
# includes through ".."; and no includes run in a circle, neither between
# layers nor between the files of one folder.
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
# refused_include TARGET WHAT HEADER: the target includes HEADER, not found.
refused_include() { refused "$1" "$2 that includes $3" "$3.*(No such file|not found)"; }
refused_include layer_probe_include_up "a panel source" launch/launch.h
refused_include layer_probe_files_includes_window "a files source" window/window.h
refused_include layer_probe_files_includes_panel "a files source" panel/options.h
refused_include layer_probe_launch_includes_panel "a launch source" panel/pickers.h
refused_include layer_probe_net_includes_launch "a network source" launch/writer.h
refused_include layer_probe_net_includes_model "a network source" model/record.h
refused_include layer_probe_net_includes_runner "a network source" runner/runner.h
refused_include layer_probe_process_includes_net "a process source" net/peer.h
refused layer_probe_call_up_linked "a panel source that calls SinglePlayer of the launch layer" \
  'undefined reference to .*SinglePlayer'
refused layer_probe_curses "a console source outside the terminal device that includes curses.h" \
  'poisoned'

layers="conio/* window/* model/* files/* panel/* launch/* process/* net/* runner/* app/*"
climbing=$(cd "$source" && grep -En '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' \
  $layers 2>/dev/null)
if [ -n "$climbing" ]; then
  fail "includes that climb out of their folder:"
  echo "$climbing"
else
  echo "ok: no include climbs out of its folder"
fi
# Every include as an edge from the including file's unit (its folder and
# name without .h or .cpp) to the included header's; tsort finds a circle.
edges=$(cd "$source" && for file in $layers; do
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\/[a-z_0-9]*\)\.h".*/\1/p' "$file" |
    while read -r header; do
      unit=${file%.*}
      [ "$header" != "$unit" ] && echo "$unit $header"
    done
done)
if echo "$edges" | tsort >/dev/null 2>"$log"; then
  echo "ok: no includes run in a circle"
else
  fail "includes that run in a circle:"
  cat "$log"
fi
exit $failed
