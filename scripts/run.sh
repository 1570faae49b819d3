#!/usr/bin/env bash
# Builds vandu (Release) when needed, first installing the packages the build
# needs when they are missing, and runs it on the given folders, the current
# folder when none is given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/release"
if [ ! -x "$build/vandu" ] || [ -n "$(find "$top/src" "$top/CMakeLists.txt" -newer "$build/vandu" -print -quit)" ]; then
  "$top/scripts/install-deps.sh" build >&2
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANDU_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vandu >/dev/null
fi
exec "$build/vandu" "$@"
