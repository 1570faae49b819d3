#!/usr/bin/env bash
# Installs what is missing, checks the sources against .clang-format, builds
# vandu for Linux and for Windows, and runs every test of both builds (the
# Windows ones under Wine), then the Linux tests again built with
# AddressSanitizer and UndefinedBehaviorSanitizer and with ThreadSanitizer,
# then each fuzz target for a fixed number of inputs, and the walk's fuzz
# inputs once more under ThreadSanitizer. Exits non-zero on any failure.
#
# Each build's tests run while the next build compiles, as most of a test's
# time is spent waiting on the program, Wine or a file system; their output
# goes to BUILD/ctest.log and is shown, in the order of the builds, once
# the fuzz targets are done. The last line says how many tests were skipped
# and why.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Twice as many tests at once as CPUs, for the same reason.
tests=$((2 * jobs))

"$top/scripts/install-deps.sh"

status=0
failed=()
"$top/scripts/check-format.sh" || { status=1; failed+=("the sources' format"); }

builds=() runs=()
# A build that fails ends the script: the tests still running end with it.
trap '[ ${#runs[@]} -eq 0 ] || kill "${runs[@]}" 2>/dev/null || true' EXIT

build_and_test() {
  local name=$1
  shift
  cmake -S "$top" -B "$top/build/$name" "$@"
  cmake --build "$top/build/$name" -j "$jobs"
  echo "Tests of build/$name started; their output follows the fuzz targets'."
  ctest --test-dir "$top/build/$name" --output-on-failure -j "$tests" \
    >"$top/build/$name/ctest.log" 2>&1 &
  builds+=("$name")
  runs+=($!)
}

build_and_test native -DCMAKE_BUILD_TYPE=Release
build_and_test windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
build_and_test asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDU_SANITIZE=ON
build_and_test tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDU_TSAN=ON

"$top/tests/fuzz/fuzz.sh" "$top/build/fuzz" || { status=1; failed+=("fuzz targets"); }

for i in "${!builds[@]}"; do
  code=0
  wait "${runs[$i]}" || code=$?
  echo "== Tests of build/${builds[$i]}"
  cat "$top/build/${builds[$i]}/ctest.log"
  [ $code -eq 0 ] || { status=1; failed+=("tests of build/${builds[$i]}"); }
done
runs=()

"$top/build/tsan/tests/fuzz_walk_replay" "$top/build/fuzz/corpus/fuzz_walk" ||
  { status=1; failed+=("the walk's fuzz inputs under ThreadSanitizer"); }
[ $status -eq 0 ] || printf 'FAILED: %s\n' "${failed[@]}"
python3 "$top/scripts/skipped.py" "${builds[@]/#/$top/build/}"
exit $status
