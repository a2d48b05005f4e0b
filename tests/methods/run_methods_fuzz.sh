#!/bin/sh
# Runs the method-decoder fuzz target for a bounded time from seeds: small
# streams of each method, made here by Python and 7-Zip when installed.
set -e
fuzzer="$1"; seconds="${2:-25}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
python3 - <<'PY' || true
import bz2, lzma, os, struct, subprocess, zipfile
text = b"".join(b"line %d of the seed text, some words repeat, some do not\n" % i for i in range(300))
methods = [1, 2, 3, 4, 5, 6, 9, 12, 14, 20, 93, 95, 98]
def seed(name, method, payload, flags=0):
    size = (len(text) + 3) // 4
    head = bytes([methods.index(method), size >> 8, size & 0xFF, flags, 7])
    open(os.path.join("corpus", name), "wb").write(head + payload)
seed("bzip2", 12, bz2.compress(text))
seed("bzip2-blocks", 12, bz2.compress(text[:5000], 1) + bz2.compress(b"") + bz2.compress(text, 9), 3)
seed("xz", 95, lzma.compress(text))
props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1})
raw = lzma.compress(text, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1}])
seed("lzma", 14, bytes([9, 20, 5, 0]) + props + raw, 2)
try:
    zst = subprocess.run(["zstd", "-c", "-q"], input=text, capture_output=True, check=True).stdout
    seed("zstd", 93, zst)
except Exception:
    pass
open("t.txt", "wb").write(text)
for name, method, option in (("deflate64", 9, "Deflate64"), ("ppmd", 98, "PPMd")):
    try:
        subprocess.run(["7zz", "a", "-tzip", "-mm=" + option, name + ".zip", "t.txt"], capture_output=True, check=True)
        info = zipfile.ZipFile(name + ".zip").infolist()[0]
        f = open(name + ".zip", "rb")
        f.seek(info.header_offset)
        h = f.read(30)
        n, e = struct.unpack("<HH", h[26:30])
        f.seek(info.header_offset + 30 + n + e)
        seed(name, method, f.read(info.compress_size))
    except Exception:
        pass
PY
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 -timeout=10 "$work/corpus"
