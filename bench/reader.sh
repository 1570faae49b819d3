#!/usr/bin/env bash
# The export reader against hostile files, warm: comparisons with exports
# of 50,001 and 100,002 folder names made to share one bucket of an unkeyed
# hash (bench/collide.c) beside as many ordinary names, and the peak memory
# of reading a 1 GiB name and a 1 GiB key from a pipe. With --before, the
# same runs of another vandu beside. Prints seconds, peak KB and ratios.
# This is a benchmark, not a test.
#
#   bench/reader.sh [--before VANDU] [--work DIR]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${TMPDIR:-/tmp}/vandu-reader-bench
before=
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$(realpath "$2"); shift ;;
    --work) work=$2; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$repo/scripts/install-deps.sh" time gcc g++ cmake make python3
mkdir -p "$work/empty"
bench_programs "$work"
gcc -O2 -o "$work/bin/collide" "$repo/bench/collide.c"
programs=("$work/bin/vandu")
if [ -n "$before" ]; then
  mkdir -p "$work/before"
  cp "$before" "$work/before/vandu"
  programs+=("$work/before/vandu")
fi

# export NAMES FILE: an export of a root holding the folders NAMES lists.
export_of() {
  python3 - "$1" "$2" <<'PY'
import sys
names = open(sys.argv[1]).read().split()
with open(sys.argv[2], "w") as out:
    out.write('[1,2,{"progname":"bench","timestamp":1798121871},[{"name":"/r"}')
    out.writelines(',[{"name":"%s"}]' % name for name in names)
    out.write("]]")
PY
}

# run LABEL CMD...: one warm run, timed, after one to warm the cache.
run() {
  local label=$1
  shift
  "$@" >/dev/null 2>&1 || true
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
  read -r s kb < <(tail -n 1 "$work/time")
  printf '%-44s %8s s %10s KB\n' "$label" "$s" "$kb"
}

for count in 50001 100002; do
  "$work/bin/collide" "$count" >"$work/colliding.txt"
  seq -f 'n%07g' "$count" >"$work/ordinary.txt"
  export_of "$work/colliding.txt" "$work/colliding-$count.json"
  export_of "$work/ordinary.txt" "$work/ordinary-$count.json"
  for vandu in "${programs[@]}"; do
    for kind in colliding ordinary; do
      run "${vandu#"$work/"} $count $kind names" \
        "$vandu" --compare="$work/$kind-$count.json" "$work/empty"
    done
  done
done

# A name or a key of 1 GiB, written into a pipe.
for kind in name key; do
  for vandu in "${programs[@]}"; do
    rm -f "$work/pipe"
    mkfifo "$work/pipe"
    python3 - "$kind" "$work/pipe" <<'PY' &
import sys
start = b'[1,2,{},[{"name":"/r"},{"' + (b'name":"' if sys.argv[1] == "name" else b"")
try:
    with open(sys.argv[2], "wb") as out:
        out.write(start)
        for _ in range(1024):
            out.write(b"a" * (1 << 20))
        out.write(b'"}]]')
except BrokenPipeError:
    pass
PY
    /usr/bin/time -f '%e %M' -o "$work/time" "$vandu" --compare="$work/pipe" "$work/empty" >/dev/null 2>&1 || true
    wait
    read -r s kb < <(tail -n 1 "$work/time")
    printf '%-44s %8s s %10s KB\n' "${vandu#"$work/"} 1 GiB $kind" "$s" "$kb"
  done
done
