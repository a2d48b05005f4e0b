#!/bin/sh
# Runs the extract-library fuzz target for a bounded time from a seed
# corpus of small archives made by Info-ZIP zip (when installed).
set -e
fuzzer="$1"; seconds="${2:-25}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/src"
cd "$work/src"
printf 'hello hello hello hello\n' > a.txt
mkdir sub && printf 'x' > sub/b
if command -v zip >/dev/null 2>&1; then
  zip -q ../corpus/plain.zip a.txt sub/b
  zip -q -0 ../corpus/stored.zip a.txt
  zip -q -P pw ../corpus/enc.zip a.txt
  ln -s a.txt link && zip -q -y ../corpus/link.zip link
  zip -q -fz ../corpus/zip64.zip a.txt sub/b
fi
if command -v 7zz >/dev/null 2>&1; then
  7zz a -tzip -mem=AES128 -ppw ../corpus/aes128.zip a.txt >/dev/null
  7zz a -tzip -mem=AES256 -mm=Copy -ppw ../corpus/aes256.zip a.txt sub/b >/dev/null
fi
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 "$work/corpus"
