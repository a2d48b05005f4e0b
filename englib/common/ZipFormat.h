// ZIP records: the central directory as read from an archive, and the
// local header, central header and end record as written.
#pragma once

#include "ZipRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace englib {

// The record layouts have one home, shared with the component's reader.
constexpr uint32_t kLocalSig = zipformat::LocalHeaderSig;
constexpr uint32_t kCentralSig = zipformat::CentralHeaderSig;
constexpr uint32_t kEndSig = zipformat::EndRecordSig;
constexpr uint32_t kDescriptorSig = zipformat::DataDescriptorSig;
constexpr size_t kLocalHeaderSize = zipformat::LocalHeaderSize;
constexpr size_t kCentralHeaderSize = zipformat::CentralHeaderSize;
constexpr size_t kEndRecordSize = zipformat::EndRecordSize;

constexpr uint16_t kFlagEncrypted = zipformat::FlagEncrypted;
constexpr uint16_t kFlagDescriptor = zipformat::FlagDataDescriptor;
constexpr uint16_t kFlagUtf8 = zipformat::FlagUtf8;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint8_t kHostUnix = 3;
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

struct CentralEntry {
  uint8_t versionMadeBy = 0;
  uint8_t hostSystem = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosTime = 0; // (date << 16) | time
  uint32_t crc = 0;
  uint64_t compSize = 0;
  uint64_t size = 0;
  uint16_t internalAttr = 0;
  uint32_t externalAttr = 0;
  uint64_t localOffset = 0; // position of the local header in the file
  std::string name;         // UTF-8, by the one name rule; "/" separated
  std::string extra;
  std::string raw;          // the whole central header, for copying unchanged
  int64_t unixMtime = -1;   // from the extended-timestamp extra field
  uint64_t dataStart = 0;   // where the data starts, once the local header was read

  bool encrypted() const { return flags & kFlagEncrypted; }
  bool isDir() const { return !name.empty() && name.back() == '/'; }
  bool hasUnixMode() const { return hostSystem == kHostUnix && (externalAttr >> 16) != 0; }
  uint32_t unixMode() const { return externalAttr >> 16; }
  bool isSymlink() const { return hasUnixMode() && (unixMode() & 0170000) == 0120000; }
  // The byte the encryption header's last byte must equal.
  uint8_t cryptCheckByte() const {
    return (flags & kFlagDescriptor) ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24);
  }
};

struct Archive {
  std::vector<CentralEntry> entries;
  uint64_t fileSize = 0;
  uint64_t cdStart = 0;   // where the central directory actually starts
  uint64_t cdSize = 0;
  uint64_t endPos = 0;    // position of the end record
  int64_t shift = 0;      // actual minus recorded offsets (data appended to a stub)
  uint64_t prefixSize = 0; // bytes in front of the first member (a stub)
  std::string comment;
  bool zip64 = false;     // ZIP64 records or fields: readable, not rewritable here
  std::string nameCodePage; // in: code page of names without the UTF-8 flag; empty: IBM437 rule
};

// Reads the central directory of an open archive.  false with a message
// when the file is not a ZIP archive or its directory is damaged.
bool readArchive(int fd, Archive &out, std::string &error);

// false with a message when two members' data overlap, or a local header
// lies inside another member's data; fills each member's dataStart.
bool checkNoOverlap(int fd, Archive &archive, std::string &error);

// Where a member's data starts, from its local header; false when the
// header is missing or the data would run past the central directory.
bool locateData(int fd, const Archive &archive, const CentralEntry &entry, uint64_t &dataStart,
                std::string &error);

struct NewEntry {
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = kMethodDeflate;
  uint32_t dosTime = 0;
  uint32_t crc = 0;
  uint32_t compSize = 0;
  uint32_t size = 0;
  uint32_t externalAttr = 0;
  int64_t unixMtime = -1;
  std::string name;
};

std::string localHeader(const NewEntry &e);
std::string centralHeader(const NewEntry &e, uint32_t localOffset);
// Re-points a raw central header copied from another archive.
std::string relocatedCentralHeader(const std::string &raw, uint32_t localOffset);
std::string endRecord(uint32_t entries, uint32_t cdSize, uint32_t cdOffset, const std::string &comment);

constexpr uint16_t kVersionMadeBy = (uint16_t(kHostUnix) << 8) | 20;

} // namespace englib
