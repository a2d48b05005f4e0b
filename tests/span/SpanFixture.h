#pragma once
// Shared pieces of the multi-volume tests: archives made by zip, 7zz and
// byte by byte, a removable drive made of folders, prompts that change the
// disk when asked to, and the checks a written set must pass.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <vector>

#include "Drives.h"
#include "Prompts.h"
#include "TestFiles.h"
#include "ZipEngine.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (const QString& s : l) *os << '"' << s.toStdString() << "\" ";
  *os << '}';
}

namespace span {

using namespace testfiles;

// Runs a program; returns its exit code (-1 when it did not start).
int run(const QString& program, const QStringList& args, const QString& cwd = {}, QByteArray* output = nullptr);
bool haveTool(const QString& program);

// One member of an archive written byte by byte (stored).
struct RawMember {
  QByteArray name;
  QByteArray data;
  int descriptor = 0;  // 0 none, 12 without signature, 16 with
  QByteArray comment;
  QByteArray extra;
};
QByteArray rawArchive(const std::vector<RawMember>& members, const QByteArray& comment = {});
// A source archive of `count` stored members of about 3 KB with a comment,
// written to path: what the prompt and removable-disk cases split.
void writeSmallSource(const QString& path, int count);
// Keeps the engine's messages in `into`, all but its copy progress.
void keepMessages(TZipEngine& engine, QStringList& into);

// The volume files of a set on a fixed drive: target "a/x.zip" -> a/x001.zip, ...
QStringList volumesOf(const QString& target);

// What a set says about itself, checked against its volume files: every
// central header points at a whole local header in its volume.
struct SetShape {
  int volumes = 0;
  bool endRecordAlone = false;  // the last volume holds the end record (and comment) only
  bool directoryAcrossVolumes = false;
  bool memberAcrossVolumes = false;  // some member's data goes on over a volume boundary
  bool memberOverSeveral = false;    // some member's data spans three volumes or more
};
SetShape checkSet(const QStringList& volumes, const QByteArray& archiveComment);

// A removable drive: root is a symbolic link to the folder of the disk in
// the drive; inserting another disk points it elsewhere.
class DiskDrives : public tovrik::Drives {
 public:
  struct Disk {
    QString label;
    int64_t freeBytes = int64_t(1) << 30;
  };
  DiskDrives(const QString& base, int diskCount);

  QString root;  // without the trailing "/"
  std::vector<Disk> disks;
  int current = 0;
  tovrik::DriveType type = tovrik::DriveType::Removable;
  bool service = true;
  bool labelWorks = true;
  bool formatWorks = true;
  QStringList events;  // "label X", "format X", "unmount", "insert N"

  void insert(int disk);
  QString diskFolder(int disk) const;

  // Paths under root, or in a disk's folder, are on the drive; the rest
  // is on a fixed drive at "/".
  bool onDrive(const QString& path) const;
  // With perDiskRoots each disk is mounted at its own folder (as a desktop
  // mounts a disk under its label) instead of at root.
  bool perDiskRoots = false;
  QString mountPointOf(const QString& path) override;
  QString currentDiskRoot(const QString& r) override { return perDiskRoots ? diskFolder(current) + u'/' : r; }
  tovrik::MountInfo mountInfoOf(const QString& path) override {
    return {mountPointOf(path), QStringLiteral("/dev/fake"), QStringLiteral("vfat")};
  }
  tovrik::DriveType driveType(const QString& path) override { return onDrive(path) ? type : tovrik::DriveType::Fixed; }
  bool diskSpace(const QString&, int64_t& freeBytes, int64_t& totalBytes) override;
  QString volumeLabel(const QString&) override { return disks[size_t(current)].label; }
  QStringList mountPoints() override { return {root + u'/'}; }
  bool removableService() override { return service; }
  bool setVolumeLabel(const QString& r, const QString& label) override;
  bool formatVolume(const QString& r, const QString& label, QString* error) override;
  bool unmount(const QString&) override {
    events << QStringLiteral("unmount");
    return true;
  }

 private:
  QString base_;
};

// Scripted prompts that run a hook before answering, so that a test can
// change the disk in the drive when the engine asks for one.
class DiskPrompts : public tovrik::ScriptedPrompts {
 public:
  std::function<void(const QString& text)> before;
  int message(tovrik::PromptKind kind, const QString& caption, const QString& text, int buttons,
              int defaultButton) override {
    if (before) before(text);
    return ScriptedPrompts::message(kind, caption, text, buttons, defaultButton);
  }
};

}  // namespace span
