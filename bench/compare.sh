#!/usr/bin/env bash
# Times --compare=FILE on the synthetic tree of 2,000,000 entries, warm,
# with ncdu's export of it as the earlier scan: reading the export (vandu
# comparing an empty folder with it, and --from=FILE, beside ncdu -f FILE
# -o /dev/null);
# the peak memory that reading takes, per folder of the export beyond its
# folders' names; and a comparison of the whole tree beside the same run
# without --compare. Prints the medians, the ratios and each target as
# measured, limit, PASS or MISS. This is a benchmark, not a test.
#
#   bench/compare.sh [--rounds N] [--work DIR]
#
#   --rounds N  runs of each program, the figure their median (default 5)
#   --work DIR  where the tree and its export are made once and kept
#               (default vandu-compare-bench in TMPDIR or /tmp)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rounds=5
work=${TMPDIR:-/tmp}/vandu-compare-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

bench_need mktree.py
"$repo/scripts/install-deps.sh" ncdu time gcc build python3
mkdir -p "$work"
bench_programs "$work"
vandu=$work/bin/vandu
tree=$work/tree-2m
printf 'tree of 2m entries: '
bench_tree "$tree" 1818182   # mktree.py adds a tenth as many folders
export=$work/tree-2m.ncdu.json
if [ ! -f "$export" ]; then
  ncdu -0 -o "$export.part" "$tree" && mv "$export.part" "$export"
fi
empty=$work/empty
mkdir -p "$empty"
folders=$(find "$tree" -type d | wc -l)
# The folders' names as the reader keeps them: every folder's but the root's.
names=$(find "$tree" -mindepth 1 -type d -printf '%f' | wc -c)
echo "export: $(stat -c %s "$export") bytes, $folders folders, $names bytes of folder names"

# measure NAME CMD...: runs CMD `rounds` times (once more first, to warm
# the cache) and sets NAME_s and NAME_kb to the median seconds and peak
# resident kilobytes.
measure() {
  local name=$1 i times=() peaks=()
  shift
  "$@" >/dev/null 2>&1 || true
  for ((i = 0; i < rounds; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r s kb <"$work/time"
    times+=("$s")
    peaks+=("$kb")
  done
  printf -v "${name}_s" '%s' "$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")"
  printf -v "${name}_kb" '%s' "$(printf '%s\n' "${peaks[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")"
}

measure plain_empty "$vandu" "$empty"
measure read "$vandu" --compare="$export" "$empty"
measure ncdu_read ncdu -f "$export" -o /dev/null
measure from "$vandu" --from="$export"
measure plain "$vandu" "$tree"
measure compare "$vandu" --compare="$export" "$tree"

row() { printf '%-44s %8s s %10s KB\n' "$1" "$2" "$3"; }
row "vandu EMPTY" "$plain_empty_s" "$plain_empty_kb"
row "vandu --compare=EXPORT EMPTY (reading)" "$read_s" "$read_kb"
row "vandu --from=EXPORT" "$from_s" "$from_kb"
row "ncdu -f EXPORT -o /dev/null" "$ncdu_read_s" "$ncdu_read_kb"
row "vandu TREE" "$plain_s" "$plain_kb"
row "vandu --compare=EXPORT TREE" "$compare_s" "$compare_kb"

target() {  # target NAME MEASURED LIMIT
  local verdict=MISS
  awk -v m="$2" -v l="$3" 'BEGIN { exit !(m <= l) }' && verdict=PASS
  printf '%-44s %8s <= %-6s %s\n' "$1" "$2" "$3" "$verdict"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_folder=$(awk -v r="$read_kb" -v e="$plain_empty_kb" -v n="$names" -v f="$folders" \
  'BEGIN { printf "%.1f", ((r - e) * 1024 - n) / f }')
target "reading / ncdu's reading (time)" "$(ratio "$read_s" "$ncdu_read_s")" 1.5
target "--from / ncdu's reading (time)" "$(ratio "$from_s" "$ncdu_read_s")" 1.5
target "reading's memory, bytes per folder + names" "$per_folder" 64
target "comparison run / plain run (time, warm)" "$(ratio "$compare_s" "$plain_s")" 2
