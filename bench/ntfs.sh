#!/usr/bin/env bash
# vandu's walk from an NTFS volume's master file table beside its listing
# walk of the same volume through the ntfs-3g mount (VANDU_MFT=0), on the
# 220,000-entry synthetic tree made on an image that mkntfs formats: warm
# and cold, the table's records per second, the cold run beside the time
# dd takes to read the table's bytes from the image (the table read once,
# in order), and peak memory per record of the table, resident and the
# heap held (counted by tests/heap) beside the names' bytes. As root
# (mounting, dropping the page cache).
#
#   bench/ntfs.sh [--runs N] [--files N]
#
# The image, its mount and the programs live in a temporary folder, all
# unmounted and removed at the end, also when the run fails.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_need mktree.py floor.c

runs=5
files=200000
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --files) files=$2; shift ;;
    *) echo "usage: bench/ntfs.sh [--runs N] [--files N]" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "bench/ntfs.sh needs root" >&2; exit 2; }
"$repo/scripts/install-deps.sh" ntfs-3g time gcc build python3

work=$(mktemp -d "${TMPDIR:-/tmp}/vandu-ntfs-bench-XXXXXX")
mount=$work/mount
cleanup() {
  if mountpoint -q "$mount"; then umount "$mount" || umount -l "$mount"; fi
  rm -rf "$work"
}
trap cleanup EXIT

bench_programs "$work"
g++ -O2 -shared -fPIC -o "$work/bin/peak_heap.so" "$repo/tests/heap/peak_heap.cpp"
mkdir "$mount"
truncate -s 8G "$work/volume.img"
mkntfs -F -f -q "$work/volume.img" >/dev/null 2>&1
ntfs-3g "$work/volume.img" "$mount"
echo "making the tree of $files files through the mount ..."
python3 "$tools/mktree.py" "$mount/tree" --files "$files" >"$work/tree.txt"
umount "$mount"
ntfs-3g -o ro "$work/volume.img" "$mount"

python3 "$repo/bench/ntfs.py" "$work/bin/vandu" "$work/volume.img" \
  "$mount/tree" "$runs" "$work/bin/peak_heap.so"
