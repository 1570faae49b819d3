#!/usr/bin/env bash
# Builds the Release program for Linux and for Windows and packs them: the
# Debian package vandu_VERSION_ARCH.deb and the zip vandu-VERSION-win64.zip,
# both into build/packages/ (or the folder given). Checks the Debian package
# with lintian and prints what it says; exits non-zero when it reports an
# error or a step fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build/packages}" && cd "${1:-$top/build/packages}" && pwd)
jobs=$(nproc)

"$top/scripts/install-deps.sh" build windows package

cmake -S "$top" -B "$top/build/package-linux" -DCMAKE_BUILD_TYPE=Release -DVANDU_TESTS=OFF \
  -DVANDU_PACKAGED=ON
cmake --build "$top/build/package-linux" -j "$jobs" --target vandu
cmake -S "$top" -B "$top/build/package-windows" -DCMAKE_BUILD_TYPE=Release -DVANDU_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
cmake --build "$top/build/package-windows" -j "$jobs" --target vandu

for build in package-linux package-windows; do
  (cd "$top/build/$build" && cpack -B "$top/build/$build/cpack")
  find "$top/build/$build/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) \
    -exec cp {} "$out/" \;
done

status=0
for deb in "$out"/*.deb; do
  echo "lintian $(basename "$deb"):"
  lintian -I "$deb" | tee "$out/lintian.txt" || status=1
done
ls -l "$out"
exit $status
