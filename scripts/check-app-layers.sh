#!/bin/bash
# Checks that the program's libraries include only downwards: core/ includes
# nothing of account/ or ui/, account/ nothing of ui/. Each quoted #include is
# looked up in the program's folders; one found in a higher layer is reported.
# Usage: check-app-layers.sh [app folder]   (exit status 1 on a wrong arrow)
set -u
app=${1:-$(dirname "$0")/../app}
layers=("core" "account" "ui ui/account")  # bottom first
status=0
for ((i = 0; i < ${#layers[@]}; ++i)); do
  for dir in ${layers[i]}; do
    for file in "$app/$dir"/*.cpp "$app/$dir"/*.h; do
      [ -e "$file" ] || continue
      while read -r header; do
        for ((j = i + 1; j < ${#layers[@]}; ++j)); do
          for upper in ${layers[j]}; do
            if [ -e "$app/$upper/$header" ]; then
              echo "${file#"$app"/} includes $upper/$header (a higher layer)"
              status=1
            fi
          done
        done
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
  done
done
exit $status
