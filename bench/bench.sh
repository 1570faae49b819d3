#!/usr/bin/env bash
# Times vandu side by side with du, ncdu, gdu and "floor", the cheapest
# single-threaded scan (getdents64, and one fstatat per item that is not a
# folder), on synthetic trees and on /usr. For each tool: the median wall
# time of the whole process over the runs and its ratio to vandu's, the peak
# memory, and the syscalls and user-space instructions per entry.
#
#   bench/bench.sh [--one-cpu] [--runs N] [--files N] [--no-install] [--keep]
#                  [ROOT...]
#
#   --one-cpu     pin every tool to one CPU (BENCH_CPU, default the first
#                 one this process may run on)
#   --runs N      timed runs per tool (default 10, at least 10 for a median)
#   --files N     files in the large synthetic tree (default 200000); a tree
#                 of a tenth of that is measured too, to show how memory grows
#   --no-install  do not install the missing Debian packages
#   --keep        keep the work folder (trees, binaries, raw results)
#   ROOT...       folders to measure instead of the synthetic trees and /usr
#
# The tree maker and the floor's source come from the shared bench folder,
# ../shared/bench beside the repository, or from VANDU_BENCH_TOOLS.
#
# vandu runs as a user runs it, but its report opener finds an xdg-open on
# PATH that does nothing; it runs from a copy in the work folder, as it
# writes its log and report beside itself. This is a benchmark, not a test.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs=10
files=200000
one_cpu=false
install=true
keep=false
roots=()

while [ $# -gt 0 ]; do
  case "$1" in
    --one-cpu) one_cpu=true ;;
    --runs) runs=$2; shift ;;
    --files) files=$2; shift ;;
    --no-install) install=false ;;
    --keep) keep=true ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) roots+=("$(cd "$1" && pwd)") ;;
  esac
  shift
done

bench_need mktree.py floor.c

if $install; then
  "$repo/scripts/install-deps.sh" ncdu gdu hyperfine strace valgrind time gcc build python3
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vandu-bench.XXXXXX")
if $keep; then
  echo "work folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/raw"
bench_programs "$work"

if [ ${#roots[@]} -eq 0 ]; then
  for n in $((files / 10)) "$files"; do
    printf 'synthetic tree of %s files: ' "$n"
    bench_tree "$work/tree-$n" "$n"
    roots+=("$work/tree-$n")
  done
  roots+=(/usr)
fi

pin=()
if $one_cpu; then
  cpu=${BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')}
  pin=(taskset -c "$cpu")
  cpus="CPU $cpu only"
else
  cpus="$(nproc) CPUs"
fi

# The tools, as label and command; "ROOT" stands for the folder scanned.
labels=("vandu" "floor" "du -sb" "du -s" "ncdu -x -o /dev/null" "gdu -n -p -x")
commands=("$work/bin/vandu ROOT" "$work/bin/floor ROOT" "du -sb ROOT" "du -s ROOT"
          "ncdu -x -o /dev/null ROOT" "gdu -n -p -x ROOT")

measure() {
  local root=$1 raw=$2
  local quoted cmds=() i
  quoted=$(printf '%q' "$root")
  for i in "${!commands[@]}"; do
    cmds+=("${commands[$i]//ROOT/$quoted}")
  done

  # Warm the cache, then time the tools in rounds of two runs each, so that
  # the machine's drift over the minutes of a run falls on all of them.
  for i in 1 2; do "$work/bin/floor" "$root" >/dev/null 2>&1 || true; done
  local round
  for ((round = 0; round * 2 < runs; round++)); do
    "${pin[@]}" hyperfine -N -i --style none --warmup 1 --runs 2 \
      --export-json "$raw/times.$round.json" "${cmds[@]}" >/dev/null 2>>"$raw/hyperfine.err"
  done

  for i in "${!cmds[@]}"; do
    # shellcheck disable=SC2086  # the command is words, its root quoted
    eval "set -- ${cmds[$i]}"
    "${pin[@]}" /usr/bin/time -f '%M' -o "$raw/mem.$i" "$@" >/dev/null 2>&1 || true
    "${pin[@]}" strace -f -c -o "$raw/strace.$i" "$@" >/dev/null 2>&1 || true
    "${pin[@]}" valgrind --tool=cachegrind --cache-sim=no \
      --cachegrind-out-file=/dev/null "$@" 2>"$raw/valgrind.$i" >/dev/null || true
  done
  "$work/bin/floor" "$root" >"$raw/floor.out" 2>/dev/null || true
  "$work/bin/vandu" "$root" >"$raw/vandu.out" 2>/dev/null || true
}

report() {
  local root=$1 raw=$2
  python3 - "$root" "$raw" "$cpus" "${labels[@]}" <<'EOF'
import glob, json, re, statistics, sys

root, raw, cpus, labels = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
times = [[] for _ in labels]
for name in sorted(glob.glob(f"{raw}/times.*.json")):
    for i, result in enumerate(json.load(open(name))["results"]):
        times[i] += result["times"]
runs = len(times[0])
times = [statistics.median(t) for t in times]

# The floor's last line: bytes files folders "total".
bytes_, files, folders = map(int, open(f"{raw}/floor.out").read().split("\n")[-2].split()[:3])
entries = files + folders

def syscalls(i):
    for line in open(f"{raw}/strace.{i}"):
        if line.rstrip().endswith(" total"):
            return int(line.split()[3])
    return None

def instructions(i):
    m = re.search(r"I\s+refs:\s+([\d,]+)", open(f"{raw}/valgrind.{i}").read())
    return int(m.group(1).replace(",", "")) if m else None

def memory(i):
    text = open(f"{raw}/mem.{i}").read().split()
    return int(text[-1]) if text else None

rows = []
for i, label in enumerate(labels):
    rows.append((label, times[i], memory(i), syscalls(i), instructions(i)))

print(f"\n{root}: {entries:,} entries ({files:,} files, {folders:,} folders), "
      f"{cpus}, median of {runs} runs, warm cache")
print(f"{'tool':<22} {'median s':>9} {'x vandu':>8} {'peak KiB':>9} "
      f"{'syscalls/entry':>15} {'instr/entry':>12}")
vandu_time = rows[0][1]
for label, t, mem, calls, instr in rows:
    print(f"{label:<22} {t:>9.3f} {t / vandu_time:>8.2f} {mem or 0:>9} "
          f"{calls / entries if calls else 0:>15.3f} "
          f"{instr / entries if instr else 0:>12.0f}")

# vandu's totals line: "Totals, SIZE, SIZE, folders, files, bytes, estimate".
found = None
for line in open(f"{raw}/vandu.out"):
    if line.startswith("Totals, "):
        parts = line.split(", ")
        found = int(parts[3].replace(",", "")), int(parts[4].replace(",", ""))
if found != (folders, files):
    print(f"WARNING: vandu counted {found} (folders, files), the floor {(folders, files)}")

by = {row[0]: row[1:] for row in rows}
v, f, du = by["vandu"], by["floor"], by["du -sb"]
print(f"vandu against the floor: time {v[0] / f[0]:.2f} x, "
      f"syscalls/entry +{(v[2] - f[2]) / entries:.3f}, "
      f"instructions {v[3] / f[3]:.2f} x; memory {v[1] / du[1]:.2f} x du -sb's")
EOF
}

for root in "${roots[@]}"; do
  raw="$work/raw/$(echo "$root" | tr '/' '_')"
  mkdir -p "$raw"
  measure "$root" "$raw"
  report "$root" "$raw"
done
