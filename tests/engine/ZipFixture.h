#pragma once
// Small ZIP archives written byte by byte for the reader's tests, and the
// test doubles the reader's tests share.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

#include "Drives.h"
#include "ZipDir.h"

namespace fx {

// 2021-06-15 12:30:20
constexpr uint32_t kDosTime = 0x52CF63CAu;

struct Member {
  QByteArray name;
  QByteArray data;
  uint8_t host = 3;  // Unix
  uint8_t madeBy = 30;
  uint16_t flags = 0;
  uint32_t dosDateTime = kDosTime;
  QByteArray extra;    // central header's extra field
  QByteArray comment;  // file comment
};

struct Archive {
  QByteArray bytes;
  int64_t directoryPos = 0;         // first central header
  int64_t endPos = 0;               // end record
  std::vector<int64_t> centralPos;  // each central header
};

// Stored members, central directory and end record. Offsets in the records
// are counted from offsetBase (the size of a stub the archive will follow).
Archive build(const std::vector<Member>& members, const QByteArray& comment = {}, uint32_t offsetBase = 0);
Member member(const QByteArray& name, const QByteArray& data = "data");

void put16(QByteArray& b, int64_t pos, uint16_t v);
void put32(QByteArray& b, int64_t pos, uint32_t v);
uint32_t crc32Of(const QByteArray& b);

// An Info-ZIP Unicode extra field (0x7075 path, 0x6375 comment).
QByteArray unicodeExtra(uint16_t tag, const QByteArray& stored, const QByteArray& utf8);

// Writes bytes to a file in the folder and returns its path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// Drives as a test sets them up: every path on one mount point.
class FakeDrives : public tovrik::Drives {
 public:
  QString mount = QStringLiteral("/");
  tovrik::DriveType type = tovrik::DriveType::Fixed;
  QString label;
  bool readable = true;

  QString mountPointOf(const QString&) override { return mount; }
  tovrik::MountInfo mountInfoOf(const QString&) override {
    return {mount, QStringLiteral("/dev/fake"), QStringLiteral("vfat")};
  }
  tovrik::DriveType driveType(const QString&) override { return type; }
  bool diskSpace(const QString&, int64_t& freeBytes, int64_t& totalBytes) override {
    if (!readable) return false;
    freeBytes = int64_t(1) << 30;
    totalBytes = int64_t(1) << 31;
    return true;
  }
  QString volumeLabel(const QString&) override { return label; }
  QStringList mountPoints() override { return {mount}; }
};

}  // namespace fx
