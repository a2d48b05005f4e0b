// Fuzzes TZipEngine::List: arbitrary bytes as the archive, on a fixed drive,
// unattended, in the default and the OEM code page settings.
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <unistd.h>

#include "Drives.h"
#include "ZipEngine.h"

namespace {

class FixedDrive : public tovrik::Drives {
 public:
  QString mountPointOf(const QString&) override { return QStringLiteral("/"); }
  tovrik::DriveType driveType(const QString&) override { return tovrik::DriveType::Fixed; }
  bool diskSpace(const QString&, int64_t& f, int64_t& t) override {
    f = t = int64_t(1) << 30;
    return true;
  }
  QString volumeLabel(const QString&) override { return {}; }
};

QString scratchFolder() {
  static const QString folder = QDir::tempPath() + QStringLiteral("/tovrik-list-fuzz-%1").arg(getpid());
  return folder;
}

void removeScratch() { QDir(scratchFolder()).removeRecursively(); }

// Named like the last of three volume files, so that a directory said to
// start on an earlier volume looks for fuzz001.zip and fuzz002.zip beside it.
QString scratchFile() {
  static const QString path = [] {
    QDir().mkpath(scratchFolder());
    std::atexit(removeScratch);
    return scratchFolder() + QStringLiteral("/fuzz003.zip");
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FixedDrive drive;
  tovrik::installDrives(&drive);
  const QString path = scratchFile();
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  TZipEngine engine;
  engine.Unattended = true;
  engine.CodePage = size % 2 ? cpOEM : cpAuto;
  uint64_t sum = 0;
  engine.OnNewName = [&](TZipEngine*, int seq, const ZipDirEntry& e) {
    sum += uint64_t(seq) + uint64_t(e.Name.size());
  };
  engine.setZipFileName(path);
  for (const ZipDirEntry& e : engine.DirEntries()) sum += e.Comment.size();
  return sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
