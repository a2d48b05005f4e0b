#!/usr/bin/env bash
# Extraction per compression method: ours (englib-driver x, through the
# parameter records) against 7-Zip (7zz x) on the same archive of the
# benchmark corpus (about 200 MB), one archive per method made by 7zz
# (Zstandard by make_zstd_zip.py, as 7zz writes no Zstandard ZIP members).
# Every extraction is compared with the corpus.  Prints the median times
# of REPS runs (default 3, ours and 7zz taking turns), ratios ours / 7zz,
# the median CPU time (user + system: both tools decode on several threads)
# and peak memory.
#
# usage: [REPS=n] [ONLY="BZip2 LZMA XZ Zstd Deflate64 PPMd"] bench/methods_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
reps=${REPS:-3}
methods=${ONLY:-BZip2 LZMA XZ Zstd Deflate64 PPMd}
build=$(realpath "${1:?build folder}")
work=${2:-/tmp/methods-bench}
driver="$build/bin/englib-driver"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
[ -d corpus ] || python3 "$here/make_corpus.py" corpus >/dev/null

run() {
  sync
  /usr/bin/time -f "%e %M %U %S" -o time.out "$@" >/dev/null 2>run.err || { echo "FAILED: $*"; cat run.err; exit 1; }
  read -r secs kib usr sys < time.out
  cpu=$(awk -v u="$usr" -v s="$sys" 'BEGIN { print u + s }')
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "corpus: $(du -sb corpus | cut -f1) bytes in $(find corpus -type f | wc -l) files; $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); x$reps (medians)"
printf "%-10s %10s %9s %9s %7s %16s %18s\n" method archive ours 7zz ratio "mem ours/7zz MB" "cpu ours/7zz s"
for m in $methods; do
  archive=$m.zip
  if [ ! -f "$archive" ]; then
    if [ "$m" = Zstd ]; then
      python3 "$here/make_zstd_zip.py" "$archive" corpus
    else
      7zz a -tzip -mm="$m" -bso0 "$archive" corpus
    fi
  fi
  os=(); ss=(); oc=(); sc=()
  for ((i = 0; i < reps; ++i)); do
    rm -rf x_ours x_7zz; mkdir x_ours x_7zz
    (cd x_ours && run "$driver" x "../$archive" && echo "$secs $kib $cpu" > ../t_ours)
    (cd x_7zz && run 7zz x -bso0 "../$archive" && echo "$secs $kib $cpu" > ../t_7zz)
    diff -r corpus x_ours/corpus
    read -r o_s o_k o_c < t_ours; read -r s_s s_k s_c < t_7zz
    os+=("$o_s"); ss+=("$s_s"); oc+=("$o_c"); sc+=("$s_c")
  done
  o_s=$(median "${os[@]}"); s_s=$(median "${ss[@]}"); o_c=$(median "${oc[@]}"); s_c=$(median "${sc[@]}")
  printf "%-10s %8d MB %8.2fs %8.2fs %7s %7.1f / %6.1f %8.2f / %7.2f\n" "$m" "$(( $(stat -c %s "$archive") >> 20 ))" \
    "$o_s" "$s_s" "$(ratio "$o_s" "$s_s")" "$(awk -v k="$o_k" 'BEGIN{print k/1024}')" \
    "$(awk -v k="$s_k" 'BEGIN{print k/1024}')" "$o_c" "$s_c"
  rm -rf x_ours x_7zz
done
