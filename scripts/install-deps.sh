#!/usr/bin/env bash
# Installs the Debian packages that building and testing vandu need, only
# those that are missing. Each argument is a group below (build: what
# scripts/run.sh needs to build the program) or a package's name; no
# argument means every group.
set -euo pipefail

declare -A groups=(
  [build]="g++ cmake make rapidjson-dev node-d3-hierarchy"              # the program, reading export files, the page's treemap layout
  [tests]="python3 libgtest-dev googletest clang-format"                # native tests, the sources' format
  [windows]="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64"      # Windows build
  [wine]="wine wine64"                                                  # Windows tests
  [browser]="chromium chromium-driver python3-selenium"                 # the report and the page in a browser
  [fuzz]="clang libclang-rt-dev"                                        # fuzz targets (libFuzzer)
  [package]="dpkg-dev file lintian man-db"                              # the Debian package and its checks
  [ntfs]="ntfs-3g"                                                      # NTFS volumes made and mounted by the tests
  [peers]="ncdu gdu"                                                    # reading and writing exports in the tests
)
order=(build tests windows wine browser fuzz package ntfs peers)

[ $# -gt 0 ] || set -- "${order[@]}"
packages=()
for name in "$@"; do
  if [ -n "${groups[$name]+set}" ]; then
    read -ra group <<<"${groups[$name]}"
    packages+=("${group[@]}")
  else
    packages+=("$name")
  fi
done

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "Not a Debian system: install these yourself if missing: ${packages[*]}" >&2
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}), or install sudo, then run this again." >&2
      exit 1
    fi
    sudo=sudo
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
