# What the benchmarks share; sourced, not run. Sets repo and tools: the
# tree maker and the floors' sources come from the shared bench folder,
# ../shared/bench beside the repository, or from VANDU_BENCH_TOOLS.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tools=${VANDU_BENCH_TOOLS:-$repo/../shared/bench}

# bench_need FILE...: stops the script unless the shared folder has them.
bench_need() {
  local f
  for f in "$@"; do
    if [ ! -f "$tools/$f" ]; then
      echo "no $f in $tools (set VANDU_BENCH_TOOLS)" >&2
      exit 2
    fi
  done
}

# bench_programs WORK: a Release vandu, floor and, when its source is
# there, pfloor in WORK/bin. vandu runs from that copy, as it writes its log
# and report beside itself, and its report opener finds an xdg-open that
# does nothing, first on PATH.
bench_programs() {
  local work=$1
  mkdir -p "$work/bin" "$work/stub"
  bench_vandu "$repo" "$repo/build/bench" "$work/bin"
  gcc -O2 -o "$work/bin/floor" "$tools/floor.c"
  if [ -f "$tools/pfloor.c" ]; then
    gcc -O2 -pthread -o "$work/bin/pfloor" "$tools/pfloor.c"
  fi
  printf '#!/bin/sh\nexit 0\n' >"$work/stub/xdg-open"
  chmod +x "$work/stub/xdg-open"
  export PATH="$work/stub:$PATH"
}

# bench_vandu SOURCE BUILD BIN: vandu built from SOURCE in BUILD, the
# Release way every bench builds it, copied into BIN.
bench_vandu() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DVANDU_TESTS=OFF >/dev/null
  cmake --build "$2" --target vandu -j "$(nproc)" >/dev/null
  mkdir -p "$3"
  cp "$2/vandu" "$3/vandu"
}

# bench_against REV WORK: vandu built from the commit REV of this
# repository (its files as committed, outside the worktree) the way
# bench_vandu builds this one, into WORK/against/COMMIT/bin, built once
# and kept; prints that folder.
bench_against() {
  local commit dir
  commit=$(git -C "$repo" rev-parse --verify --quiet "$1^{commit}") || {
    echo "no commit $1" >&2
    return 2
  }
  dir=$2/against/$commit
  if [ ! -x "$dir/bin/vandu" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/source"
    git -C "$repo" archive "$commit" | tar -x -C "$dir/source"
    bench_vandu "$dir/source" "$dir/build" "$dir/bin" >&2
  fi
  echo "$dir/bin"
}

# bench_tree DIR FILES: makes the synthetic tree of FILES files at DIR
# unless it is there, and prints what a scan must find in it. A tree is
# made beside DIR and moved in place when whole, so a stopped run leaves
# none half made.
bench_tree() {
  local dir=$1 files=$2
  if [ ! -d "$dir" ]; then
    rm -rf "$dir.part"
    python3 "$tools/mktree.py" "$dir.part" --files "$files" >"$dir.txt" || return
    mv "$dir.part" "$dir" || return
  fi
  cat "$dir.txt"
}
