#pragma once
// ZIP records as the component and the engine libraries read and write them.
// All numbers in the file are little-endian. No Qt: the libraries build on it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zipformat {

constexpr uint32_t LocalHeaderSig = 0x04034B50;
constexpr uint32_t DataDescriptorSig = 0x08074B50;
constexpr uint32_t CentralHeaderSig = 0x02014B50;
constexpr uint32_t EndRecordSig = 0x06054B50;
// Records that precede the end record when the directory outgrows it
// (more than 65,535 entries or sizes past 4 GiB).
constexpr uint32_t Zip64EndRecordSig = 0x06064B50;
constexpr uint32_t Zip64LocatorSig = 0x07064B50;
// The first volume of a multi-volume set starts with these 4 bytes,
// directly followed by the first local header.
constexpr uint32_t SpanMarker = 0x08074B50;

constexpr size_t LocalHeaderSize = 30;
constexpr size_t DataDescriptorSize = 16;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t EndRecordSize = 22;
constexpr size_t Zip64EndRecordSize = 56;
constexpr size_t Zip64LocatorSize = 20;
constexpr size_t MaxCommentLength = 65535;

// General purpose flag bits.
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;
constexpr uint16_t FlagUtf8 = 0x0800;

// Host systems of the version-made-by field that decide name conversion.
constexpr uint8_t HostFat = 0;
constexpr uint8_t HostHpfs = 6;
constexpr uint8_t HostNtfs = 11;

// Info-ZIP extra fields that carry the UTF-8 form of a name or comment.
constexpr uint16_t ExtraUnicodePath = 0x7075;
constexpr uint16_t ExtraUnicodeComment = 0x6375;

inline uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const unsigned char* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }
inline void put16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void put64(unsigned char* p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}

// Appends little-endian fields to a growing byte string.
class ByteSink {
 public:
  explicit ByteSink(std::string& out) : out_(out) {}
  void u16(uint16_t v) { append<2>(v); }
  void u32(uint32_t v) { append<4>(v); }
  void u64(uint64_t v) { append<8>(v); }
  void bytes(const std::string& s) { out_ += s; }

 private:
  template <int N>
  void append(uint64_t v) {
    for (int i = 0; i < N; ++i) out_.push_back(char(uint8_t(v >> (8 * i))));
  }
  std::string& out_;
};

// The ZIP64 extended-information extra field: 64-bit values for the central
// or local header fields that hold 0xFFFFFFFF (0xFFFF for the disk).
constexpr uint16_t ExtraZip64 = 0x0001;
constexpr uint32_t Saturated32 = 0xFFFFFFFF;
constexpr uint16_t Saturated16 = 0xFFFF;
// WinZip AES: method 99, the real method and the key strength in this field.
constexpr uint16_t MethodAes = 99;
constexpr uint16_t ExtraAes = 0x9901;

struct LocalHeader {
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;  // time low, date high
  uint32_t crc = 0;
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;

  static LocalHeader decode(const unsigned char* p) {
    LocalHeader h;
    h.versionNeeded = get16(p + 4);
    h.flags = get16(p + 6);
    h.method = get16(p + 8);
    h.dosDateTime = get32(p + 10);
    h.crc = get32(p + 14);
    h.packedSize = get32(p + 18);
    h.unpackedSize = get32(p + 22);
    h.nameLength = get16(p + 26);
    h.extraLength = get16(p + 28);
    return h;
  }
  void encode(unsigned char* p) const {
    put32(p, LocalHeaderSig);
    put16(p + 4, versionNeeded);
    put16(p + 6, flags);
    put16(p + 8, method);
    put32(p + 10, dosDateTime);
    put32(p + 14, crc);
    put32(p + 18, packedSize);
    put32(p + 22, unpackedSize);
    put16(p + 26, nameLength);
    put16(p + 28, extraLength);
  }
};

struct DataDescriptor {
  uint32_t crc = 0;
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;

  static DataDescriptor decode(const unsigned char* p) { return {get32(p + 4), get32(p + 8), get32(p + 12)}; }
  void encode(unsigned char* p) const {
    put32(p, DataDescriptorSig);
    put32(p + 4, crc);
    put32(p + 8, packedSize);
    put32(p + 12, unpackedSize);
  }
};

struct CentralHeader {
  uint8_t versionMadeBy = 20;
  uint8_t hostSystem = 0;
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;
  uint32_t crc = 0;
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint16_t diskStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;

  static CentralHeader decode(const unsigned char* p) {
    CentralHeader h;
    h.versionMadeBy = p[4];
    h.hostSystem = p[5];
    h.versionNeeded = get16(p + 6);
    h.flags = get16(p + 8);
    h.method = get16(p + 10);
    h.dosDateTime = get32(p + 12);
    h.crc = get32(p + 16);
    h.packedSize = get32(p + 20);
    h.unpackedSize = get32(p + 24);
    h.nameLength = get16(p + 28);
    h.extraLength = get16(p + 30);
    h.commentLength = get16(p + 32);
    h.diskStart = get16(p + 34);
    h.internalAttributes = get16(p + 36);
    h.externalAttributes = get32(p + 38);
    h.localHeaderOffset = get32(p + 42);
    return h;
  }
  void encode(unsigned char* p) const {
    put32(p, CentralHeaderSig);
    p[4] = versionMadeBy;
    p[5] = hostSystem;
    put16(p + 6, versionNeeded);
    put16(p + 8, flags);
    put16(p + 10, method);
    put32(p + 12, dosDateTime);
    put32(p + 16, crc);
    put32(p + 20, packedSize);
    put32(p + 24, unpackedSize);
    put16(p + 28, nameLength);
    put16(p + 30, extraLength);
    put16(p + 32, commentLength);
    put16(p + 34, diskStart);
    put16(p + 36, internalAttributes);
    put32(p + 38, externalAttributes);
    put32(p + 42, localHeaderOffset);
  }
};

struct EndRecord {
  uint16_t thisDisk = 0;
  uint16_t directoryDisk = 0;  // disk where the central directory starts
  uint16_t entriesOnDisk = 0;
  uint16_t totalEntries = 0;
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;  // from the start of the volume where it starts
  uint16_t commentLength = 0;

  static EndRecord decode(const unsigned char* p) {
    EndRecord r;
    r.thisDisk = get16(p + 4);
    r.directoryDisk = get16(p + 6);
    r.entriesOnDisk = get16(p + 8);
    r.totalEntries = get16(p + 10);
    r.directorySize = get32(p + 12);
    r.directoryOffset = get32(p + 16);
    r.commentLength = get16(p + 20);
    return r;
  }
  void encode(unsigned char* p) const {
    put32(p, EndRecordSig);
    put16(p + 4, thisDisk);
    put16(p + 6, directoryDisk);
    put16(p + 8, entriesOnDisk);
    put16(p + 10, totalEntries);
    put32(p + 12, directorySize);
    put32(p + 16, directoryOffset);
    put16(p + 20, commentLength);
  }
};

// The fields of a ZIP64 end record that stand in for saturated (0xFFFF,
// 0xFFFFFFFF) fields of the end record.
struct Zip64End {
  uint64_t recordSize = 0;  // bytes after the first 12; at least 44
  uint32_t thisDisk = 0;
  uint32_t directoryDisk = 0;
  uint64_t totalEntries = 0;
  uint64_t directorySize = 0;
  uint64_t directoryOffset = 0;

  static Zip64End decode(const unsigned char* p) {
    Zip64End r;
    r.recordSize = get64(p + 4);
    r.thisDisk = get32(p + 16);
    r.directoryDisk = get32(p + 20);
    r.totalEntries = get64(p + 32);
    r.directorySize = get64(p + 40);
    r.directoryOffset = get64(p + 48);
    return r;
  }
};

}  // namespace zipformat
