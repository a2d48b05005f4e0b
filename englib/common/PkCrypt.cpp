#include "PkCrypt.h"

#include "Crc32.h"

#include <cstring>
#include <random>

namespace englib {

PkCipher::PkCipher(const std::string &password) {
  for (unsigned char c : password) update(c);
}

uint8_t PkCipher::streamByte() const {
  uint16_t t = uint16_t(k2_ | 2);
  return uint8_t((t * (t ^ 1)) >> 8);
}

void PkCipher::update(uint8_t plain) {
  k0_ = crc32Byte(k0_, plain);
  k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
  k2_ = crc32Byte(k2_, uint8_t(k1_ >> 24));
}

void PkCipher::encrypt(uint8_t *data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t plain = data[i];
    data[i] = plain ^ streamByte();
    update(plain);
  }
}

void PkCipher::decrypt(uint8_t *data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t plain = data[i] ^ streamByte();
    data[i] = plain;
    update(plain);
  }
}

void makeCryptHeader(PkCipher &cipher, uint8_t checkByte, uint8_t header[kCryptHeaderSize]) {
  thread_local std::mt19937 gen{std::random_device{}()};
  for (size_t i = 0; i + 1 < kCryptHeaderSize; ++i) header[i] = uint8_t(gen());
  header[kCryptHeaderSize - 1] = checkByte;
  cipher.encrypt(header, kCryptHeaderSize);
}

bool checkCryptHeader(PkCipher &cipher, const uint8_t header[kCryptHeaderSize], uint8_t checkByte) {
  uint8_t copy[kCryptHeaderSize];
  std::memcpy(copy, header, kCryptHeaderSize);
  cipher.decrypt(copy, kCryptHeaderSize);
  return copy[kCryptHeaderSize - 1] == checkByte;
}

} // namespace englib
