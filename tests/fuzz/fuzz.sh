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
  [fuzz_export]=2000)
targets=(${FUZZ_TARGETS:-fuzz_format fuzz_log fuzz_arguments fuzz_report fuzz_walk fuzz_export_reader fuzz_ntfs fuzz_export})

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

mkdir -p "$build/artifacts"
status=0
summary=()
for target in "${targets[@]}"; do
  exe="$build/$target"
  log="$build/$target.log"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"

  kept=("$here/regressions/$target"/*)
  if [ -e "${kept[0]}" ]; then
    if ! "$exe" "${kept[@]}" >"$log.regressions" 2>&1; then
      tail -n 30 "$log.regressions"
      summary+=("$target: FAILED on a kept regression input (see $log.regressions)")
      status=1
      continue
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
    summary+=("$target: $runs inputs, ${#kept[@]} kept inputs, no finding")
  else
    tail -n 40 "$log"
    summary+=("$target: FINDING (see $log; keep the input from $build/artifacts/ in tests/fuzz/regressions/$target/)")
    status=1
  fi
done

printf '%s\n' "${summary[@]}"
exit $status
