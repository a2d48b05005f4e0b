#!/usr/bin/env bash
# Searches a tree of FILES files for "*.zip" with the search window's walker
# (search-driver) and with find -name '*.zip', checks that both found the
# same files, and prints the time of each (median of RUNS runs), the ratio
# ours / find and peak memory.
#
#   bench/search_bench.sh [BUILD_DIR] [FILES] [RUNS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
files=${2:-200000}
runs=${3:-9}
driver=$build/bin/search-driver
[ -x "$driver" ] || { echo "search_bench: $driver not built" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

# 100 files a folder in folders three levels deep; one file in 40 is a .zip.
python3 - "$tree" "$files" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    folder = os.path.join(root, "a%02d" % (i // 20000), "b%02d" % (i // 2000 % 10), "c%02d" % (i // 100 % 20))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    name = "file%06d.%s" % (i, "zip" if i % 40 == 0 else "txt")
    open(os.path.join(folder, name), "wb").close()
PY
echo "tree: $files files, $(find "$tree" -type d | wc -l) folders"

# Verify before timing.
"$driver" "$tree" '*.zip' | sort > "$work/ours.txt"
find "$tree" -name '*.zip' | sort > "$work/find.txt"
if ! cmp -s "$work/ours.txt" "$work/find.txt"; then
  echo "search_bench: the walker and find found different files" >&2
  exit 1
fi
echo "found: $(wc -l < "$work/ours.txt") files"

median_ms() {
  local times=() t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

ours=$(median_ms "$driver" "$tree" '*.zip')
peer=$(median_ms find "$tree" -name '*.zip')
printf 'ours (walker)  %8s ms   peak %s KB\n' "$ours" "$(peak_kb "$driver" "$tree" '*.zip')"
printf 'find -name     %8s ms   peak %s KB\n' "$peer" "$(peak_kb find "$tree" -name '*.zip')"
awk -v a="$ours" -v b="$peer" 'BEGIN {printf "ratio ours / find: %.2f\n", a / b}'
