#pragma once
// ZIP64 archives from several writers, made at test time, for the
// self-extracting conversion and the multi-volume tests: Info-ZIP's forced
// ZIP64 fields, 7-Zip and our engine past 65,535 members, Python's zipfile
// with forced ZIP64 local headers (seekable, and streamed into a pipe, which
// gives 24-byte data descriptors), and with TOVRIK_BIG_TESTS=1 a member
// past 4 GiB.
#include <QDir>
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
      {"zip, a member past 4 GiB", "zip", "big", "zip -q0 -X \"$OUT\" big.bin after.txt", true},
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
  if (!p.waitForFinished(600000)) return -1;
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

}  // namespace zip64src
