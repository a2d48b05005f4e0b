// Little-endian reading and writing of the fixed-width fields in ZIP records.
#pragma once

#include <cstdint>
#include <string>

namespace englib {

// Bytes are least significant first, so 0x34 0x12 reads as 0x1234.
inline uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Two 32-bit reads, with the low half taken from the first four bytes.
inline uint64_t get64(const uint8_t *p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

// The uint8_t casts keep only the low byte of each shift.
inline void put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Appends fields to a growing byte string.
class ByteSink {
public:
  // The sink holds only a reference, so the string must outlive it; each call appends to the
  // string's end.
  explicit ByteSink(std::string &out) : out_(out) {}
  void u16(uint16_t v) {
    uint8_t b[2];
    put16(b, v);
    out_.append(reinterpret_cast<char *>(b), 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    out_.append(reinterpret_cast<char *>(b), 4);
  }
  void bytes(const std::string &s) { out_ += s; }

private:
  std::string &out_;
};

} // namespace englib
