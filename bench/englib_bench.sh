#!/usr/bin/env bash
# Engine benchmarks: ours (through englib-driver and the parameter records)
# against Info-ZIP zip/unzip and 7-Zip on the same corpus in one run.
# Prints time, archive size and peak memory with ratios ours / peer.
# Every run is checked: archives are tested and extractions compared.
#
# Extract, test and delete are timed REPS times (default 3), ours and the
# peers taking turns, and the medians are printed; add is timed ADD_REPS
# times (default 1: zip -9 alone takes a minute).
#
# ONLY picks sections (default "add extract test delete").
#
# usage: [REPS=n] [ADD_REPS=n] [ONLY="..."] bench/englib_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
only=" ${ONLY:-add extract test delete} "
want() { [[ "$only" == *" $1 "* ]]; }
reps=${REPS:-3}
add_reps=${ADD_REPS:-1}
build=$(realpath "${1:?build folder}")
work=${2:-/tmp/englib-bench}
driver="$build/bin/englib-driver"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
[ -d corpus ] || python3 "$here/make_corpus.py" corpus >/dev/null

# run LABEL COMMAND... : records seconds and peak KiB in $secs / $kib
run() {
  local label=$1; shift
  sync
  /usr/bin/time -f "%e %M" -o time.out "$@" >/dev/null 2>run.err || { echo "FAILED: $label"; cat run.err; exit 1; }
  read -r secs kib < time.out
}
# median of the numbers given
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
row() { # label ours_s peer_s ours_size peer_size ours_kib peer_kib
  printf "%-34s %7.2fs %7.2fs  time %5s   size %5s   mem %6.1f / %6.1f MB\n" "$1" "$2" "$3" \
    "$(ratio "$2" "$3")" "$(ratio "$4" "$5")" "$(awk -v k="$6" 'BEGIN{print k/1024}')" "$(awk -v k="$7" 'BEGIN{print k/1024}')"
}
size() { stat -c %s "$1"; }

echo "corpus: $(du -sb corpus | cut -f1) bytes in $(find corpus -type f | wc -l) files; $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); add x$add_reps, others x$reps (medians)"
if want add; then
rm -f ./*.zip
for level in 6 9; do
  os=(); zs=(); ss=()
  for ((i = 0; i < add_reps; ++i)); do
    rm -f ours$level.zip zip$level.zip 7z$level.zip
    run "ours -$level" "$driver" a ours$level.zip -$level -r corpus; os+=("$secs"); o_k=$kib
    run "zip -$level" zip -q -r -$level zip$level.zip corpus; zs+=("$secs"); z_k=$kib
    run "7zz mx5" 7zz a -tzip -mx5 -bso0 7z$level.zip corpus; ss+=("$secs"); s_k=$kib
  done
  unzip -qq -t ours$level.zip
  7zz t -bso0 ours$level.zip
  o_s=$(median "${os[@]}"); z_s=$(median "${zs[@]}"); s_s=$(median "${ss[@]}")
  row "add -$level vs zip -$level" "$o_s" "$z_s" "$(size ours$level.zip)" "$(size zip$level.zip)" "$o_k" "$z_k"
  row "add -$level vs 7zz a -tzip -mx5" "$o_s" "$s_s" "$(size ours$level.zip)" "$(size 7z$level.zip)" "$o_k" "$s_k"
done
fi
[ -f zip6.zip ] || zip -q -r -6 zip6.zip corpus

if want extract; then
os=(); us=(); ss=()
for ((i = 0; i < reps; ++i)); do
  for tool in ours unzip 7zz; do rm -rf "x_$tool"; mkdir "x_$tool"; done
  (cd x_ours && run "ours x" "$driver" x ../zip6.zip && echo "$secs $kib" > ../t_ours)
  (cd x_unzip && run "unzip" unzip -qq ../zip6.zip && echo "$secs $kib" > ../t_unzip)
  (cd x_7zz && run "7zz x" 7zz x -bso0 ../zip6.zip && echo "$secs $kib" > ../t_7zz)
  diff -r corpus x_ours/corpus
  read -r o_s o_k < t_ours; read -r u_s u_k < t_unzip; read -r s_s s_k < t_7zz
  os+=("$o_s"); us+=("$u_s"); ss+=("$s_s")
done
o_s=$(median "${os[@]}"); u_s=$(median "${us[@]}"); s_s=$(median "${ss[@]}")
row "extract (zip -6 archive) vs unzip" "$o_s" "$u_s" 0 0 "$o_k" "$u_k"
row "extract (zip -6 archive) vs 7zz x" "$o_s" "$s_s" 0 0 "$o_k" "$s_k"
rm -rf x_ours x_unzip x_7zz
fi

if want test; then
os=(); us=(); ss=()
for ((i = 0; i < reps; ++i)); do
  run "ours t" "$driver" t zip6.zip; os+=("$secs"); o_k=$kib
  run "unzip -t" unzip -qq -t zip6.zip; us+=("$secs"); u_k=$kib
  run "7zz t" 7zz t -bso0 zip6.zip; ss+=("$secs"); s_k=$kib
done
o_s=$(median "${os[@]}"); u_s=$(median "${us[@]}"); s_s=$(median "${ss[@]}")
row "test vs unzip -t" "$o_s" "$u_s" 0 0 "$o_k" "$u_k"
row "test vs 7zz t" "$o_s" "$s_s" 0 0 "$o_k" "$s_k"
fi

if want delete; then
# A 1 GB archive: the corpus stored five times under different folders.
if [ ! -f big.zip.orig ]; then
  rm -rf bigsrc && mkdir bigsrc
  for i in 1 2 3 4 5; do ln -s ../corpus "bigsrc/copy$i"; done
  (cd bigsrc && zip -q -r -0 ../big.zip.orig .)
  rm -rf bigsrc
fi
victim=$(zipinfo -1 big.zip.orig | awk '/copy3\/.*\.txt$/ && !v { v = $0 } END { print v }')
# Every file a tool works on is copied and synced just before its run, so
# that no tool pays for the write-back of the copies made for another.
fresh() { rm -f "$1"; [ -z "${2:-}" ] || cp big.zip.orig "$1"; sync; }
os=(); cs=(); css=(); rs=(); zs=()
for ((i = 0; i < reps; ++i)); do
  fresh c.zip; run "cp" cp big.zip.orig c.zip; cs+=("$secs"); c_k=$kib
  fresh c.zip; run "cp+sync" sh -c 'cp big.zip.orig c.zip && sync c.zip'; css+=("$secs")
  fresh r.zip copy; run "cp+sync+mv" sh -c 'cp big.zip.orig r.tmp && sync r.tmp && mv -f r.tmp r.zip'; rs+=("$secs")
  fresh a.zip copy; run "ours d" "$driver" d a.zip "$victim"; os+=("$secs"); o_k=$kib
  fresh b.zip copy; run "zip -d" zip -q -d b.zip "$victim"; zs+=("$secs"); z_k=$kib
  unzip -qq -t a.zip
done
o_s=$(median "${os[@]}"); c_s=$(median "${cs[@]}"); cs_s=$(median "${css[@]}"); r_s=$(median "${rs[@]}")
z_s=$(median "${zs[@]}")
echo "delete one member of a $(size big.zip.orig)-byte archive:"
row "  delete vs cp" "$o_s" "$c_s" "$(size a.zip)" "$(size c.zip)" "$o_k" "$c_k"
row "  delete vs cp + sync (we fsync)" "$o_s" "$cs_s" "$(size a.zip)" "$(size c.zip)" "$o_k" "$c_k"
row "  delete vs cp + sync + mv over it" "$o_s" "$r_s" "$(size a.zip)" "$(size r.zip)" "$o_k" "$c_k"
row "  delete vs zip -d" "$o_s" "$z_s" "$(size a.zip)" "$(size b.zip)" "$o_k" "$z_k"
rm -f a.zip b.zip c.zip r.zip
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
