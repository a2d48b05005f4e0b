#pragma once
// Little-endian fields, RAR 5 variable-length integers and CRC32 over byte
// buffers, shared by the block walker and the volume reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace unrar {

using Bytes = std::vector<uint8_t>;

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le64(const uint8_t* p) { return le32(p) | (uint64_t(le32(p + 4)) << 32); }
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads fields from a header buffer; any read past the end sets bad.
struct Cursor {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool bad = false;
  Cursor(const uint8_t* data, size_t size) : p(data), n(size) {}
  size_t left() const { return at <= n ? n - at : 0; }
  bool need(size_t k) {
    if (bad || k > left()) {
      bad = true;
      return false;
    }
    return true;
  }
  uint8_t u8() { return need(1) ? p[at++] : 0; }
  uint16_t u16() {
    if (!need(2)) return 0;
    at += 2;
    return le16(p + at - 2);
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    at += 4;
    return le32(p + at - 4);
  }
  uint64_t u64() {
    if (!need(8)) return 0;
    at += 8;
    return le64(p + at - 8);
  }
  // RAR 5 vint: 7 bits a byte, low bits first, at most 10 bytes.
  uint64_t vint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (!need(1)) return 0;
      uint8_t b = p[at++];
      if (shift < 64) v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    bad = true;
    return 0;
  }
  const uint8_t* take(size_t k) {
    if (!need(k)) return nullptr;
    at += k;
    return p + at - k;
  }
};

inline void putVint(Bytes& out, uint64_t v) {
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out.push_back(v ? uint8_t(b | 0x80) : b);
  } while (v);
}
inline size_t vintSize(uint64_t v) {
  size_t k = 1;
  while (v >>= 7) ++k;
  return k;
}

uint32_t crc32(uint32_t crc, const void* data, size_t n);

}  // namespace unrar
