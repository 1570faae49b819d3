#!/usr/bin/env bash
# Installs the Debian packages that building and testing vandu need (or
# the packages named as arguments), only those that are missing.
set -euo pipefail

packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(
  g++ cmake make python3 libgtest-dev googletest   # native build and tests
  rapidjson-dev                                    # reading export files
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64  # Windows build
  wine wine64                                      # Windows tests
  chromium                                         # the report in a browser
  clang libclang-rt-dev                            # fuzz targets (libFuzzer)
  dpkg-dev file lintian man-db                     # the Debian package and its checks
  ntfs-3g                                          # NTFS volumes made and mounted by the tests
  ncdu gdu                                         # reading and writing exports in the tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
