#!/usr/bin/env bash
# The page of --html=FILE on the 2,000,000-entry synthetic tree: its size,
# the time headless Chromium takes from the start of its load until the
# treemap and the table are drawn, a run with the page beside the same run
# without it (whole processes, warm and cold with the page cache dropped
# before each run, in shuffled pairs), and the heap the page's consumer
# holds on top of the walk's (tests/heap counts it), on that tree and on
# one with as many folders and a tenth of the files, which shows whether
# that memory grows with the number of files. Prints each figure beside
# its target, PASS or MISS.
#
#   bench/page.sh [--rounds N] [--work DIR] [--tree DIR] [--warm | --cold]
#                 [--no-install]
#
#   --rounds N     pairs of runs for each of warm and cold (default 5); a
#                  figure is the median
#   --work DIR     where the trees are made once and kept (default
#                  vandu-page-bench in TMPDIR or /tmp)
#   --tree DIR     this tree in place of the 2,000,000-entry one (the
#                  memory's second tree is then left out)
#   --warm, --cold those runs only
#   --no-install   do not install the missing Debian packages
#
# Cold runs need root (writing /proc/sys/vm/drop_caches); without it they
# are skipped. This is a benchmark, not a test: the machine's load moves
# its figures.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rounds=5
work=${TMPDIR:-/tmp}/vandu-page-bench
tree=""
caches="warm cold"
install=true
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    --tree) tree=$2; shift ;;
    --warm) caches=warm ;;
    --cold) caches=cold ;;
    --no-install) install=false ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

bench_need mktree.py
if $install; then
  "$repo/scripts/install-deps.sh" build browser python3 >&2
fi
mkdir -p "$work"
bench_programs "$work"
g++ -O2 -shared -fPIC -o "$work/bin/peak_heap.so" "$repo/tests/heap/peak_heap.cpp"
vandu=$work/bin/vandu
page=$work/page.html

if [ -z "$tree" ]; then
  tree=$work/tree-2m
  printf 'tree of 2m entries: '
  bench_tree "$tree" 1818182
fi

# seconds RUN...: the wall time of one run, its output dropped.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { awk -v m="$1" -v l="$2" 'BEGIN { print (m <= l) ? "PASS" : "MISS" }'; }

plain=("$vandu" --no-open "$tree")
with=("$vandu" --no-open "--html=$page" "$tree")
echo
for cache in $caches; do
  if [ "$cache" = cold ] && [ "$(id -u)" -ne 0 ]; then
    echo "cold: skipped (not root)"
    continue
  fi
  : >"$work/$cache.plain"
  : >"$work/$cache.page"
  [ "$cache" = warm ] && "${plain[@]}" >/dev/null
  for _ in $(seq "$rounds"); do
    for which in $(printf 'plain\npage\n' | shuf); do
      [ "$cache" = cold ] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
      if [ "$which" = plain ]; then
        seconds "${plain[@]}" >>"$work/$cache.plain"
      else
        seconds "${with[@]}" >>"$work/$cache.page"
      fi
    done
  done
  p=$(median <"$work/$cache.plain")
  w=$(median <"$work/$cache.page")
  limit=1.25
  [ "$cache" = cold ] && limit=1.10
  ratio=$(awk -v a="$w" -v b="$p" 'BEGIN { printf "%.3f", a / b }')
  printf '%s: walk %.2f s, with the page %.2f s: %.2fx (target <= %sx) %s\n' \
    "$cache" "$p" "$w" "$ratio" "$limit" "$(verdict "$ratio" "$limit")"
done

# heap TREE [--html=FILE]: the most heap a one-thread run holds, in bytes.
heap() {
  local tree=$1
  shift
  VANDU_THREADS=1 PEAK_HEAP_FILE="$work/heap" LD_PRELOAD="$work/bin/peak_heap.so" \
    "$vandu" --no-open "$@" "$tree" >/dev/null
  cat "$work/heap"
}
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
extra=$(( $(heap "$tree" "--html=$page") - $(heap "$tree") ))
printf 'heap: the page holds %s MiB more than the walk (target <= 48) %s\n' \
  "$(mib "$extra")" "$(verdict "$(mib "$extra")" 48)"
if [ "$tree" = "$work/tree-2m" ]; then
  few=$work/tree-2m-folders
  printf 'tree of as many folders, a tenth of the files: '
  if [ ! -d "$few" ]; then
    rm -rf "$few.part"
    python3 "$tools/mktree.py" "$few.part" --files 181818 --folders 181818 >"$few.txt"
    mv "$few.part" "$few"
  fi
  cat "$few.txt"
  fewExtra=$(( $(heap "$few" "--html=$page") - $(heap "$few") ))
  printf 'heap: on it the page holds %s MiB more: ten times the files take %s MiB more\n' \
    "$(mib "$fewExtra")" "$(mib $((extra - fewExtra)))"
fi

"${with[@]}" >/dev/null
size=$(stat -c %s "$page")
printf 'page: %s bytes (target <= 10 MB) %s\n' "$size" \
  "$(verdict "$size" 10000000)"
python3 "$repo/bench/page.py" "$page" "$rounds"
