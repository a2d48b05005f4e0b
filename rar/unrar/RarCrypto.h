#pragma once
// Key derivation, ciphers and keyed checksums of encrypted RAR archives, on
// OpenSSL's libcrypto. No state beyond what a caller holds; thread-safe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace unrar::crypto {

// RAR 2.9/4 (format 1.5 headers): AES-128-CBC. Key and IV come from the
// password (UTF-8 here, hashed as UTF-16LE) and an 8-byte salt through the
// format's 0x40000-round SHA-1 derivation, including its in-place quirk for
// long passwords.
struct Rar3Key {
  std::array<uint8_t, 16> key;
  std::array<uint8_t, 16> iv;
};
Rar3Key deriveRar3(const std::string& passwordUtf8, const uint8_t salt[8]);

// RAR 5: AES-256-CBC. PBKDF2-HMAC-SHA256 of the UTF-8 password over the
// 16-byte salt with 2^log2Count rounds gives the key; 16 and 32 further rounds
// of the same chain give the checksum key and the password check value.
struct Rar5Keys {
  std::array<uint8_t, 32> key;
  std::array<uint8_t, 32> hashKey;  // keys the checksums when the archive asks for it
  std::array<uint8_t, 8> pswCheck;  // folded to 8 bytes
};
// log2Count above 24 is refused by the format (returns false).
bool deriveRar5(const std::string& passwordUtf8, const uint8_t salt[16], unsigned log2Count, Rar5Keys& out);

// The 12 stored check bytes: 8 bytes of check value and the first 4 bytes of
// its SHA-256. validCheckRecord tells whether the record is intact (a damaged
// one cannot judge a password); matchesCheck whether the password fits.
bool validCheckRecord(const uint8_t stored[12]);
bool matchesCheck(const Rar5Keys& keys, const uint8_t stored[12]);

// The keyed forms of a member's checksums, as stored when the encryption
// record asks for them: the CRC32 and the 32-byte BLAKE2sp digest.
uint32_t macCrc32(const Rar5Keys& keys, uint32_t crc);
std::array<uint8_t, 32> macBlake2(const Rar5Keys& keys, const uint8_t digest[32]);

// Streaming CBC decryption (no padding handling: input in whole 16-byte
// blocks, the caller knows where the plain data ends).
class CbcDecryptor {
 public:
  // keyBytes 16 (AES-128) or 32 (AES-256).
  CbcDecryptor(const uint8_t* key, size_t keyBytes, const uint8_t iv[16]);
  ~CbcDecryptor();
  CbcDecryptor(const CbcDecryptor&) = delete;
  CbcDecryptor& operator=(const CbcDecryptor&) = delete;
  // Decrypts n bytes (a multiple of 16) from in to out; in == out is allowed.
  void decrypt(const uint8_t* in, uint8_t* out, size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The encrypting side, for tests that write encrypted archives.
class CbcEncryptor {
 public:
  CbcEncryptor(const uint8_t* key, size_t keyBytes, const uint8_t iv[16]);
  ~CbcEncryptor();
  CbcEncryptor(const CbcEncryptor&) = delete;
  CbcEncryptor& operator=(const CbcEncryptor&) = delete;
  void encrypt(const uint8_t* in, uint8_t* out, size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Plain CRC32 (the ZIP/RAR polynomial), for checking members whose stored
// CRC is keyed.
uint32_t crc32(uint32_t crc, const void* data, size_t n);

}  // namespace unrar::crypto
