#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets (cmake/Sanitize.cmake, -DKOB_FUZZ=ON), runs every
# committed input of corpus/ once as regression, then fuzzes all targets at
# the same time for SECONDS each. Fails on any finding; the input that shows
# it is kept in BUILD_DIR/fuzz-runs/<target>-crash-* (or -leak-, -oom-, -timeout-).
#
# usage: tests/fuzz/run-fuzzers.sh [BUILD_DIR] [SECONDS] [JOBS]
# A longer run, e.g. an hour: tests/fuzz/run-fuzzers.sh build-fuzz 3600
set -uo pipefail
cd "$(dirname "$0")/../.."
# Absolute paths only: the targets work in a directory of their own.
top=$PWD
build=$(realpath -m "${1:-build-fuzz}")
seconds=${2:-45}
jobs=${3:-4}
targets=(dostext config listfile wads wattcp panel runners router discovery description fetch)
corpus=$top/tests/fuzz/corpus
# Any single allocation over 64 MB, or a process over 1 GB (ASan's quarantine
# included), counts as a finding: the readers are bounded by the lists'
# capacity, not by the size of a file.
limits=(-rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=20 -dict=$top/tests/fuzz/kob.dict)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKOB_FUZZ=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" --target fuzzers || exit 1

# Every file the targets open must be closed again on every path, an Error
# that unwinds included: with few descriptors, one left open each run shows
# within seconds ("too many open files"). Never raises a lower limit.
soft=$(ulimit -S -n)
if [[ $soft == unlimited ]] || ((soft > 256)); then ulimit -S -n 256; fi

out="$build/fuzz-runs"
rm -rf "$out" && mkdir -p "$out/tmp"
# The targets' working directories; one that a finding ends leaves its
# directory behind, here, until the next run.
export TMPDIR="$out/tmp"
status=0

# What a log says about a finding.
finding() {
  grep -E -A2 'PROPERTY FAILED|ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error' "$1" | head -n 30
}

echo "Fuzz regression: every input of the committed corpus"
for t in "${targets[@]}"; do
  for input in "$corpus/$t"/*; do
    log="$out/$t-regression-$(basename "$input").log"
    if ! "$build/fuzz/fuzz_$t" "${limits[@]}" -artifact_prefix="$out/$t-" "$input" >"$log" 2>&1; then
      echo "FAILED: fuzz_$t on tests/fuzz/corpus/$t/$(basename "$input")"
      finding "$log"
      status=1
    fi
  done
done
((status == 0)) || exit 1

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, at the same time"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/$t-corpus"
  "$build/fuzz/fuzz_$t" "${limits[@]}" -max_len=16384 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/$t-" "$out/$t-corpus" "$corpus/$t" >"$out/$t.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$out/$t.log")"
  else
    echo "FAILED: fuzz_$t found a fault; the input is kept in:"
    ls "$out/$t"-{crash,leak,oom,timeout,slow-unit}-* 2>/dev/null
    finding "$out/$t.log"
    status=1
  fi
done
exit $status
