#!/usr/bin/env bash
# Installs what is missing, builds vandu for Linux and for Windows, and runs
# every test of both builds (the Windows ones under Wine), then the Linux
# tests again built with AddressSanitizer and UndefinedBehaviorSanitizer and
# with ThreadSanitizer, then each fuzz target for a fixed number of inputs,
# and the walk's fuzz inputs once more under ThreadSanitizer. Exits non-zero
# on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/install-deps.sh"

cmake -S "$top" -B "$top/build/native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$top/build/native" -j "$jobs"

cmake -S "$top" -B "$top/build/windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
cmake --build "$top/build/windows" -j "$jobs"

cmake -S "$top" -B "$top/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDU_SANITIZE=ON
cmake --build "$top/build/asan" -j "$jobs"

cmake -S "$top" -B "$top/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDU_TSAN=ON
cmake --build "$top/build/tsan" -j "$jobs"

status=0
ctest --test-dir "$top/build/native" --output-on-failure -j "$jobs" || status=1
ctest --test-dir "$top/build/windows" --output-on-failure -j "$jobs" || status=1
ctest --test-dir "$top/build/asan" --output-on-failure -j "$jobs" || status=1
ctest --test-dir "$top/build/tsan" --output-on-failure -j "$jobs" || status=1
# About a minute and a half in all.
"$top/tests/fuzz/fuzz.sh" "$top/build/fuzz" || status=1
"$top/build/tsan/tests/fuzz_walk_replay" "$top/build/fuzz/corpus/fuzz_walk" || status=1
exit $status
