/*
 * Computes the ZIP CRC-32 over whole buffers through libdeflate, and one byte at a time, for the
 * PKWARE cipher, through a 256-entry table built at static initialization.
 */
#include "Crc32.h"

#include <array>
#include <libdeflate.h>

namespace englib {

namespace {
std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
const std::array<uint32_t, 256> kTable = makeTable();
}  // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t len) { return libdeflate_crc32(crc, data, len); }

uint32_t crc32Byte(uint32_t crc, uint8_t byte) { return kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

}  // namespace englib
