#!/usr/bin/env bash
# Lists an archive of 100,000 entries with tovrik-cli l --tsv, unzip -Z1 and
# 7zz l, checks that ours found the same names as unzip, and prints the time
# of each (median of RUNS runs), the ratios ours / peer and peak memory.
#
#   bench/list_bench.sh [BUILD_DIR] [ENTRIES] [RUNS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
entries=${2:-100000}
runs=${3:-15}
cli=$build/bin/tovrik-cli
list_time=$build/bin/list_time
[ -x "$cli" ] || { echo "list_bench: $cli not built" >&2; exit 2; }
for tool in unzip 7zz python3; do
  command -v "$tool" >/dev/null || { echo "list_bench: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$work/many.zip

# The archive: tiny stored members in 500 folders, as a real tree would be.
python3 - "$archive" "$entries" <<'PY'
import sys, zipfile
path, n = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(n):
        z.writestr("folder%03d/member%06d.txt" % (i % 500, i), b"x%d\n" % i)
PY
echo "archive: $entries entries, $(stat -c %s "$archive") bytes"

# Verify before timing: same names, in the same order, as unzip sees them.
"$cli" l --tsv "$archive" | tail -n +2 | cut -f1 > "$work/ours.txt"
unzip -Z1 "$archive" > "$work/unzip.txt"
if ! cmp -s "$work/ours.txt" "$work/unzip.txt"; then
  echo "list_bench: tovrik-cli and unzip list different names" >&2
  exit 1
fi
[ "$(wc -l < "$work/ours.txt")" -eq "$entries" ] || { echo "list_bench: wrong entry count" >&2; exit 1; }

# Median wall time in milliseconds of RUNS runs of a command (output discarded).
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

peak_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  else
    echo "?"
  fi
}

ours=$(median_ms "$cli" l --tsv "$archive")
unzip_ms=$(median_ms unzip -Z1 "$archive")
sevenz_ms=$(median_ms 7zz l "$archive")

printf '%-26s %10s %12s\n' "command" "median ms" "peak KB"
printf '%-26s %10s %12s\n' "tovrik-cli l --tsv" "$ours" "$(peak_kb "$cli" l --tsv "$archive")"
printf '%-26s %10s %12s\n' "unzip -Z1" "$unzip_ms" "$(peak_kb unzip -Z1 "$archive")"
printf '%-26s %10s %12s\n' "7zz l" "$sevenz_ms" "$(peak_kb 7zz l "$archive")"
awk -v o="$ours" -v u="$unzip_ms" -v s="$sevenz_ms" 'BEGIN {
  printf "ratio ours/unzip -Z1: %.2f\n", o / u
  printf "ratio ours/7zz l:     %.2f\n", o / s
}'
if [ -x "$list_time" ]; then
  echo "List alone, in-process: $("$list_time" "$archive" "$runs")"
fi
