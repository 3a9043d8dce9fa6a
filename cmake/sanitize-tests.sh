#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds kob and its tests with ASan and UBSan (cmake/Sanitize.cmake) and runs
# every test through ctest. Fails when a test fails or when any process of the
# run, kob inside tmux included, left a sanitizer report.
# usage: cmake/sanitize-tests.sh [BUILD_DIR] [JOBS]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-sanitize}
jobs=${2:-4}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKOB_SANITIZE=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1

reports="$build/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
(cd "$build" && ctest --output-on-failure -j "$jobs")
status=$?

shopt -s nullglob
found=("$reports"/*)
if ((${#found[@]})); then
  echo "Sanitizer reports (${#found[@]}):"
  for report in "${found[@]}"; do
    echo "=== $report"
    cat "$report"
  done
  status=1
fi
((status == 0)) && echo "Sanitized tests passed, no sanitizer reports."
exit $status
