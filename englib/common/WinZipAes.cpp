/*
 * Implements the WinZip AES member cipher on libcrypto: the constructor derives the AES key, HMAC
 * key and verifier with PBKDF2, State holds the libcrypto contexts and a buffer of keystream, and
 * crypt XORs data with that keystream. encrypt and decrypt both call crypt and feed the encrypted
 * side of the data to the HMAC, in opposite order; authCode ends the HMAC. makeAesHeader draws the
 * salt and builds the cipher a writer uses.
 */
#include "WinZipAes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/random.h>

namespace englib {

namespace {
constexpr int kRounds = 1000;
constexpr size_t kBlock = 16;
// Keystream made ahead, in one call to the block cipher.
constexpr size_t kStreamBlocks = 256;

// ECB with padding off encrypts the counter blocks to build the counter-mode keystream; a length
// other than 16 or 24 gets AES-256.
const EVP_CIPHER* ecbFor(size_t keyLen) {
  return keyLen == 16 ? EVP_aes_128_ecb() : keyLen == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}
}  // namespace

struct AesCipher::State {
  size_t keyLen = 0;
  uint8_t verifier[kAesVerifierSize] = {};
  EVP_CIPHER_CTX* aes = nullptr;
  EVP_MAC* macAlgo = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  uint8_t counter[kBlock] = {};
  uint8_t stream[kStreamBlocks * kBlock] = {};
  // Starting full makes the first crypt call refill before any keystream is used.
  size_t used = sizeof stream;  // keystream bytes already used

  ~State() {
    EVP_CIPHER_CTX_free(aes);
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(macAlgo);
    OPENSSL_cleanse(stream, sizeof stream);
  }
  State() = default;
  // A copy gets its own libcrypto contexts and goes on from the same keystream position and HMAC
  // state as the original, without touching it.
  State(const State& o) : keyLen(o.keyLen), used(o.used) {
    std::memcpy(verifier, o.verifier, sizeof verifier);
    std::memcpy(counter, o.counter, sizeof counter);
    std::memcpy(stream, o.stream, sizeof stream);
    aes = EVP_CIPHER_CTX_new();
    if (o.macAlgo && EVP_MAC_up_ref(o.macAlgo)) macAlgo = o.macAlgo;
    mac = o.mac ? EVP_MAC_CTX_dup(o.mac) : nullptr;
    if (!aes || !mac || !macAlgo || !EVP_CIPHER_CTX_copy(aes, o.aes)) throw std::bad_alloc();
  }

  void refill() {
    uint8_t counters[sizeof stream];
    for (size_t b = 0; b < kStreamBlocks; ++b) {
      // Little-endian increment with carry: byte 0 goes up and each byte that wraps to 0 carries
      // into the next, so from all zero the first counter is 1; each refill makes 4096 keystream
      // bytes.
      for (size_t i = 0; i < kBlock && ++counter[i] == 0; ++i) {
      }
      std::memcpy(counters + b * kBlock, counter, kBlock);
    }
    int outLen = 0;
    if (!EVP_EncryptUpdate(aes, stream, &outLen, counters, int(sizeof counters)) || outLen != int(sizeof stream))
      throw std::bad_alloc();
    used = 0;
  }
};

AesCipher::AesCipher(const std::string& password, uint8_t strength, const uint8_t* salt) : s_(new State) {
  State& s = *s_;
  s.keyLen = aesKeySize(strength);
  uint8_t derived[2 * 32 + kAesVerifierSize];
  // Strength 1 gives 16-byte keys and 34 bytes: AES key at 0, HMAC key at 16, verifier at 32.
  const size_t derivedLen = 2 * s.keyLen + kAesVerifierSize;
  if (!PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()), salt, int(aesSaltSize(strength)), kRounds,
                              int(derivedLen), derived))
    throw std::bad_alloc();
  std::memcpy(s.verifier, derived + 2 * s.keyLen, kAesVerifierSize);
  s.aes = EVP_CIPHER_CTX_new();
  s.macAlgo = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  s.mac = s.macAlgo ? EVP_MAC_CTX_new(s.macAlgo) : nullptr;
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  const bool ok = s.aes && s.mac && EVP_EncryptInit_ex(s.aes, ecbFor(s.keyLen), nullptr, derived, nullptr) &&
                  EVP_CIPHER_CTX_set_padding(s.aes, 0) && EVP_MAC_init(s.mac, derived + s.keyLen, s.keyLen, params);
  // The key material is wiped before any throw.
  OPENSSL_cleanse(derived, sizeof derived);
  if (!ok) throw std::bad_alloc();
}

AesCipher::AesCipher(const AesCipher& other) : s_(new State(*other.s_)) {}
AesCipher& AesCipher::operator=(const AesCipher& other) {
  if (this != &other) s_.reset(new State(*other.s_));
  return *this;
}
AesCipher::AesCipher(AesCipher&&) noexcept = default;
AesCipher& AesCipher::operator=(AesCipher&&) noexcept = default;
AesCipher::~AesCipher() = default;

const uint8_t* AesCipher::verifier() const { return s_->verifier; }

void AesCipher::crypt(uint8_t* data, size_t len) {
  State& s = *s_;
  while (len > 0) {
    if (s.used == sizeof s.stream) s.refill();
    const size_t n = std::min(len, sizeof s.stream - s.used);
    const uint8_t* k = s.stream + s.used;
    for (size_t i = 0; i < n; ++i) data[i] ^= k[i];
    s.used += n;
    data += n;
    len -= n;
  }
}

void AesCipher::encrypt(uint8_t* data, size_t len) {
  crypt(data, len);
  authenticateOnly(data, len);
}

void AesCipher::decrypt(uint8_t* data, size_t len) {
  // The HMAC must see the data while it is still encrypted, so it runs before crypt.
  authenticateOnly(data, len);
  crypt(data, len);
}

void AesCipher::authenticateOnly(const uint8_t* data, size_t len) {
  if (len && !EVP_MAC_update(s_->mac, data, len)) throw std::bad_alloc();
}

void AesCipher::authCode(uint8_t out[kAesMacSize]) {
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t n = 0;
  // HMAC-SHA1 gives 20 bytes; only the first 10 form the code.
  if (!EVP_MAC_final(s_->mac, full, &n, sizeof full) || n < kAesMacSize) throw std::bad_alloc();
  std::memcpy(out, full, kAesMacSize);
}

bool makeAesHeader(const std::string& password, uint8_t strength, uint8_t* header, std::unique_ptr<AesCipher>& out) {
  const size_t saltLen = aesSaltSize(strength);
  size_t got = 0;
  while (got < saltLen) {
    ssize_t n = ::getrandom(header + got, saltLen - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += size_t(n);
  }
  out = std::make_unique<AesCipher>(password, strength, header);
  // For strength 3 the salt fills header bytes 0 to 15 and the verifier 16 and 17, the 18 bytes of
  // kAesMaxHeaderSize.
  std::memcpy(header + saltLen, out->verifier(), kAesVerifierSize);
  return true;
}

}  // namespace englib
