#!/usr/bin/env bash
# Times vandu's parallel walk, at its default number of threads and at
# others (VANDU_THREADS), beside gdu, du, "floor" (the cheapest
# single-threaded scan) and "pfloor" (a minimal parallel one, at the same
# thread counts), and vandu's --export beside the exports of gdu -o and
# ncdu -o: whole processes, warm, and cold with the page cache
# dropped before each run; on all the CPUs this script may run on, on 4 and
# on 1 of them (taskset); on synthetic trees of 220,000 and 2,000,000
# entries and on /usr. Prints per tree the median wall times as ratios to
# the floor's and the peak memory, then each target of the parallel walk
# as measured ratio, limit, PASS or MISS, and how the peak memory grows
# from the smaller tree to the larger.
#
#   bench/parallel.sh [--quick] [--rounds N] [--trees LIST] [--cpus LIST]
#                     [--warm | --cold] [--threads LIST] [--work DIR]
#                     [--no-install] [--against REV] [FOLDER...]
#
#   --quick        the 220k tree only, warm and cold on all CPUs, warm on 1
#   --rounds N     rounds (default 3); each runs every program once, in a
#                  new shuffled order, and a figure is the median of the
#                  rounds
#   --trees LIST   some of 220k,2m,usr (default all)
#   --cpus LIST    some of all,4,1: the CPUs this script may run on (start
#                  it under taskset to choose them), the first 4 of them,
#                  the first one
#   --warm, --cold warm runs only, cold runs only
#   --threads LIST the thread counts of vandu and pfloor, 1 always among
#                  them (default, for N CPUs: 1, N/2, N, 2N and 4N, up to
#                  64)
#   --work DIR     where the trees are made once and kept, and the figures
#                  of every run are written, in a folder run.* of each
#                  time the script runs (default vandu-parallel-bench in
#                  TMPDIR or /tmp)
#   --no-install   do not install the missing Debian packages
#   --against REV  also vandu built the same way from the commit REV
#                  (a commit id, a tag, a branch such as main): beside
#                  every vandu row a row "@REV" of that build, run in the
#                  same rounds, and each vandu row's time as x that row's
#   FOLDER...      measure these in place of the trees
#
# By default the 220k tree is measured warm and cold on all CPUs, warm on
# 4, warm and cold on 1; /usr the same but cold on 1; the 2m tree warm on
# all CPUs (cold, every single-threaded run there takes half a minute, and
# every drop of its cache some seconds). --cpus, --warm and --cold replace
# that by every combination of those given.
#
# Cold runs need root (writing /proc/sys/vm/drop_caches); without it they
# are skipped, and the output says so. Every vandu run must find the
# floor's folders and files and print the lines of VANDU_THREADS=1 (but the
# free space), every pfloor run the floor's figures; a program that does
# not is marked and its targets MISS. A warm run during which another
# process drops the page cache is made again. This is a benchmark, not a
# test.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rounds=3
trees=220k,2m,usr
cpus=""
caches=""
threads=""
work=${TMPDIR:-/tmp}/vandu-parallel-bench
install=true
against=""
quick=false
roots=()

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=true; trees=220k ;;
    --rounds) rounds=$2; shift ;;
    --trees) trees=$2; shift ;;
    --cpus) cpus=${2//,/ }; shift ;;
    --warm) caches=warm ;;
    --cold) caches=cold ;;
    --threads) threads=$2; shift ;;
    --work) work=$2; shift ;;
    --no-install) install=false ;;
    --against) against=$2; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) roots+=("$(cd "$1" && pwd)") ;;
  esac
  shift
done

for c in $cpus; do
  case "$c" in all|4|1) ;; *) echo "unknown CPU set $c" >&2; exit 2 ;; esac
done
bench_need mktree.py floor.c pfloor.c
if $install; then
  "$repo/scripts/install-deps.sh" gdu ncdu time gcc build python3
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
# Runs that share a work folder at the same time share its trees and the
# builds of --against, made under a lock, but each has its programs and
# figures in a folder of its own: vandu writes its log beside itself under
# a lock that would make one run wait for the other.
exec 9>"$work/.lock"
flock 9
run=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -f "$run"/*.json.part "$run"/vandu*.json "$run"/gdu.json "$run"/ncdu.json' EXIT
bench_programs "$run"
against_bin=""
if [ -n "$against" ]; then
  echo "building $against"
  mkdir -p "$run/against"
  cp "$(bench_against "$against" "$work")/vandu" "$run/against/vandu"
  against_bin=$run/against
fi

# plan NAME: the CPUS:CACHE cells of a root.
plan() {
  local c k cells=()
  if [ -n "$cpus$caches" ]; then
    for c in ${cpus:-all 4 1}; do
      for k in ${caches:-warm cold}; do cells+=("$c:$k"); done
    done
    (IFS=,; echo "${cells[*]}")
  elif $quick; then
    echo all:warm,all:cold,1:warm
  elif [ "$1" = 2m ]; then
    echo all:warm
  elif [ "$1" = usr ]; then
    echo all:warm,all:cold,4:warm,1:warm
  else
    echo all:warm,all:cold,4:warm,1:warm,1:cold
  fi
}

args=()
if [ ${#roots[@]} -eq 0 ]; then
  for name in ${trees//,/ }; do
    # mktree.py makes a tenth as many folders as files.
    case "$name" in
      220k) root=$work/tree-220k; files=200000 ;;
      2m) root=$work/tree-2m; files=1818182 ;;
      usr) root=/usr ;;
      *) echo "unknown tree $name" >&2; exit 2 ;;
    esac
    if [ "$name" != usr ]; then
      printf 'tree of %s entries: ' "$name"
      bench_tree "$root" "$files"
    fi
    args+=("$name" "$root" "$(plan "$name")")
  done
else
  for root in "${roots[@]}"; do args+=("$root" "$root" "$(plan "$root")"); done
fi

flock -u 9
python3 "$repo/bench/parallel.py" "$run/bin" "$rounds" "$threads" "$run/runs.json" \
  "${against:+$against=$against_bin}" "${args[@]}"
