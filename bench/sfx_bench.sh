#!/usr/bin/env bash
# Self-extractor benchmark: the stub's size, its start-up time, and
# extracting the benchmark corpus with the self-extractor against unzip on
# the same archive, side by side in one run (REPS times, default 3, taking
# turns; medians). Every extraction is compared with the corpus.
#
# usage: [REPS=n] bench/sfx_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
reps=${REPS:-3}
build=$(realpath "${1:?build folder}")
work=${2:-/tmp/sfx-bench}
here=$(cd "$(dirname "$0")" && pwd)
stub="$build/bin/tvrksx.bin"
cli="$build/bin/tovrik-cli"
mkdir -p "$work" "$work/xdg"
cd "$work"
[ -d corpus ] || python3 "$here/make_corpus.py" corpus >/dev/null
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
secs() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'; }

echo "stub: $(stat -c %s "$stub") bytes; needs: $(ldd "$stub" | awk '/=>/ { print $1 }' | tr '\n' ' ')"
echo "corpus: $(du -sb corpus | cut -f1) bytes in $(find corpus -type f | wc -l) files; $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Start-up: listing a one-member archive, 50 runs each.
rm -f tiny.zip tiny.exe && echo hi > tiny.txt && zip -q tiny.zip tiny.txt
cp tiny.zip tiny-peer.zip
XDG_DATA_HOME=$work/xdg "$cli" sfx tiny.zip >/dev/null
s_o=$(secs bash -c 'for i in $(seq 50); do ./tiny.exe -l; done')
s_u=$(secs bash -c 'for i in $(seq 50); do unzip -l tiny-peer.zip; done')
printf "%-36s %8.4fs %8.4fs  time %s\n" "start-up, 50 x list (ours / unzip)" "$s_o" "$s_u" "$(ratio "$s_o" "$s_u")"

# Extracting the corpus.
rm -f corpus.zip corpus.exe
(cd corpus && zip -q -r -6 ../corpus.zip .)
cp corpus.zip peer.zip
XDG_DATA_HOME=$work/xdg "$cli" sfx corpus.zip >/dev/null
os=(); us=()
for ((i = 0; i < reps; ++i)); do
  rm -rf out-ours out-unzip; sync
  os+=("$(secs ./corpus.exe -d out-ours -y)")
  sync
  us+=("$(secs unzip -q -o peer.zip -d out-unzip)")
  diff -r corpus out-ours >/dev/null || { echo "FAILED: extraction differs"; exit 1; }
  diff -r corpus out-unzip >/dev/null || { echo "FAILED: unzip extraction differs"; exit 1; }
done
o=$(median "${os[@]}"); u=$(median "${us[@]}")
printf "%-36s %8.2fs %8.2fs  time %s\n" "extract corpus (ours / unzip)" "$o" "$u" "$(ratio "$o" "$u")"
t_o=$(secs ./corpus.exe -t); t_u=$(secs unzip -qq -t peer.zip)
printf "%-36s %8.2fs %8.2fs  time %s\n" "test corpus (ours / unzip)" "$t_o" "$t_u" "$(ratio "$t_o" "$t_u")"
rm -rf out-ours out-unzip
