#pragma once
// The one reading of a ZIP directory: which end record counts, where the
// directory is, which bytes make up each central header, and what each
// member is called. The component's reader, the engine libraries and the
// tools that rebuild archives all go through here, so the same bytes always
// give the same members with the same names.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZipRecords.h"

namespace zipformat {

// How far from the end of the file an end record can start: the largest
// comment plus the record itself.
constexpr size_t EndSearchSize = MaxCommentLength + EndRecordSize;

struct EndRecordFound {
  bool found = false;
  uint64_t position = 0;  // file position of the end record
  EndRecord record;
  // Just past the record and its comment; differs from the file size when
  // bytes trail the comment or the comment is cut short.
  int64_t logicalSize = 0;
  bool trailing = false;  // logicalSize differs from the file size
  bool zeroFill = false;  // ...only by zero bytes that fill up a 512-byte block
  // Another end record sits in this one's comment or in the bytes behind it.
  bool ambiguous = false;
  // No sound end record, but a ZIP64 end record and locator whose end record
  // was damaged: record holds saturated fields, so that the ZIP64 values
  // count, and position is where the damaged record starts.
  bool fromLocator = false;
  std::string comment;  // the comment bytes present in the file
};

// Picks the end record from the last n bytes of a file of fileSize bytes
// (n = min(fileSize, EndSearchSize)). Of the records whose comment ends
// exactly at the end of the file the first one counts; when none does
// (trailing bytes), the last record whose comment fits in the file, else
// the last record of all.
EndRecordFound findEndRecord(const unsigned char* tail, size_t n, uint64_t fileSize);

// The ZIP64 end record in the Zip64EndRecordSize + Zip64LocatorSize bytes
// right in front of an end record, when they hold one.
constexpr size_t Zip64TrailerSize = Zip64EndRecordSize + Zip64LocatorSize;
std::optional<Zip64End> zip64EndFrom(const unsigned char* trailer);

// Where the directory is. Sound ZIP64 records (one disk, a directory that
// fits in front of them, an entry count its size can hold) give every
// value, whatever the end record says: its fields may be saturated, or
// damaged. Otherwise the ZIP64 values stand in only for saturated fields.
// All values are bounded so that no position computed from them overflows.
struct DirectoryPlace {
  uint64_t thisDisk = 0;
  uint64_t disk = 0;  // disk where the directory starts
  uint64_t statedEntries = 0;
  uint64_t size = 0;
  uint64_t statedOffset = 0;
};
DirectoryPlace directoryPlace(const EndRecord& end, const std::optional<Zip64End>& zip64, uint64_t endRecordPos);

// The 64-bit values of a header whose fields hold 0xFFFFFFFF (disk: 0xFFFF),
// from its ZIP64 extra field; the values the header gives stay where the
// field is missing or too short.
struct WideFields {
  uint64_t unpacked = 0;
  uint64_t packed = 0;
  uint64_t offset = 0;
  uint32_t disk = 0;
};
WideFields widenedFields(std::string_view extra, uint32_t unpacked, uint32_t packed, uint32_t offset, uint16_t disk);
// The same for a local header (sizes only).
WideFields widenedLocalSizes(std::string_view extra, uint32_t unpacked, uint32_t packed);

// The data of the first extra field with this tag; nothing when absent.
std::optional<std::string_view> extraField(std::string_view extra, uint16_t tag);

// WinZip AES: the 0x9901 field of a member of method 99.
struct AesField {
  uint16_t vendorVersion = 0;  // 1: AE-1 (the CRC is kept), 2: AE-2 (CRC 0)
  uint8_t strength = 0;        // 1, 2, 3: 128, 192, 256-bit keys
  uint16_t method = 0;         // the method of the data under the encryption
};
std::optional<AesField> aesField(std::string_view extra);

// On the disk of the end record the directory ends where the end record (or
// the ZIP64 records in front of it) begins, whatever its stated offset says.
// Nothing when the stated size does not fit in front of it.
std::optional<uint64_t> directoryPosition(uint64_t endRecordPos, uint64_t zip64Bytes, uint64_t size);

// The stated entry count agrees with the entries found; a 16-bit count
// that wrapped past 65,535 without ZIP64 records still agrees.
bool countAgrees(uint64_t stated, uint64_t found, bool fromZip64);

// One central header with the bytes that follow it.
struct DirectoryEntry {
  unsigned char header[CentralHeaderSize];
  CentralHeader fields;
  std::string name, extra, comment;
};

// Walks the directory header by header: the stated size, not the stated
// count, decides how many headers there are.
class DirectoryWalk {
 public:
  // Reads up to n bytes at the walk's position; fewer only where the
  // directory's file (or the last volume) ends.
  using Read = std::function<size_t(void*, size_t)>;
  enum class Step {
    Entry,         // one more header
    End,           // the directory's bytes are used up
    ShortHeader,   // the file ends inside a header
    BadSignature,  // the bytes are no central header
    // The name, extra field or comment is cut short by the end of the file
    // or runs past the directory's stated size.
    ShortName,
    ShortExtra,
    ShortComment,
    Overrun,  // fewer bytes than a header are left of the stated size
  };
  DirectoryWalk(uint64_t size, Read read) : left_(size), read_(std::move(read)) {}
  Step next(DirectoryEntry& entry);
  uint64_t count() const { return count_; }

 private:
  uint64_t left_;
  Read read_;
  uint64_t count_ = 0;
};

// Info-ZIP's Unicode extra fields: 0x7075 for the name, 0x6375 for the
// comment. The UTF-8 text when the field's CRC-32 matches the stored bytes.
std::optional<std::string> unicodeExtraField(std::string_view extra, uint16_t tag, std::string_view stored);

enum class CodePageRule { Auto, None, Oem };

// Whether "\" in a stored name separates folders: only in names from
// DOS and Windows hosts (FAT, HPFS, NTFS, VFAT). Elsewhere, as on Unix, it is
// a character of the name.
bool backslashSeparates(uint8_t hostSystem);

// Whether stored bytes of this host are in the OEM code page.
bool storedInOem(CodePageRule rule, uint8_t hostSystem, uint8_t versionMadeBy);

// The text of a stored name or comment, as valid UTF-8: the UTF-8 flag,
// else the matching Unicode field, else the OEM code page for the hosts that
// use it, else the bytes as UTF-8; a bad sequence becomes U+FFFD.
std::string entryText(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags, uint8_t hostSystem,
                      uint8_t versionMadeBy, CodePageRule rule, const std::string& oemCodePage);

// The text of a stored name or comment read in a chosen code page (an iconv
// name): the UTF-8 flag and the matching Unicode field still win, every other
// text that is not plain ASCII is converted from codePage, whatever its host.
std::string entryTextIn(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags,
                        const std::string& codePage);
// Whether a stored text needs a code page at all: not plain ASCII, no UTF-8
// flag, no matching Unicode field.
bool needsCodePage(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags);

// Bytes of an OEM code page (an iconv name such as "CP437") as UTF-8; bytes
// below 128 stay as they are.
std::string oemToUtf8(std::string_view bytes, const std::string& codePage);
// Valid UTF-8, every byte that starts no valid sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

}  // namespace zipformat
