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
  uint32_t dosTime = 0;  // (date << 16) | time
  uint32_t crc = 0;
  uint64_t compSize = 0;
  uint64_t size = 0;
  uint16_t internalAttr = 0;
  uint32_t externalAttr = 0;
  uint64_t localOffset = 0;  // position of the local header in the file
  std::string name;          // UTF-8, by the one name rule; "/" separated
  std::string extra;
  std::string raw;         // the whole central header, for copying unchanged
  int64_t unixMtime = -1;  // from the extended-timestamp extra field
  uint64_t dataStart = 0;  // where the data starts, once the local header was read
  // WinZip AES (stored method 99): the key strength (1, 2, 3 for 128, 192,
  // 256 bits) and AE-1 or AE-2; method is then the method under the
  // encryption. 0 for other members.
  uint8_t aesStrength = 0;
  uint16_t aesVersion = 0;

  bool encrypted() const { return flags & kFlagEncrypted; }
  bool aes() const { return encrypted() && aesStrength != 0; }
  // AE-2 stores no CRC: its authentication code alone vouches for the data.
  bool checksCrc() const { return !(aes() && aesVersion == 2); }
  bool isDir() const { return !name.empty() && name.back() == '/'; }
  bool hasUnixMode() const { return hostSystem == kHostUnix && (externalAttr >> 16) != 0; }
  uint32_t unixMode() const { return externalAttr >> 16; }
  bool isSymlink() const { return hasUnixMode() && (unixMode() & 0170000) == 0120000; }
  // The byte the encryption header's last byte must equal.
  uint8_t cryptCheckByte() const { return (flags & kFlagDescriptor) ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24); }
};

struct Archive {
  std::vector<CentralEntry> entries;
  uint64_t fileSize = 0;
  uint64_t cdStart = 0;  // where the central directory actually starts
  uint64_t cdSize = 0;
  uint64_t endPos = 0;      // position of the end record
  int64_t shift = 0;        // actual minus recorded offsets (data appended to a stub)
  uint64_t prefixSize = 0;  // bytes in front of the first member (a stub)
  std::string comment;
  bool zip64 = false;        // ZIP64 records or fields: readable, not rewritable here
  std::string nameCodePage;  // in: code page of names without the UTF-8 flag; empty: IBM437 rule
};

// Reads the central directory of an open archive.  false with a message
// when the file is not a ZIP archive or its directory is damaged.
bool readArchive(int fd, Archive& out, std::string& error);

// false with a message when two members' data overlap, or a local header
// lies inside another member's data; fills each member's dataStart.
bool checkNoOverlap(int fd, Archive& archive, std::string& error);

// Where a member's data starts, from its local header; false when the
// header is missing or the data would run past the central directory.
bool locateData(int fd, const Archive& archive, const CentralEntry& entry, uint64_t& dataStart, std::string& error);

struct NewEntry {
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = kMethodDeflate;
  uint32_t dosTime = 0;
  uint32_t crc = 0;
  uint64_t compSize = 0;
  uint64_t size = 0;
  uint32_t externalAttr = 0;
  int64_t unixMtime = -1;
  std::string name;
  // The local header carries a ZIP64 field for its sizes even if they turn
  // out to fit: a streamed member's header is written before its sizes are
  // known and patched afterwards in place.
  bool zip64Local = false;
  // WinZip AES: strength 1..3 (0: none); method then is the real method,
  // written as 99 with the 0x9901 field.
  uint8_t aesStrength = 0;
  uint16_t aesVersion = 2;
};

// ZIP64 fields are written exactly where a value does not fit: sizes of
// 4 GiB or more, offsets past 4 GiB, more than 65,534 members.
std::string localHeader(const NewEntry& e);
std::string centralHeader(const NewEntry& e, uint64_t localOffset);
// Re-points a raw central header copied from another archive; an offset
// past 4 GiB goes into its ZIP64 field.
std::string relocatedCentralHeader(const std::string& raw, uint64_t localOffset);
// The end record, with the ZIP64 end record and locator in front of it when
// a value does not fit (cdOffset is also where the ZIP64 record goes).
std::string endRecord(uint64_t entries, uint64_t cdSize, uint64_t cdOffset, const std::string& comment);
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kVersionAes = 51;

constexpr uint16_t kVersionMadeBy = (uint16_t(kHostUnix) << 8) | 20;

}  // namespace englib
