// CRC-32 as used by ZIP (the libdeflate implementation, which uses the
// carry-less multiply instructions where the processor has them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace englib {

uint32_t crc32Update(uint32_t crc, const void* data, size_t len);
// One step of the byte-wise table CRC, used by the PKWARE cipher.
uint32_t crc32Byte(uint32_t crc, uint8_t byte);

}  // namespace englib
