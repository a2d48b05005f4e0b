#!/usr/bin/env python3
"""Builds the deterministic benchmark corpus (about 200 MB, several thousand
files): text, binary-like data and already-compressed data, in nested
folders, plus two files above the engine's whole-file limit.  Same seed,
same bytes, on every machine.

With --small ROOT it builds the small-file corpus instead: 2,000 files of
1-50 KB text and source, 200 small binaries (1-200 KB), in folders nested
up to six deep, like a tree of headers and small libraries."""
import os
import random
import sys
import zlib

def words(rng):
    base = ["archive", "member", "folder", "deflate", "window", "record", "value", "the", "of", "and",
            "to", "in", "is", "for", "with", "return", "int", "const", "struct", "if", "else", "while",
            "error", "file", "name", "size", "offset", "header", "central", "directory", "data", "block"]
    extra = ["w%d" % i for i in range(3000)]
    return base * 40 + extra

def text(rng, vocab, n):
    out = []
    size = 0
    while size < n:
        line = " ".join(rng.choices(vocab, k=rng.randint(3, 14)))
        if rng.random() < 0.2:
            line = "    " + line + " = %d;" % rng.randint(0, 99999)
        out.append(line)
        size += len(line) + 1
    return ("\n".join(out).encode())[:n]

def binary(rng, n):
    parts = []
    size = 0
    while size < n:
        kind = rng.random()
        if kind < 0.3:
            chunk = bytes(rng.randint(0, 64)) * 1
            chunk = b"\0" * rng.randint(16, 512)
        elif kind < 0.7:
            vals = [rng.randint(0, 300) for _ in range(rng.randint(16, 256))]
            chunk = b"".join(v.to_bytes(4, "little") for v in vals)
        else:
            chunk = rng.randbytes(rng.randint(16, 400))
        parts.append(chunk)
        size += len(chunk)
    return b"".join(parts)[:n]

def main(root):
    rng = random.Random(20240601)
    vocab = words(rng)
    total = 0
    plan = ([("txt", 2600, 38000)] + [("bin", 1100, 45000)] + [("jpg", 500, 80000)])
    for kind, count, avg in plan:
        for i in range(count):
            folder = os.path.join(root, kind, "d%02d" % (i % 37), "s%d" % (i % 5))
            os.makedirs(folder, exist_ok=True)
            n = max(1, int(rng.expovariate(1.0 / avg)))
            if kind == "txt":
                data = text(rng, vocab, n)
            elif kind == "bin":
                data = binary(rng, n)
            else:
                data = zlib.compress(rng.randbytes(n), 1)[:n]
            with open(os.path.join(folder, "f%05d.%s" % (i, kind)), "wb") as f:
                f.write(data)
            total += len(data)
    os.makedirs(os.path.join(root, "big"), exist_ok=True)
    with open(os.path.join(root, "big", "server.log"), "wb") as f:
        f.write(text(rng, vocab, 24 << 20))
    with open(os.path.join(root, "big", "image.bin"), "wb") as f:
        f.write(binary(rng, 20 << 20))
    total += (24 << 20) + (20 << 20)
    print("corpus: %.1f MB" % (total / 1e6))

def source(rng, vocab, n):
    out = []
    size = 0
    depth = 0
    while size < n:
        r = rng.random()
        if r < 0.1:
            line = "#include <%s/%s.h>" % (rng.choice(vocab), rng.choice(vocab))
        elif r < 0.2:
            line = "  " * depth + "%s %s(%s) {" % (rng.choice(vocab), rng.choice(vocab), rng.choice(vocab))
            depth = min(depth + 1, 6)
        elif r < 0.3 and depth > 0:
            depth -= 1
            line = "  " * depth + "}"
        elif r < 0.4:
            line = "  " * depth + "// " + " ".join(rng.choices(vocab, k=rng.randint(4, 12)))
        else:
            line = "  " * depth + "%s = %s(%s, %d);" % (rng.choice(vocab), rng.choice(vocab), rng.choice(vocab),
                                                       rng.randint(0, 4096))
        out.append(line)
        size += len(line) + 1
    return ("\n".join(out).encode())[:n]

def small(root):
    rng = random.Random(20261215)
    vocab = words(rng)
    total = 0
    # Folders nested up to six deep: a/b/c/d/e/f, each level a few names.
    folders = []
    for i in range(120):
        depth = 1 + i % 6
        folders.append(os.path.join(*["l%d_%d" % (d, rng.randint(0, 3)) for d in range(depth)]))
    for i in range(2200):
        folder = os.path.join(root, folders[i % len(folders)])
        os.makedirs(folder, exist_ok=True)
        if i < 2000:
            n = rng.randint(1 << 10, 50 << 10)
            data = source(rng, vocab, n) if i % 2 else text(rng, vocab, n)
            name = "f%04d.%s" % (i, "h" if i % 2 else "txt")
        else:
            n = rng.randint(1 << 10, 200 << 10)
            data = binary(rng, n)
            name = "lib%04d.so" % i
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        total += len(data)
    print("small-file corpus: %.1f MB" % (total / 1e6))

if __name__ == "__main__":
    if sys.argv[1] == "--small":
        small(sys.argv[2])
    else:
        main(sys.argv[1])
