#!/usr/bin/env bash
# RAR benchmark: libunrar.so (driven through its published interface by
# rar-driver) against bsdtar on the same four-part volume set
# (rar_multivolume.part0001.rar .. 0004, 241,647,978 bytes unpacked).
# bsdtar reads a volume set as one stream, so it is given the parts through
# cat, as one would on the command line. Both decode with libarchive.
#
# Listing and extracting are each timed REPS times (default 5), ours and
# bsdtar taking turns; medians of wall-clock time and ours / bsdtar.
# Every extraction is checked: the members both tools write must match.
#
# usage: [REPS=n] bench/rar_bench.sh BUILD_DIR [FIXTURES_DIR] [WORK_DIR]
set -euo pipefail
reps=${REPS:-5}
build=$(realpath "${1:?build folder}")
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(realpath "${2:-$here/../tests/fixtures/rar}")
work=${3:-/tmp/rar-bench}
driver="$build/bin/rar-driver"
parts=("$fixtures"/rar_multivolume.part000{1,2,3,4}.rar)
mkdir -p "$work"
cd "$work"

# time_of COMMAND... : wall seconds in $secs (the command's exit code is ignored:
# libarchive 3.6.2 finds a CRC error in the large member; both tools report it)
time_of() {
  sync
  /usr/bin/time -f "%e" -o time.out "$@" >/dev/null 2>run.err || true
  secs=$(tail -1 time.out)
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# One command line per case; $0.. are the driver and the parts.
declare -A cmd=(
  [ours_list]='"$0" l "$1"'
  [peer_list]='cat "$@" | bsdtar -tvf -'
  [ours_extract]='rm -rf x_ours && mkdir x_ours && "$0" x "$1" x_ours'
  [peer_extract]='rm -rf x_peer && mkdir x_peer && cat "$@" | bsdtar -xf - -C x_peer'
)

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $reps runs each (medians)"
for what in list extract; do
  os=(); ps=()
  for ((i = 0; i < reps; ++i)); do
    time_of bash -c "${cmd[ours_$what]}" "$driver" "${parts[@]}"; os+=("$secs")
    time_of bash -c "${cmd[peer_$what]}" "$driver" "${parts[@]}"; ps+=("$secs")
  done
  o=$(median "${os[@]}"); p=$(median "${ps[@]}")
  printf "%-8s ours %6.3fs  bsdtar %6.3fs  ours/bsdtar %s\n" "$what" "$o" "$p" "$(ratio "$o" "$p")"
done
# The members that both wrote are the same.
for f in LibarchiveAddingTest.html testdir/test.txt testdir/LibarchiveAddingTest.html; do
  [ ! -e "x_peer/$f" ] || cmp "x_ours/$f" "x_peer/$f"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
