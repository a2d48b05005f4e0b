// WinZip AES encryption of member data (AE-1 and AE-2), on libcrypto.
//
// The data of such a member is: a salt (8, 12 or 16 bytes for 128, 192 or
// 256-bit keys), a 2-byte password verification value, the encrypted data,
// and a 10-byte authentication code. PBKDF2-HMAC-SHA1 (1000 rounds) turns
// password and salt into the AES key, the HMAC key and the verifier; the
// data is AES in counter mode with a 128-bit little-endian counter starting
// at 1; the code is the first 10 bytes of HMAC-SHA1 over the encrypted data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace englib {

constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesMacSize = 10;
constexpr size_t kAesMaxHeaderSize = 16 + kAesVerifierSize;

// Strength 1, 2, 3: 128, 192, 256-bit keys.
constexpr size_t aesSaltSize(uint8_t strength) { return 4 + 4 * size_t(strength); }
constexpr size_t aesKeySize(uint8_t strength) { return 8 + 8 * size_t(strength); }
// Salt and verifier in front of the data.
constexpr size_t aesHeaderSize(uint8_t strength) { return aesSaltSize(strength) + kAesVerifierSize; }

class AesCipher {
 public:
  // Derives the keys; strength must be 1, 2 or 3. Throws std::bad_alloc
  // when libcrypto cannot set up its contexts.
  AesCipher(const std::string& password, uint8_t strength, const uint8_t* salt);
  AesCipher(const AesCipher& other);
  AesCipher& operator=(const AesCipher& other);
  AesCipher(AesCipher&&) noexcept;
  AesCipher& operator=(AesCipher&&) noexcept;
  ~AesCipher();

  // The verification value the password gives with this salt.
  const uint8_t* verifier() const;
  // Encryption authenticates the bytes it produces, decryption the bytes
  // it is given: either way the code covers the encrypted data.
  void encrypt(uint8_t* data, size_t len);
  void decrypt(uint8_t* data, size_t len);
  // Feeds encrypted bytes to the authentication only (data that is not
  // decrypted, such as what follows the end of a compressed stream).
  void authenticateOnly(const uint8_t* data, size_t len);
  // The authentication code of everything so far; ends the cipher's use.
  void authCode(uint8_t out[kAesMacSize]);

 private:
  struct State;
  void crypt(uint8_t* data, size_t len);
  std::unique_ptr<State> s_;
};

// A new random salt and its verifier (the header written in front of the
// data), and the cipher for the data; false when the system's random
// source fails.
bool makeAesHeader(const std::string& password, uint8_t strength, uint8_t* header, std::unique_ptr<AesCipher>& out);

}  // namespace englib
