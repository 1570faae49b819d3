#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one: first over its kept
# regression inputs, then for a fixed number of inputs from its corpus. Exits
# non-zero on any finding; the input that caused it is left in
# BUILD/artifacts/.
#
#   tests/fuzz/fuzz.sh BUILD_DIR [SCALE]
#
# Each target tries its count of inputs (times SCALE, 1 by default) from a
# fixed seed: a count, not a time, so a fast machine and a slow or busy one
# try the same inputs from the same corpus and give the same verdict.
#
# FUZZ_TARGETS, a list of target names, runs just those.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz.sh BUILD_DIR [SCALE]}
scale=${2:-1}
# About 12 seconds each on one quiet CPU where they were measured.
declare -A inputs=([fuzz_format]=2000000 [fuzz_log]=300000 [fuzz_arguments]=60000
  [fuzz_report]=100000 [fuzz_walk]=20000 [fuzz_export_reader]=1500000 [fuzz_ntfs]=200000
  [fuzz_export]=2000 [fuzz_names]=5000000 [fuzz_page]=20000)
targets=(${FUZZ_TARGETS:-fuzz_format fuzz_log fuzz_arguments fuzz_report fuzz_walk fuzz_export_reader fuzz_ntfs fuzz_export fuzz_names fuzz_page})

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

mkdir -p "$build/artifacts"

# One target: its kept inputs, then its run. What to show of it goes to
# BUILD/TARGET.summary (its line of the summary, then what to show of a
# failure), and a 0 to BUILD/TARGET.status when it passed.
fuzz_one() {
  local target=$1 exe="$build/$1" log="$build/$1.log" corpus="$build/corpus/$1"
  local out="$build/$1.summary" kept runs
  rm -f "$out" "$build/$target.status"
  mkdir -p "$corpus"

  kept=("$here/regressions/$target"/*)
  if [ -e "${kept[0]}" ]; then
    if ! "$exe" "${kept[@]}" >"$log.regressions" 2>&1; then
      { echo "$target: FAILED on a kept regression input (see $log.regressions)"
        tail -n 30 "$log.regressions"; } >"$out"
      return
    fi
  else
    kept=()
  fi

  # The program keeps a few buffers from one scan to the next, which the
  # fuzzer's leak check per input takes for leaks and then runs LeakSanitizer
  # after nearly every input; leaks are LeakSanitizer's at the end of each
  # fuzz run and in the sanitizer build's tests.
  # An input still running after five minutes hangs, on any machine.
  runs=$(( ${inputs[$target]:?no count of inputs for $target in $0} * scale ))
  if "$exe" -runs="$runs" -seed=1 -timeout=300 -rss_limit_mb=2048 \
      -max_len=8192 -detect_leaks=0 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$corpus" >"$log" 2>&1; then
    echo "$target: $runs inputs, ${#kept[@]} kept inputs, no finding" >"$out"
    echo 0 >"$build/$target.status"
  else
    { echo "$target: FINDING (see $log; keep the input from $build/artifacts/ in tests/fuzz/regressions/$target/)"
      tail -n 40 "$log"; } >"$out"
  fi
}

# Each target runs on one thread: as many at once as there are CPUs, at most
# four, as each may take the 2 GB its memory limit allows.
at_once=$(nproc)
[ "$at_once" -le 4 ] || at_once=4
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
    wait -n || true
  done
  fuzz_one "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
  [ -s "$build/$target.summary" ] ||
    echo "$target: FAILED before its verdict (see $build/$target.log)" >"$build/$target.summary"
  [ "$(cat "$build/$target.status" 2>/dev/null)" = 0 ] || status=1
done
# The failures' details first, then one line a target, in a fixed order.
for target in "${targets[@]}"; do
  tail -n +2 "$build/$target.summary"
done
for target in "${targets[@]}"; do
  head -n 1 "$build/$target.summary"
done
exit $status
