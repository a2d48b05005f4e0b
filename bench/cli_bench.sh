#!/usr/bin/env bash
# Whole-process benchmarks of tovrik-cli, as a user runs it, against
# zip -r -6, unzip -o, 7zz x and 7zz t, on the main corpus and on the
# small-file corpus (bench/make_corpus.py --small), plus the start-up time
# of a listing against unzip -l on a one-member archive.
#
# Each command runs REPS times (default 5), ours and the peer in turns;
# the medians of wall and CPU seconds (user + sys) are printed with the
# ratios ours / peer. Every run is checked: our archives pass unzip -t and
# our extractions are compared with diff -r.
#
# usage: [REPS=n] [ONLY="big small startup"] bench/cli_bench.sh BUILD_DIR [WORK_DIR]
# A WORK_DIR on tmpfs (/dev/shm/...) keeps the disk out of the figures.
set -euo pipefail
reps=${REPS:-5}
only=" ${ONLY:-big small startup} "
want() { [[ "$only" == *" $1 "* ]]; }
build=$(realpath "${1:?build folder}")
work=${2:-/tmp/cli-bench}
cli="$build/bin/tovrik-cli"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"

# run COMMAND... : appends "wall cpu kib" of one run to $last
run() {
  /usr/bin/time -f "%e %U %S %M" -o time.out "$@" >/dev/null 2>run.err || { echo "FAILED: $*"; cat run.err; exit 1; }
  read -r wall user sys kib < time.out
  last="$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $kib"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
col() { awk -v c="$1" '{ print $c }' "$2" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# pair LABEL PREP_OURS PREP_PEER OURS -- PEER : both REPS times in turns,
# each after its PREP
pair() {
  local label=$1 prepa=$2 prepb=$3; shift 3
  local ours=() peer=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  : > a.t; : > b.t
  for ((i = 0; i < reps; ++i)); do
    eval "$prepa"; run "${ours[@]}"; echo "$last" >> a.t
    eval "$prepb"; run "${peer[@]}"; echo "$last" >> b.t
  done
  local aw ac ak bw bc bk
  aw=$(col 1 a.t); ac=$(col 2 a.t); ak=$(col 3 a.t); bw=$(col 1 b.t); bc=$(col 2 b.t); bk=$(col 3 b.t)
  printf "%-30s wall %6.3fs / %6.3fs = %5s   cpu %6.3fs / %6.3fs = %5s   mem %5.1f / %5.1f MB\n" "$label" \
    "$aw" "$bw" "$(ratio "$aw" "$bw")" "$ac" "$bc" "$(ratio "$ac" "$bc")" \
    "$(awk -v k="$ak" 'BEGIN{print k/1024}')" "$(awk -v k="$bk" 'BEGIN{print k/1024}')"
}

corpus() { # NAME ARGS... : makes the corpus once
  local name=$1; shift
  [ -d "$name" ] || python3 "$here/make_corpus.py" "$@" "$name" >/dev/null
  echo "$name: $(du -sb "$name" | cut -f1) bytes in $(find "$name" -type f | wc -l) files"
}

bench_corpus() { # NAME
  local c=$1
  pair "$c: add -6 vs zip -r -6" "rm -f ours.zip" "rm -f zip.zip" "$cli" a ours.zip -r -6 "$c" -- zip -q -r -6 zip.zip "$c"
  unzip -qq -t ours.zip
  echo "  archive size ours / zip: $(stat -c %s ours.zip) / $(stat -c %s zip.zip) = $(ratio "$(stat -c %s ours.zip)" "$(stat -c %s zip.zip)")"
  pair "$c: x vs unzip -o" "rm -rf xo" "rm -rf xu" "$cli" x zip.zip -o -d xo -- unzip -qq -o zip.zip -d xu
  diff -r "$c" "xo/$c"
  pair "$c: x vs 7zz x" "rm -rf xo" "rm -rf xs" "$cli" x zip.zip -o -d xo -- 7zz x -bso0 -y -oxs zip.zip
  pair "$c: t vs unzip -t" ":" ":" "$cli" t zip.zip -- unzip -qq -t zip.zip
  pair "$c: t vs 7zz t" ":" ":" "$cli" t zip.zip -- 7zz t -bso0 zip.zip
  rm -rf xo xu xs ours.zip zip.zip
}

echo "$(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg); $reps runs each, medians"
if want big; then corpus corpus; bench_corpus corpus; fi
if want small; then corpus small --small; bench_corpus small; fi
if want startup; then
  echo hello > one.txt
  rm -f one.zip && zip -q one.zip one.txt
  # 50 listings in a row per run: one takes a few milliseconds.
  pair "start-up: 50 x l vs unzip -l" ":" ":" sh -c "for i in \$(seq 50); do '$cli' l one.zip; done >/dev/null" -- \
    sh -c 'for i in $(seq 50); do unzip -l one.zip; done >/dev/null'
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
