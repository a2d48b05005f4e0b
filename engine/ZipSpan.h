#pragma once
// State of one multi-volume write or join: the volume being written, the
// joined output, and the list that tells where each member went.
#include <QDateTime>
#include <QString>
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
  uint16_t volume = 0;        // volume that holds the local header, from 0
  uint32_t position = 0;      // local header's offset within that volume
  uint32_t compressedSize = 0;  // from the central directory
  uint32_t crc = 0;             // from the central directory (tells a data descriptor's form)
  QByteArray name;
};

struct SpanState {
  // Members by (volume, local header offset) in the source or in the set.
  std::map<std::pair<uint32_t, uint64_t>, SpanEntryInfo> infos;

  // Writing: the open volume (an unnamed file until it is complete).
  std::unique_ptr<AtomicFile> out;
  QString outName;          // name the open volume gets
  QString outFileName;      // target of the set
  int64_t bytesOnVolume = 0;
  int64_t room = 0;
  QDateTime inFileDate;
  bool reportCopyProgress = false;
  tovrik::DriveType outType = tovrik::DriveType::Fixed;
  QString sourcePath;       // canonical path of the archive being split

  std::vector<char> copyBuffer;
  std::string pending;  // small writes waiting to go out in one block  // where the kernel cannot copy between the files

  // Joining: the archive being written.
  std::unique_ptr<AtomicFile> joined;
  int64_t joinedPos = 0;
};

namespace zipspan {

// "arch.zip", 2 -> "arch002.zip" in the same folder.
QString numberedName(const QString& target, int volume);
// "arch003.zip", 1 -> "arch001.zip": another volume of the same set.
QString siblingVolume(const QString& volumeName, int volume);
// The three characters before the extension as a number, or -1.
int volumeNumberOf(const QString& name);
// "PKBACK# 001" for volume 0.
QString volumeLabelFor(int volume);

// The one place where a central header and an end record are pointed at
// their volume and offset.
void relocateCentralHeader(unsigned char* header, uint16_t disk, uint32_t offset);

}  // namespace zipspan
