#!/usr/bin/env bash
# Checks the C++ sources against .clang-format with Debian's clang-format 14
# (installed when missing): prints each difference and exits non-zero when
# there is one. To apply the style: clang-format -i FILE...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" clang-format
# Another version formats some constructs otherwise; 14 is the tree's.
tool=$(command -v clang-format-14 || command -v clang-format)
cd "$top"
# The files git keeps or would keep; every such file below the tree's
# folders when it is no git checkout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.c')
else
  mapfile -t sources < <(find src tests bench -name '*.cpp' -o -name '*.h' -o -name '*.c')
fi
status=0
for f in "${sources[@]}"; do
  if ! "$tool" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -; then
    status=1
  fi
done
[ $status -eq 0 ] || echo "Sources differ from .clang-format (see above): clang-format -i FILE" >&2
exit $status
