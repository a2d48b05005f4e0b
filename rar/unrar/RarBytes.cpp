/*
 * Feeds zlib's crc32, whose length is a uInt, at most 2^30 bytes per call so that a buffer of any
 * size_t length is covered.
 */
#include "RarBytes.h"

#include <zlib.h>

namespace unrar {

uint32_t crc32(uint32_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const Bytef*>(data);
  while (n > 0) {
    uInt chunk = n > (1u << 30) ? (1u << 30) : uInt(n);
    crc = uint32_t(::crc32(crc, p, chunk));
    p += chunk;
    n -= chunk;
  }
  return crc;
}

}  // namespace unrar
