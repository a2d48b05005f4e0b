#!/usr/bin/env python3
"""Writes a ZIP archive of a folder with every file compressed by Zstandard
(method 93), through the zstd command: no archiver here writes the method.
usage: make_zstd_zip.py OUT.zip FOLDER [LEVEL]"""
import os
import struct
import subprocess
import sys
import zlib

out, root = sys.argv[1], sys.argv[2]
level = sys.argv[3] if len(sys.argv) > 3 else "3"
central = []
with open(out, "wb") as f:
    for d, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            path = os.path.join(d, name)
            data = open(path, "rb").read()
            packed = subprocess.run(["zstd", "-q", "-c", "-" + level], input=data, capture_output=True,
                                    check=True).stdout
            crc = zlib.crc32(data)
            arc = path.encode()
            offset = f.tell()
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, 93, 0, 0x5A21, crc, len(packed), len(data),
                                len(arc), 0) + arc + packed)
            central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 63, 63, 0, 93, 0, 0x5A21, crc,
                                       len(packed), len(data), len(arc), 0, 0, 0, 0, 0o100644 << 16, offset) + arc)
    start = f.tell()
    cd = b"".join(central)
    f.write(cd)
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(central), len(central), len(cd), start, 0))
