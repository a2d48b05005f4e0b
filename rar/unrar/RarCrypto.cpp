#include "RarCrypto.h"

// The RAR 5 key derivation runs up to 2^24 HMAC rounds; it keys SHA-256
// contexts once and copies them per round, which needs the plain SHA256_*
// context functions that OpenSSL 3 marks deprecated (they are still there).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace unrar::crypto {

namespace {

// ---------------------------------------------------------------------------
// SHA-1 of the RAR 2.9/4 key derivation. It is plain SHA-1 except for one
// behaviour the format depends on: when an update hashes whole 64-byte blocks
// straight from the caller's buffer, each such block is overwritten afterwards
// with the last 16 words of its message schedule (W[64..79], little-endian).
// The derivation feeds the same buffer again in every round, so from the
// second round on it hashes those altered bytes. OpenSSL does not expose the
// schedule, hence this block function of our own.

uint32_t rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

uint32_t loadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void storeLe32(uint32_t v, uint8_t* p) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Hashes one block into state; w receives W[64..79] (w[k] = W[64 + k]).
void sha1Block(uint32_t state[5], const uint8_t block[64], uint32_t w[16]) {
  for (int t = 0; t < 16; ++t) w[t] = loadBe32(block + 4 * t);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t wt;
    if (t < 16) {
      wt = w[t];
    } else {
      wt = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
      w[t & 15] = wt;
    }
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t tmp = rotl(a, 5) + f + e + k + wt;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = tmp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

struct Sha1 {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint64_t count = 0;  // bytes hashed so far
  uint8_t buffer[64] = {};

  // rarQuirk: overwrite the blocks taken directly from data (see above).
  void update(uint8_t* data, size_t len, bool rarQuirk) {
    size_t pending = size_t(count & 63);
    count += len;
    size_t i = 0;
    if (pending + len >= 64) {
      i = 64 - pending;
      std::memcpy(buffer + pending, data, i);
      uint32_t w[16];
      sha1Block(state, buffer, w);
      for (; i + 64 <= len; i += 64) {
        sha1Block(state, data + i, w);
        if (rarQuirk)
          for (int k = 0; k < 16; ++k) storeLe32(w[k], data + i + 4 * k);
      }
      pending = 0;
    }
    if (len > i) std::memcpy(buffer + pending, data + i, len - i);
  }

  // Standard padding; leaves *this untouched so the caller may go on.
  std::array<uint32_t, 5> finish() const {
    Sha1 c = *this;
    uint8_t pad[72] = {0x80};
    size_t pending = size_t(count & 63);
    size_t padLen = pending < 56 ? 56 - pending : 120 - pending;
    uint64_t bits = count * 8;
    for (int b = 0; b < 8; ++b) pad[padLen + b] = uint8_t(bits >> (56 - 8 * b));
    c.update(pad, padLen + 8, false);
    return {c.state[0], c.state[1], c.state[2], c.state[3], c.state[4]};
  }
};

// UTF-8 to UTF-16LE bytes (characters outside the BMP as surrogate pairs).
// Malformed sequences are taken byte by byte, so no password is refused.
std::vector<uint8_t> utf16le(const std::string& s) {
  std::vector<uint8_t> out;
  auto put = [&out](uint32_t u) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  };
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = uint8_t(s[i]);
    uint32_t cp = c;
    size_t n = 0;
    if (c >= 0xF0 && c < 0xF8) {
      cp = c & 0x07;
      n = 3;
    } else if (c >= 0xE0 && c < 0xF0) {
      cp = c & 0x0F;
      n = 2;
    } else if (c >= 0xC0 && c < 0xE0) {
      cp = c & 0x1F;
      n = 1;
    }
    bool ok = i + n < s.size() || n == 0;
    for (size_t k = 1; ok && k <= n; ++k) {
      uint8_t cc = uint8_t(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF) {
      cp = c;
      n = 0;
    }
    i += n + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

using Digest256 = std::array<uint8_t, 32>;

// HMAC-SHA256 with the key's inner and outer pad blocks hashed once.
class KeyedSha256 {
 public:
  KeyedSha256(const uint8_t* key, size_t keyLen) {
    uint8_t k[64] = {};
    if (keyLen > 64) SHA256(key, keyLen, k);
    else if (keyLen) std::memcpy(k, key, keyLen);
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
    SHA256_Init(&inner_);
    SHA256_Update(&inner_, pad, 64);
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
    SHA256_Init(&outer_);
    SHA256_Update(&outer_, pad, 64);
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(pad, sizeof pad);
  }
  ~KeyedSha256() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  KeyedSha256(const KeyedSha256&) = delete;
  KeyedSha256& operator=(const KeyedSha256&) = delete;

  // out may be the same buffer as data.
  void mac(const uint8_t* data, size_t n, uint8_t out[32]) const {
    SHA256_CTX c = inner_;
    uint8_t innerHash[32];
    SHA256_Update(&c, data, n);
    SHA256_Final(innerHash, &c);
    c = outer_;
    SHA256_Update(&c, innerHash, 32);
    SHA256_Final(out, &c);
  }

 private:
  SHA256_CTX inner_, outer_;
};

Digest256 hmacSha256(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n) {
  Digest256 out{};
  unsigned len = 0;
  if (!HMAC(EVP_sha256(), key, int(keyLen), data, n, out.data(), &len) || len != out.size())
    throw std::runtime_error("HMAC-SHA256 failed");
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

Rar3Key deriveRar3(const std::string& passwordUtf8, const uint8_t salt[8]) {
  constexpr uint32_t kRounds = 0x40000;
  std::vector<uint8_t> raw = utf16le(passwordUtf8);
  raw.insert(raw.end(), salt, salt + 8);

  Rar3Key out{};
  Sha1 ctx;
  for (uint32_t i = 0; i < kRounds; ++i) {
    ctx.update(raw.data(), raw.size(), true);
    uint8_t num[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    ctx.update(num, 3, false);
    if (i % (kRounds / 16) == 0) out.iv[i / (kRounds / 16)] = uint8_t(ctx.finish()[4]);
  }
  auto digest = ctx.finish();
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) out.key[4 * w + b] = uint8_t(digest[w] >> (8 * b));
  OPENSSL_cleanse(raw.data(), raw.size());
  return out;
}

bool deriveRar5(const std::string& passwordUtf8, const uint8_t salt[16], unsigned log2Count, Rar5Keys& out) {
  if (log2Count > 24) return false;
  const auto* pw = reinterpret_cast<const uint8_t*>(passwordUtf8.data());
  const size_t pwLen = passwordUtf8.size();

  uint8_t first[20];
  std::memcpy(first, salt, 16);
  first[16] = 0;
  first[17] = 0;
  first[18] = 0;
  first[19] = 1;
  const KeyedSha256 prf(pw, pwLen);
  Digest256 u;
  prf.mac(first, sizeof first, u.data());
  Digest256 f = u;

  auto chain = [&](uint32_t rounds) {
    for (uint32_t r = 0; r < rounds; ++r) {
      prf.mac(u.data(), u.size(), u.data());
      for (size_t k = 0; k < f.size(); ++k) f[k] ^= u[k];
    }
  };
  chain((uint32_t(1) << log2Count) - 1);
  std::memcpy(out.key.data(), f.data(), 32);
  chain(16);
  std::memcpy(out.hashKey.data(), f.data(), 32);
  chain(16);
  out.pswCheck.fill(0);
  for (size_t i = 0; i < f.size(); ++i) out.pswCheck[i % 8] ^= f[i];

  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(f.data(), f.size());
  return true;
}

bool validCheckRecord(const uint8_t stored[12]) {
  uint8_t d[32];
  SHA256(stored, 8, d);
  return std::memcmp(d, stored + 8, 4) == 0;
}

bool matchesCheck(const Rar5Keys& keys, const uint8_t stored[12]) {
  return std::memcmp(keys.pswCheck.data(), stored, 8) == 0;
}

uint32_t macCrc32(const Rar5Keys& keys, uint32_t crc) {
  uint8_t raw[4];
  storeLe32(crc, raw);
  Digest256 d = hmacSha256(keys.hashKey.data(), keys.hashKey.size(), raw, sizeof raw);
  uint32_t out = 0;
  for (size_t i = 0; i < d.size(); ++i) out ^= uint32_t(d[i]) << ((i & 3) * 8);
  return out;
}

std::array<uint8_t, 32> macBlake2(const Rar5Keys& keys, const uint8_t digest[32]) {
  return hmacSha256(keys.hashKey.data(), keys.hashKey.size(), digest, 32);
}

// ---------------------------------------------------------------------------

namespace {

EVP_CIPHER_CTX* newCbc(const uint8_t* key, size_t keyBytes, const uint8_t iv[16], bool encrypt) {
  const EVP_CIPHER* cipher = keyBytes == 16 ? EVP_aes_128_cbc() : keyBytes == 32 ? EVP_aes_256_cbc() : nullptr;
  if (!cipher) throw std::invalid_argument("AES key must be 16 or 32 bytes");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx || !EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) ||
      !EVP_CIPHER_CTX_set_padding(ctx, 0)) {
    EVP_CIPHER_CTX_free(ctx);
    throw std::runtime_error("AES-CBC setup failed");
  }
  return ctx;
}

void runCbc(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint8_t* out, size_t n) {
  if (n % 16) throw std::invalid_argument("CBC input must be whole 16-byte blocks");
  // EVP_CipherUpdate takes an int length; without padding, output = input.
  while (n) {
    size_t chunk = n > (size_t(1) << 30) ? (size_t(1) << 30) : n;
    int outLen = 0;
    if (!EVP_CipherUpdate(ctx, out, &outLen, in, int(chunk)) || size_t(outLen) != chunk)
      throw std::runtime_error("AES-CBC failed");
    in += chunk;
    out += chunk;
    n -= chunk;
  }
}

}  // namespace

struct CbcDecryptor::Impl {
  EVP_CIPHER_CTX* ctx;
};

CbcDecryptor::CbcDecryptor(const uint8_t* key, size_t keyBytes, const uint8_t iv[16])
    : impl_(new Impl{newCbc(key, keyBytes, iv, false)}) {}

CbcDecryptor::~CbcDecryptor() { EVP_CIPHER_CTX_free(impl_->ctx); }

void CbcDecryptor::decrypt(const uint8_t* in, uint8_t* out, size_t n) { runCbc(impl_->ctx, in, out, n); }

struct CbcEncryptor::Impl {
  EVP_CIPHER_CTX* ctx;
};

CbcEncryptor::CbcEncryptor(const uint8_t* key, size_t keyBytes, const uint8_t iv[16])
    : impl_(new Impl{newCbc(key, keyBytes, iv, true)}) {}

CbcEncryptor::~CbcEncryptor() { EVP_CIPHER_CTX_free(impl_->ctx); }

void CbcEncryptor::encrypt(const uint8_t* in, uint8_t* out, size_t n) { runCbc(impl_->ctx, in, out, n); }

// ---------------------------------------------------------------------------

uint32_t crc32(uint32_t crc, const void* data, size_t n) {
  return uint32_t(::crc32_z(crc, static_cast<const Bytef*>(data), n));
}

}  // namespace unrar::crypto
