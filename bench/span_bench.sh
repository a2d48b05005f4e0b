#!/usr/bin/env bash
# Multi-volume benchmark: tovrik-cli span (1 GB archive into 100 MB volume
# files) and join (the set back into one archive) against cp + sync of the
# same bytes, in one run. Every join is compared byte for byte with the
# source and every set checked for its volume count. Timings are medians of
# REPS runs (default 3); the ratio is ours / cp + sync.
#
# The archive is the one of the delete benchmark (bench/englib_bench.sh):
# the corpus stored five times; it is made here when missing.
#
# usage: [REPS=n] [VOLUME=bytes] bench/span_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
reps=${REPS:-3}
volume=${VOLUME:-100000000}
build=$(realpath "${1:?build folder}")
work=${2:-/tmp/englib-bench}
cli="$build/bin/tovrik-cli"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
[ -d corpus ] || python3 "$here/make_corpus.py" corpus >/dev/null
if [ ! -f big.zip.orig ]; then
  rm -rf bigsrc && mkdir bigsrc
  for i in 1 2 3 4 5; do ln -s ../corpus "bigsrc/copy$i"; done
  (cd bigsrc && zip -q -r -0 ../big.zip.orig .)
  rm -rf bigsrc
fi
size=$(stat -c %s big.zip.orig)
expected=$(( (size + 4 + volume - 1) / volume ))

run() { # label command... -> $secs, $kib
  local label=$1; shift
  sync
  /usr/bin/time -f "%e %M" -o time.out "$@" >/dev/null 2>run.err || { echo "FAILED: $label"; cat run.err; exit 1; }
  read -r secs kib < time.out
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
row() { # label ours_s peer_s ours_kib peer_kib
  printf "%-28s %7.2fs %7.2fs  time %5s   mem %6.1f / %6.1f MB\n" "$1" "$2" "$3" "$(ratio "$2" "$3")" \
    "$(awk -v k="$4" 'BEGIN{print k/1024}')" "$(awk -v k="$5" 'BEGIN{print k/1024}')"
}

echo "archive: $size bytes; volumes of $volume bytes; $(nproc) cores"
ss=(); js=(); cs=()
for ((i = 0; i < reps; ++i)); do
  rm -f c.zip; run "cp+sync" sh -c 'cp big.zip.orig c.zip && sync c.zip'; cs+=("$secs"); c_k=$kib
  rm -rf set && mkdir set
  run "span" "$cli" span big.zip.orig set/big.zip --size "$volume"; ss+=("$secs"); s_k=$kib
  n=$(ls set | wc -l)
  [ "$n" -eq "$expected" ] || { echo "FAILED: $n volumes, expected $expected"; exit 1; }
  rm -f joined.zip
  last=$(ls set/big*.zip | sort | tail -1)
  run "join" "$cli" join "$last" joined.zip; js+=("$secs"); j_k=$kib
  cmp -s joined.zip big.zip.orig || { echo "FAILED: joined archive differs from its source"; exit 1; }
done
c_s=$(median "${cs[@]}"); s_s=$(median "${ss[@]}"); j_s=$(median "${js[@]}")
row "span vs cp + sync" "$s_s" "$c_s" "$s_k" "$c_k"
row "join vs cp + sync" "$j_s" "$c_s" "$j_k" "$c_k"
rm -rf set joined.zip c.zip
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
