#!/usr/bin/env bash
# Installs what is missing, builds vandu for Linux and for Windows, and runs
# every test of both builds (the Windows ones under Wine). Exits non-zero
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

status=0
ctest --test-dir "$top/build/native" --output-on-failure -j "$jobs" || status=1
ctest --test-dir "$top/build/windows" --output-on-failure -j "$jobs" || status=1
exit $status
