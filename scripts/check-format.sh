#!/bin/bash
# Checks that every C and C++ file of the tree is laid out as .clang-format
# says. Usage: check-format.sh [source root]   (exit status 1 when a file
# would change, with the files named; `clang-format -i` on them mends them)
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
tool=$(command -v clang-format-14 || command -v clang-format) || { echo "clang-format is not installed"; exit 2; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z '*.c' '*.cpp' '*.h'; }
else
  list() { find . \( -path ./build -o -path ./.wt \) -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0; }
fi
output=$(list | xargs -0 -n 32 -P 4 "$tool" --dry-run --Werror 2>&1)
status=$?
[ $status -eq 0 ] && exit 0
files=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output" | sort -u)
if [ -n "$files" ]; then
  echo "Not laid out as .clang-format says (clang-format -i mends them):"
  echo "$files"
else
  echo "$output"  # clang-format itself failed
fi
exit 1
