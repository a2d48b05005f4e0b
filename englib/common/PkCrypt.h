// Traditional PKWARE encryption (the "ZipCrypto" stream cipher).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace englib {

constexpr size_t kCryptHeaderSize = 12;

class PkCipher {
 public:
  explicit PkCipher(const std::string& password);
  void encrypt(uint8_t* data, size_t len);
  void decrypt(uint8_t* data, size_t len);

 private:
  uint8_t streamByte() const;
  void update(uint8_t plain);
  uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// Builds the 12-byte encryption header whose last byte is checkByte, and
// encrypts it with the cipher (which then goes on with the member's data);
// false when the system's random source fails.
bool makeCryptHeader(PkCipher& cipher, uint8_t checkByte, uint8_t header[kCryptHeaderSize]);

// Decrypts a header copy with a fresh cipher for password; true when its
// last byte equals checkByte.  On success the cipher is left ready for the data.
bool checkCryptHeader(PkCipher& cipher, const uint8_t header[kCryptHeaderSize], uint8_t checkByte);

}  // namespace englib
