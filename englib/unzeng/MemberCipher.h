// The decryption under a member's data: PKWARE's traditional cipher, or
// WinZip AES with its salt and verifier in front of the data and its
// authentication code behind it.
#pragma once

#include "PkCrypt.h"
#include "WinZipAes.h"
#include "ZipFormat.h"

#include <optional>

namespace englib {

struct MemberCipher {
  std::optional<PkCipher> pk;
  std::optional<AesCipher> aes;

  void decrypt(uint8_t* data, size_t len) {
    if (aes) aes->decrypt(data, len);
    else if (pk) pk->decrypt(data, len);
  }
};

// Bytes in front of an encrypted member's data, and behind it.
inline size_t cryptHeaderSize(const CentralEntry& e) {
  return !e.encrypted() ? 0 : e.aes() ? aesHeaderSize(e.aesStrength) : kCryptHeaderSize;
}
constexpr size_t kMaxCryptHeaderSize = kAesMaxHeaderSize > kCryptHeaderSize ? kAesMaxHeaderSize : kCryptHeaderSize;
inline size_t cryptTrailerSize(const CentralEntry& e) { return e.aes() ? kAesMacSize : 0; }

}  // namespace englib
