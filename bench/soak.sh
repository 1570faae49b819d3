#!/usr/bin/env bash
# Soak check of the Linux build: the program run RUNS times over a small
# tree, then once over the same tree given RUNS times as roots. Each run's
# peak resident size and open descriptors are read by its report opener,
# while the program waits for it. Prints the figures and exits non-zero
# when the descriptors or the peak size of the repeated runs grow.
#
#   bench/soak.sh [RUNS] [PROGRAM]     defaults: 1000, build/native/vandu
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1000}
program=${2:-$top/build/native/vandu}
if [ ! -x "$program" ]; then
  cmake -S "$top" -B "$top/build/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build/native" -j "$(nproc)" --target vandu >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/stub" "$work/tree"
cp "$program" "$work/bin/vandu"
# The small tree: 20 folders of 5 files, one of them two deep.
for d in $(seq 1 20); do
  mkdir -p "$work/tree/d$d/sub"
  for f in $(seq 1 5); do head -c $((d * 100 + f)) /dev/zero > "$work/tree/d$d/f$f"; done
  head -c 10 /dev/zero > "$work/tree/d$d/sub/g"
done
cat > "$work/stub/xdg-open" <<'EOF'
#!/bin/sh
# The waiting program's peak resident size (KiB) and open descriptors.
echo "$(awk '/^VmHWM:/ { print $2 }' /proc/$PPID/status) $(ls /proc/$PPID/fd | wc -l)" >> "$SOAK_RECORD"
EOF
chmod +x "$work/stub/xdg-open"
export PATH="$work/stub:$PATH"

export SOAK_RECORD="$work/repeated"
started=$(date +%s%N)
for _ in $(seq 1 "$runs"); do
  "$work/bin/vandu" "$work/tree" > "$work/out" || { echo "run failed"; exit 1; }
done
milliseconds=$(( ($(date +%s%N) - started) / 1000000 ))
if [ "$(wc -l < "$SOAK_RECORD")" -ne "$runs" ]; then
  echo "the report was not opened on every run"; exit 1
fi
leftovers=$(ls "$work/bin" | grep -v -x -e vandu -e tempquon.txt -e tempquon.htm || true)

export SOAK_RECORD="$work/many-roots"
roots=()
for _ in $(seq 1 "$runs"); do roots+=("$work/tree"); done
"$work/bin/vandu" "${roots[@]}" > "$work/out"
one=$(awk '/^Processing/ { n++ } END { print n }' "$work/out")

awk -v runs="$runs" -v ms="$milliseconds" -v leftovers="${leftovers:-none}" \
    -v one="$one" -v many="$(cat "$work/many-roots")" '
  { peak[NR] = $1; fds[NR] = $2 }
  END {
    lo = hi = peak[1]; flo = fhi = fds[1]
    for (i = 1; i <= NR; i++) {
      if (peak[i] < lo) lo = peak[i]; if (peak[i] > hi) hi = peak[i]
      if (fds[i] < flo) flo = fds[i]; if (fds[i] > fhi) fhi = fds[i]
    }
    for (i = 1; i <= 10; i++) { first += peak[i] / 10; last += peak[NR - 10 + i] / 10 }
    printf "%d runs in %.1f s (%.1f ms a run)\n", runs, ms / 1000, ms / runs
    printf "peak resident size: first run %d KiB, last %d KiB, min %d, max %d;" \
           " mean of the first 10 %.0f KiB, of the last 10 %.0f KiB\n", \
           peak[1], peak[NR], lo, hi, first, last
    printf "open descriptors at the end of a run: first %d, last %d, min %d, max %d\n", \
           fds[1], fds[NR], flo, fhi
    printf "files left beside the program besides its log and report: %s\n", leftovers
    split(many, m, " ")
    printf "one run over %d roots: peak resident size %d KiB, open descriptors %d\n", \
           one, m[1], m[2]
    grew = fds[NR] > fds[1] || m[2] > fds[1] || last > first + 64 || leftovers != "none"
    if (grew) print "GROWTH"
    exit grew
  }' "$work/repeated"
