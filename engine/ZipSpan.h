#pragma once
// State of one multi-volume write or join: the volume being written, the
// joined output, and the list that tells where each member went.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "AtomicFile.h"
#include "Drives.h"

// One member of the set. It is found by where its local header is (volume
// and offset), never by its name: names may repeat or differ only in case.
struct SpanEntryInfo {
  uint32_t volume = 0;          // volume that holds the local header, from 0
  uint64_t position = 0;        // local header's offset within that volume
  uint64_t compressedSize = 0;  // from the central directory (ZIP64 field included)
  uint32_t crc = 0;             // from the central directory (tells a data descriptor's form)
  bool zip64Sizes = false;      // the local header has ZIP64 sizes: a descriptor holds 64-bit sizes
  QByteArray name;
};

struct SpanState {
  // Members by (volume, local header offset) in the source or in the set.
  std::map<std::pair<uint32_t, uint64_t>, SpanEntryInfo> infos;

  // Writing: the open volume (an unnamed file until it is complete).
  std::unique_ptr<AtomicFile> out;
  QString outName;      // name the open volume gets
  QString outFileName;  // target of the set
  int64_t bytesOnVolume = 0;
  int64_t room = 0;
  QDateTime inFileDate;
  bool reportCopyProgress = false;
  tovrik::DriveType outType = tovrik::DriveType::Fixed;
  QString sourcePath;  // canonical path of the archive being split
  // The volumes completed so far: name (file, or disk label) and whether it
  // is a file on a fixed or network drive (removed again after a failure).
  std::vector<std::pair<QString, bool>> written;

  std::vector<char> copyBuffer;  // where the kernel cannot copy between the files
  std::string pending;           // small writes waiting to go out in one block

  // Joining: the archive being written.
  std::unique_ptr<AtomicFile> joined;
  int64_t joinedPos = 0;
};

namespace zipspan {

// What a WriteSpan with this result left, for the user: the number of
// volumes written, or which volumes were removed again and which disks hold
// an incomplete set (TZipEngine::SpanVolumes and SpanVolumesRemoved).
QStringList outcomeTexts(int result, const QStringList& volumes, const QStringList& removed);

// The volume names (SpanNames.cpp).
// "arch.zip", 2 -> "arch002.zip" in the same folder.
QString numberedName(const QString& target, int volume);
// "arch003.zip", 1 -> "arch001.zip": another volume of the same set.
QString siblingVolume(const QString& volumeName, int volume);
// The three characters before the extension as a number, or -1.
int volumeNumberOf(const QString& name);
// "PKBACK# 001" for volume 0.
QString volumeLabelFor(int volume);

// The one place where a central header is pointed at its volume and
// offset: the header's own fields, or the ZIP64 field (0x0001) of its extra
// field where the header's fields hold 0xFFFF / 0xFFFFFFFF. False (nothing
// changed) when a value does not fit where it has to go: the header's
// length would have to change for a new ZIP64 field.
bool relocateCentralHeader(unsigned char* header, std::string& extra, uint32_t disk, uint64_t offset);

// The ZIP64 end record and locator (76 bytes, as they stand in front of the
// end record) pointed at the disk and offset of the directory and of the
// record itself, for a set of lastDisk + 1 volumes.
void relocateZip64Trailer(unsigned char* trailer, uint32_t lastDisk, uint32_t directoryDisk, uint64_t directoryOffset,
                          uint64_t recordOffset);

}  // namespace zipspan
