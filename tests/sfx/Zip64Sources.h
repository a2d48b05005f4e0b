#pragma once
// ZIP64 archives from several writers, made at test time, for the
// self-extracting conversion and the multi-volume tests: Info-ZIP's forced
// ZIP64 fields, 7-Zip and our engine past 65,535 members, Python's zipfile
// with forced ZIP64 local headers (seekable, and streamed into a pipe, which
// gives 24-byte data descriptors), and with TOVRIK_BIG_TESTS=1 a member
// past 4 GiB.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>
#include <string>
#include <vector>

namespace zip64src {

struct Source {
  const char* title;
  const char* tool;    // skipped when missing
  const char* tree;    // the folder the archive holds
  const char* script;  // run in the tree by sh; $OUT names the archive, $CLI tovrik-cli
  bool big = false;    // only with TOVRIK_BIG_TESTS=1
};

inline const char* kPython = R"(python3 -c '
import os, sys, zipfile
f = sys.stdout.buffer if sys.argv[1] == "-" else open(sys.argv[1], "wb")
with zipfile.ZipFile(f, "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk("."):
        dirs.sort()
        for name in sorted(files):
            p = os.path.join(root, name)
            with open(p, "rb") as i, z.open(os.path.relpath(p, "."), "w", force_zip64=True) as o:
                o.write(i.read())
')";

// What zip -0 writes for big.bin (4.5 GB of zeros) and after.txt, with
// the big member's data left as a hole so that it costs no writes: ZIP64
// sizes in both of its headers, the second member's offset in its ZIP64
// field, ZIP64 end record and locator.
inline const char* kBigScript = R"(python3 -c '
import struct, sys, zlib
big, t = 4500000000, 0x5ACF63CA
block = bytes(1 << 20)
crc = 0
for i in range(big // len(block)): crc = zlib.crc32(block, crc)
crc = zlib.crc32(bytes(big % len(block)), crc)
after = b"after\n"
acrc = zlib.crc32(after)
ext = (0o100644 << 16)
f = open(sys.argv[1], "wb")
f.write(struct.pack("<IHHHIIIIHH", 0x04034B50, 45, 0, 0, t, crc, 0xFFFFFFFF, 0xFFFFFFFF, 7, 20) + b"big.bin")
f.write(struct.pack("<HHQQ", 1, 16, big, big))
second = f.tell() + big
f.seek(second)
f.write(struct.pack("<IHHHIIIIHH", 0x04034B50, 10, 0, 0, t, acrc, 6, 6, 9, 0) + b"after.txt" + after)
cd = f.tell()
f.write(struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x31E, 45, 0, 0, t, crc, 0xFFFFFFFF, 0xFFFFFFFF, 7, 20, 0, 0, 0, ext, 0))
f.write(b"big.bin" + struct.pack("<HHQQ", 1, 16, big, big))
f.write(struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x31E, 45, 0, 0, t, acrc, 6, 6, 9, 12, 0, 0, 0, ext, 0xFFFFFFFF))
f.write(b"after.txt" + struct.pack("<HHQ", 1, 8, second))
z64 = f.tell()
size = z64 - cd
f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 2, 2, size, cd))
f.write(struct.pack("<IIQI", 0x07064B50, 0, z64, 1))
f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, size, 0xFFFFFFFF, 0))
' "$OUT")";

inline std::vector<Source> sources() {
  static const std::string python = kPython;
  static const std::string seekable = python + " \"$OUT\"";
  static const std::string streamed = python + " - | cat > \"$OUT\"";
  return {
      {"zip -fz: ZIP64 sizes in every header, saturated directory offset", "zip", "small", "zip -qr -fz -X \"$OUT\" ."},
      {"7zz, 70,000 members", "7zz", "many", "7zz a -tzip -mx1 -bd -bso0 \"$OUT\" ."},
      {"ours, 70,000 members", "sh", "many", "\"$CLI\" a \"$OUT\" -r . > /dev/null"},
      {"python force_zip64, seekable", "python3", "small", seekable.c_str()},
      {"python force_zip64, streamed: 24-byte descriptors", "python3", "small", streamed.c_str()},
      {"a stored member past 4 GiB (a hole), an offset past 4 GiB", "python3", "big", kBigScript, true},
  };
}

inline bool bigTests() {
  const char* v = std::getenv("TOVRIK_BIG_TESTS");
  return v && *v && std::string(v) != "0";
}

inline bool haveTool(const char* tool) { return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(); }

// Where the trees and archives go: in memory (/dev/shm) where there is one,
// so that 70,000 files are made and removed quickly; on disk when the big
// cases run, whose archives and copies are real gigabytes.
inline QString treeBase(const char* pattern) {
  const bool shm = QDir(QStringLiteral("/dev/shm")).exists() && !bigTests();
  return (shm ? QStringLiteral("/dev/shm") : QDir::tempPath()) + u'/' + QLatin1String(pattern);
}

// Runs a shell script in a folder with the environment given; its exit code
// (-1 when it did not finish) and its output.
inline int sh(const QString& script, const QString& cwd, const QStringList& env = {}, QString* out = nullptr) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
  p.setProcessEnvironment(e);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
  if (!p.waitForFinished(1800000)) return -1;
  if (out) *out = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The folder trees under base: small/ (random, text, an empty file, a
// UTF-8 name, a subfolder), many/ (70,000 small files), big/ (a sparse
// 4.5 GB file and a small one; only with TOVRIK_BIG_TESTS=1).
inline void makeTrees(const QString& base) {
  sh(QStringLiteral("mkdir -p small/sub/deep && head -c 100000 /dev/urandom > small/random.bin && "
                    "seq 1 20000 > small/text.txt && : > small/sub/empty && "
                    "printf 'utf-8 name' > 'small/sub/deep/gr\xc3\xbc\xc3\x9f\x65.txt' && "
                    "python3 -c 'import os\nos.makedirs(\"many\")\nfor i in range(70000): "
                    "open(\"many/f%d\" % i, \"w\").write(\"%d\\n\" % i)'"),
     base);
  if (bigTests())
    sh(QStringLiteral("mkdir -p big && truncate -s 4500000000 big/big.bin && echo after > big/after.txt"), base);
}

// One source made for a test: the archive (base/aN.zip) and the tree it holds.
struct Made {
  const Source& src;
  QString base;  // the folder of trees and archives, for the test's own files
  QString tree;
  QString zip;
  int n;  // the source's number, for names that must differ from case to case
};

// Makes the trees in a temporary folder, then each source this machine can
// make (the big one only with TOVRIK_BIG_TESTS=1; one whose tool is missing
// is skipped with a line), hands it to check and removes its archive.
template <class Check>
void forEachSource(const char* pattern, const QString& cli, Check check) {
  QTemporaryDir trees(treeBase(pattern));
  ASSERT_TRUE(trees.isValid());
  makeTrees(trees.path());
  int n = 0;
  for (const Source& src : sources()) {
    SCOPED_TRACE(src.title);
    if (src.big && !bigTests()) continue;
    if (!haveTool(src.tool)) {
      std::printf("skipped %s: %s is not installed\n", src.title, src.tool);
      continue;
    }
    const Made made{src, trees.path(), trees.filePath(src.tree), trees.filePath(QStringLiteral("a%1.zip").arg(++n)), n};
    QString out;
    ASSERT_EQ(sh(src.script, made.tree, {"OUT=" + made.zip, "CLI=" + cli}, &out), 0) << out.toStdString();
    check(made);
    QFile::remove(made.zip);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace zip64src
