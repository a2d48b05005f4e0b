#pragma once
// What writing a set and joining one share, inside the engine: the drive
// kinds, the buffered output, the directory walked header by header and the
// end record pointed at its new volume.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Drives.h"
#include "ZipDirectory.h"

class AtomicFile;

// What a join learns from the set's last volume before it copies anything.
struct SpanJoinPlan {
  QString output;                                         // name of the joined archive
  tovrik::DriveType type = tovrik::DriveType::Removable;  // where the set lies
  zipformat::EndRecord end;                               // the last volume's end record
  zipformat::DirectoryPlace place;                        // where its directory is
  std::optional<zipformat::Zip64End> zip64;
  int64_t endRecordPos = 0;  // on the last volume
  uint64_t entries = 0;      // members in the directory
  int64_t total = 0;         // bytes the copy reports
};

namespace zipspan {

// Copying goes in blocks of this size, in the kernel where it can (else
// through one buffer); the window is serviced and Cancel looked at between
// blocks.
inline constexpr size_t kBlock = 1024 * 1024;

// Data below this size goes through the output buffer; above it the
// kernel copies it.
inline constexpr int64_t kKernelCopyFrom = 64 * 1024;

bool isFixedOrNetwork(tovrik::DriveType t);

// The window gets its turn every 20 ms of copying, not at every block: a
// set of many small members would otherwise spend its time polling.
void processPendingEvents();

// Writes what waits in the output buffer; false on a write error.
bool flushPending(std::string& pending, AtomicFile* file);
// Small writes are collected and go out in large blocks.
bool bufferedWrite(std::string& pending, AtomicFile* file, const char* p, size_t n);

QString canonicalOrAbsolute(const QString& path);
void setFileTime(int fd, const QDateTime& when);

// "PKBACK# 003" -> 3; 0 for any other label.
int labelNumber(const QString& label);
// The name of the joined archive: the extension becomes ".zip".
QString withZipExtension(const QString& name);

// The directory walked header by header; the steps that are no header
// become the engine's errors.
bool nextHeader(zipformat::DirectoryWalk& walk, zipformat::DirectoryEntry& d);
zipformat::WideFields wideOf(const zipformat::DirectoryEntry& d);

// The end record's disk and offset fields take their new values; a field
// the source saturated stays saturated (its ZIP64 value counts), so that a
// set joined again gives the source's bytes.
void relocateEndRecord(zipformat::EndRecord& out, const zipformat::EndRecord& source, uint32_t thisDisk,
                       uint32_t directoryDisk, uint64_t directoryOffset, bool zip64);

}  // namespace zipspan
