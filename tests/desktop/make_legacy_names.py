#!/usr/bin/env python3
# make_legacy_names.py ARCHIVE CODEPAGE NAME...
# Writes a ZIP whose member names are stored in CODEPAGE with the UTF-8 flag
# clear, as archivers on Windows in other locales wrote them. Each member
# holds "content of " and its name in UTF-8.
import sys
import zipfile

path, codepage, names = sys.argv[1], sys.argv[2], sys.argv[3:]
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode(codepage), self.flag_bits & ~0x800)
with zipfile.ZipFile(path, "w") as z:
    for n in names:
        z.writestr(n, ("content of " + n).encode("utf-8"))
