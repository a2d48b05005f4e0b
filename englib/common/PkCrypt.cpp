#include "PkCrypt.h"

#include "Crc32.h"

#include <cstring>
#include <cerrno>
#include <sys/random.h>

namespace englib {

PkCipher::PkCipher(const std::string& password) {
  for (unsigned char c : password) update(c);
}

uint8_t PkCipher::streamByte() const {
  // Unsigned 32-bit: the product of two 16-bit values overflows an int.
  uint32_t t = (k2_ | 2) & 0xFFFF;
  return uint8_t((t * (t ^ 1)) >> 8);
}

void PkCipher::update(uint8_t plain) {
  k0_ = crc32Byte(k0_, plain);
  k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
  k2_ = crc32Byte(k2_, uint8_t(k1_ >> 24));
}

void PkCipher::encrypt(uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t plain = data[i];
    data[i] = plain ^ streamByte();
    update(plain);
  }
}

void PkCipher::decrypt(uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t plain = data[i] ^ streamByte();
    data[i] = plain;
    update(plain);
  }
}

bool makeCryptHeader(PkCipher& cipher, uint8_t checkByte, uint8_t header[kCryptHeaderSize]) {
  // The random bytes come from the system's random source: a generator
  // seeded with 32 bits would make the header guessable.
  size_t got = 0;
  while (got + 1 < kCryptHeaderSize) {
    ssize_t n = ::getrandom(header + got, kCryptHeaderSize - 1 - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += size_t(n);
  }
  header[kCryptHeaderSize - 1] = checkByte;
  cipher.encrypt(header, kCryptHeaderSize);
  return true;
}

bool checkCryptHeader(PkCipher& cipher, const uint8_t header[kCryptHeaderSize], uint8_t checkByte) {
  uint8_t copy[kCryptHeaderSize];
  std::memcpy(copy, header, kCryptHeaderSize);
  cipher.decrypt(copy, kCryptHeaderSize);
  return copy[kCryptHeaderSize - 1] == checkByte;
}

}  // namespace englib
