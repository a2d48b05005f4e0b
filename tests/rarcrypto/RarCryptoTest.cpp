// Key derivation, ciphers and keyed checksums of encrypted RAR archives: the
// derivations cross-checked against OpenSSL, and the real encrypted fixtures
// decrypted and read back through libarchive.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "RarCrypto.h"
#include "RarPlainView.h"

namespace uc = unrar::crypto;
using rartest::fixture;

namespace {

// Views the string's characters as unsigned bytes without copying; the pointer lives only as long
// as `s` stays unchanged.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Lowercase hex, high nibble first, two digits per byte: {0x4f, 0x03} gives "4f03". Comparing hex
// strings makes a failed EXPECT print the differing bytes readably.
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// ------------------------------------------------------------------ RAR 3 KDF

// W[64..79] of a SHA-1 block's message schedule.
std::array<uint32_t, 16> scheduleTail(const uint8_t* block) {
  // w[0..15] are the block's sixteen big-endian words; each later word is the XOR of four earlier
  // ones rotated left by one, the SHA-1 message expansion.
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
           block[4 * t + 3];
  for (int t = 16; t < 80; ++t) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  std::array<uint32_t, 16> tail;
  // Only the last sixteen expanded words are returned, in order.
  std::copy(w + 64, w + 80, tail.begin());
  return tail;
}

// An independent model of the derivation: OpenSSL's SHA-1 for the hashing,
// and the buffer rewrite done here from the same byte counts. The rewrite
// touches the blocks that an update hashes straight from the caller's data:
// after the first (64 - pending) bytes complete the pending block, every
// further whole 64-byte block.
struct RefResult {
  uc::Rar3Key key;
  int rewrites = 0;
};
// `raw` is taken by value because the quirk path rewrites it between rounds. There are 0x40000
// rounds, each hashing `raw` and then a 3-byte round number.
RefResult refRar3(std::vector<uint8_t> raw, bool quirk) {
  RefResult r{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  uint64_t count = 0;
  for (uint32_t i = 0; i < 0x40000; ++i) {
    // The rewrite below runs after this update, so it only changes what later rounds hash.
    EVP_DigestUpdate(ctx, raw.data(), raw.size());
    // Bytes already waiting in SHA-1's unfinished block before this update; `count` tracks every
    // byte fed, counters included, to keep this in step.
    size_t pending = count & 63;
    if (quirk && pending + raw.size() >= 64) {
      // Worked case: 29 chars give a 66-byte `raw`, and pending is 5·i mod 64, so only rounds
      // where pending is 62 or 63 rewrite anything; pending 62 gives at=2 and rewrites raw[2..65].
      // A 64-byte `raw` never rewrites.
      for (size_t at = 64 - pending; at + 64 <= raw.size(); at += 64) {
        auto tail = scheduleTail(raw.data() + at);
        // Each schedule word goes back into the block little-endian.
        for (int k = 0; k < 16; ++k)
          for (int b = 0; b < 4; ++b) raw[at + 4 * k + b] = uint8_t(tail[k] >> (8 * b));
        ++r.rewrites;
      }
    }
    count += raw.size();
    // Round number as three little-endian bytes.
    uint8_t num[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    EVP_DigestUpdate(ctx, num, 3);
    count += 3;
    // Rounds 0, 0x4000, …, 0x3C000 each give one IV byte (index 0..15): the last byte of the
    // digest of a copied context, so the main hash continues undisturbed.
    if (i % 0x4000 == 0) {
      EVP_MD_CTX* copy = EVP_MD_CTX_new();
      EVP_MD_CTX_copy_ex(copy, ctx);
      uint8_t d[20];
      EVP_DigestFinal_ex(copy, d, nullptr);
      EVP_MD_CTX_free(copy);
      r.key.iv[i / 0x4000] = d[19];
    }
  }
  uint8_t d[20];
  EVP_DigestFinal_ex(ctx, d, nullptr);
  EVP_MD_CTX_free(ctx);
  // Key is the first 16 digest bytes with each 4-byte word reversed: key[0..3] = d[3], d[2], d[1],
  // d[0].
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) r.key.key[4 * w + b] = d[4 * w + 3 - b];
  return r;
}

// Valid only for ASCII: each char becomes that byte and a zero ('A' → 41 00); non-ASCII cases
// spell out their UTF-16LE bytes.
std::vector<uint8_t> asciiUtf16(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) {
    v.push_back(uint8_t(c));
    v.push_back(0);
  }
  return v;
}

struct Rar3Case {
  const char* what;
  std::string password;        // UTF-8
  std::vector<uint8_t> utf16;  // its UTF-16LE form
  bool rewrites;               // the long-password path is taken
};

TEST(RarCryptoRar3, DerivationMatchesModelOnOpenSslSha1) {
  const uint8_t salt[8] = {0x4f, 0x03, 0xbc, 0xd9, 0xd6, 0x16, 0x4c, 0xdf};
  // 28 chars make 56 UTF-16 bytes plus 8 salt = exactly 64; 29 chars is the first length that goes
  // past one block.
  const std::string long29(29, 'x'), long64 = std::string(32, 'a') + std::string(32, 'B');
  std::string long127;
  for (int i = 0; i < 127; ++i) long127 += char('!' + i % 90);
  const Rar3Case cases[] = {
      {"empty", "", {}, false},
      {"eight ascii", "12345678", asciiUtf16("12345678"), false},
      {"28 chars: raw is exactly one block", std::string(28, 'p'), asciiUtf16(std::string(28, 'p')), false},
      {"29 chars", long29, asciiUtf16(long29), true},
      {"64 chars", long64, asciiUtf16(long64), true},
      {"127 chars", long127, asciiUtf16(long127), true},
      {"cyrillic", "пароль", {0x3f, 0x04, 0x30, 0x04, 0x40, 0x04, 0x3e, 0x04, 0x3b, 0x04, 0x4c, 0x04}, false},
      {"outside the BMP: surrogate pair", "a\xF0\x9F\x94\x91", {0x61, 0x00, 0x3d, 0xd8, 0x11, 0xdd}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The byte string each round hashes: UTF-16LE password then the 8-byte salt.
    std::vector<uint8_t> raw = c.utf16;
    raw.insert(raw.end(), salt, salt + 8);
    RefResult quirk = refRar3(raw, true);
    uc::Rar3Key got = uc::deriveRar3(c.password, salt);
    EXPECT_EQ(hex(got.key.data(), 16), hex(quirk.key.key.data(), 16));
    EXPECT_EQ(hex(got.iv.data(), 16), hex(quirk.key.iv.data(), 16));
    // Checks that each case takes the path its flag names, so the table covers both paths.
    EXPECT_EQ(quirk.rewrites > 0, c.rewrites);
    // Without rewrites both models hash identical bytes, so a difference is only expected here.
    if (c.rewrites) {
      // The rewrite changes the result: the plain-SHA-1 derivation differs.
      RefResult plain = refRar3(raw, false);
      EXPECT_NE(hex(got.key.data(), 16), hex(plain.key.key.data(), 16));
    }
  }
}

// ------------------------------------------------------------------ RAR 5 KDF

TEST(RarCryptoRar5, KeysAreThePbkdf2ChainAtCountCountPlus16AndPlus32) {
  const uint8_t salt[16] = {0xc7, 0x44, 0x5e, 0xe1, 0x80, 0xf8, 0xb5, 0x9f,
                            0xd6, 0x2b, 0x43, 0x37, 0x08, 0xbc, 0x57, 0xcd};
  struct Case {
    std::string password;
    unsigned log2;
  } cases[] = {{"password", 0}, {"password", 1}, {"", 4}, {std::string(127, 'z'), 6}, {"päss", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " 2^" + std::to_string(c.log2));
    uc::Rar5Keys k;
    ASSERT_TRUE(uc::deriveRar5(c.password, salt, c.log2, k));
    auto pbkdf2 = [&](int iterations) {
      std::array<uint8_t, 32> out{};
      PKCS5_PBKDF2_HMAC(c.password.data(), int(c.password.size()), salt, 16, iterations, EVP_sha256(), 32, out.data());
      return out;
    };
    // Iteration count is 2^log2, e.g. log2 4 gives 16, so hashKey is PBKDF2 at 32 and the check
    // source at 48.
    const int count = 1 << c.log2;
    EXPECT_EQ(k.key, pbkdf2(count));
    EXPECT_EQ(k.hashKey, pbkdf2(count + 16));
    std::array<uint8_t, 32> v = pbkdf2(count + 32);
    std::array<uint8_t, 8> check{};
    // Folds 32 bytes into 8 by XOR on index mod 8: check[0] = v[0]^v[8]^v[16]^v[24].
    for (int i = 0; i < 32; ++i) check[i % 8] ^= v[i];
    EXPECT_EQ(k.pswCheck, check);
  }
}

TEST(RarCryptoRar5, RefusesKdfCountAbove24) {
  const uint8_t salt[16] = {};
  uc::Rar5Keys k;
  // Too-large counts are reported through the return value, not an exception.
  EXPECT_FALSE(uc::deriveRar5("x", salt, 25, k));
  EXPECT_FALSE(uc::deriveRar5("x", salt, 255, k));
}

// ------------------------------------------------------------------ ciphers

TEST(RarCryptoCbc, StreamsInPiecesAndInPlaceLikeOneCall) {
  for (size_t keyBytes : {size_t(16), size_t(32)}) {
    SCOPED_TRACE(keyBytes);
    // 144 bytes = nine 16-byte blocks, so every piece size below is block-aligned.
    std::vector<uint8_t> key(keyBytes), iv(16), plain(16 * 9);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < iv.size(); ++i) iv[i] = uint8_t(0xA0 + i);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 13);

    std::vector<uint8_t> whole(plain.size());
    uc::CbcEncryptor(key.data(), keyBytes, iv.data()).encrypt(plain.data(), whole.data(), plain.size());
    EXPECT_NE(whole, plain);

    // Pieces of 16, 48 and 80 bytes, encrypted in place.
    std::vector<uint8_t> pieces = plain;
    uc::CbcEncryptor enc(key.data(), keyBytes, iv.data());
    // 16 + 48 + 80 = 144: the encryptor carries the chaining block across calls, so pieces and
    // in-place output must equal the single call.
    enc.encrypt(pieces.data(), pieces.data(), 16);
    enc.encrypt(pieces.data() + 16, pieces.data() + 16, 48);
    enc.encrypt(pieces.data() + 64, pieces.data() + 64, 80);
    EXPECT_EQ(pieces, whole);

    uc::CbcDecryptor dec(key.data(), keyBytes, iv.data());
    // Split differently (32 + 112) from the encryption to show the decryptor's chaining is
    // independent of piece boundaries.
    dec.decrypt(pieces.data(), pieces.data(), 32);
    dec.decrypt(pieces.data() + 32, pieces.data() + 32, 112);
    EXPECT_EQ(pieces, plain);
  }
}

TEST(RarCryptoCbc, RefusesOtherKeySizesAndPartialBlocks) {
  uint8_t key[24] = {}, iv[16] = {}, buf[32] = {};
  // Only 16- and 32-byte keys are accepted; others throw invalid_argument, as does a length that
  // is not a multiple of 16.
  EXPECT_THROW(uc::CbcDecryptor(key, 24, iv), std::invalid_argument);
  uc::CbcDecryptor d(key, 16, iv);
  EXPECT_THROW(d.decrypt(buf, buf, 20), std::invalid_argument);
}

TEST(RarCryptoCrc, StandardCheckValueAndContinuation) {
  // 0xCBF43926 is the standard CRC-32 check value of "123456789"; passing an earlier result as the
  // first argument continues it.
  EXPECT_EQ(uc::crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(uc::crc32(uc::crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

// ------------------------------------------------------------------ RAR 5 fixture

TEST(RarCryptoFixtures, Rar5CheckValuesTellRightPasswordsFromWrong) {
  struct Case {
    std::string b, d;
    std::string error;  // empty: decrypts
  } cases[] = {
      {"password", "password2", ""},          {"password2", "password2", "bad password"},
      {"wrong", "password2", "bad password"}, {"password", "password", "bad password"},
      {"password", "", "bad password"},
  };
  const std::string archive = fixture("rar5_encrypted.rar");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b + " / " + c.d);
    // The callback picks a password by member name; any other name, including the "" asked for
    // archive-wide keys, gets d's password.
    auto r = rartest::plainRar5(archive, [&](const std::string& name) { return name == "b.txt" ? c.b : c.d; });
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(RarCryptoFixtures, Rar5MembersDecryptAndTheirKeyedCrcsMatch) {
  const std::string archive = fixture("rar5_encrypted.rar");
  auto plain = rartest::plainRar5(archive,
                                  [](const std::string& name) { return name == "b.txt" ? "password" : "password2"; });
  ASSERT_TRUE(plain.ok) << plain.error;
  ASSERT_EQ(plain.members.size(), 4u);

  auto read = rartest::readWithLibarchive(plain.archive);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.entries.size(), 4u);
  const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const auto& m = plain.members[i];
    const auto& e = read.entries[i];
    EXPECT_EQ(m.name, names[i]);
    EXPECT_EQ(e.name, names[i]);
    EXPECT_EQ(e.data, std::string("This is from ") + names[i]);
    // b.txt and d.txt (indices 1 and 3) are the encrypted members.
    const bool enc = i == 1 || i == 3;
    EXPECT_EQ(m.encrypted, enc);
    EXPECT_EQ(m.keyedCrc, enc);
    uint32_t crc = uc::crc32(0, e.data.data(), e.data.size());
    if (enc) {
      // An encrypted member's stored CRC is the plain CRC passed through macCrc32 with that
      // member's keys, so it never equals the raw CRC here.
      EXPECT_EQ(uc::macCrc32(m.keys, crc), m.storedCrc);
      EXPECT_NE(crc, m.storedCrc);
    } else {
      EXPECT_EQ(crc, m.storedCrc);
    }
  }
}

TEST(RarCryptoFixtures, Rar5CheckRecordIntegrity) {
  // b.txt's check record, found through the salt that precedes it in the
  // encryption record (salt 16, IV 16, check 12).
  const std::string archive = fixture("rar5_encrypted.rar");
  // The same 16 bytes used as salt in the RAR 5 derivation test.
  const std::string salt("\xc7\x44\x5e\xe1\x80\xf8\xb5\x9f\xd6\x2b\x43\x37\x08\xbc\x57\xcd", 16);
  size_t at = archive.find(salt);
  ASSERT_NE(at, std::string::npos);
  // at + 32 skips the 16-byte salt and 16-byte IV.
  std::string check = archive.substr(at + 32, 12);
  EXPECT_TRUE(uc::validCheckRecord(bytes(check)));
  uc::Rar5Keys right, wrong;
  ASSERT_TRUE(uc::deriveRar5("password", bytes(salt), 15, right));
  ASSERT_TRUE(uc::deriveRar5("wrong", bytes(salt), 15, wrong));
  EXPECT_TRUE(uc::matchesCheck(right, bytes(check)));
  EXPECT_FALSE(uc::matchesCheck(wrong, bytes(check)));
  // Single-bit damage in either the first eight bytes or the last four must make the record
  // invalid.
  for (size_t i : {size_t(0), size_t(7), size_t(8), size_t(11)}) {
    std::string damaged = check;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(uc::validCheckRecord(bytes(damaged))) << i;
  }
}

// ------------------------------------------------------------------ RAR 4 fixtures

TEST(RarCryptoFixtures, Rar3EncryptedHeadersDecryptWithTheirCrc) {
  const std::string archive = fixture("rar_encryption_header.rar");
  // The first block after the main header: 8-byte salt, then the encrypted
  // header; its CRC16 covers the header from its type byte.
  std::string salt = archive.substr(20, 8);
  uc::Rar3Key k = uc::deriveRar3("12345678", bytes(salt));
  // 48 bytes, three cipher blocks, enough to cover this header.
  std::string block = archive.substr(28, 48);
  uc::CbcDecryptor(k.key.data(), 16, k.iv.data())
      .decrypt(bytes(block), reinterpret_cast<uint8_t*>(block.data()), block.size());
  EXPECT_EQ(uint8_t(block[2]), 0x74);  // a file header
  // Header size is little-endian at offsets 5–6, the stored CRC at 0–1.
  size_t size = uint8_t(block[5]) | uint8_t(block[6]) << 8;
  ASSERT_LE(size, block.size());
  uint16_t stored = uint8_t(block[0]) | uint8_t(block[1]) << 8;
  // The header CRC is the low 16 bits of CRC-32 from the type byte (offset 2) to the header's end.
  EXPECT_EQ(stored, uint16_t(uc::crc32(0, block.data() + 2, size - 2)));

  // With the one-char-short password the decrypted header fails its CRC check.
  auto wrong = rartest::plainRar4(archive, [](const std::string&) { return "1234567"; });
  EXPECT_EQ(wrong.error, "bad header CRC");

  // Every header and the members' data decrypt: libarchive lists and
  // decompresses the plain form and checks the members' CRCs.
  auto plain = rartest::plainRar4(archive, [](const std::string&) { return "12345678"; });
  ASSERT_TRUE(plain.ok) << plain.error;
  auto read = rartest::readWithLibarchive(plain.archive);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].name, "foo.txt");
  EXPECT_EQ(read.entries[0].data, "data of foo.txt\n");
  EXPECT_EQ(read.entries[1].name, "bar.txt");
  EXPECT_EQ(read.entries[1].data, "data of bar.txt\n");
}

TEST(RarCryptoFixtures, Rar3EncryptedDataDecompressesWithTheRightPasswordOnly) {
  const std::string archive = fixture("rar_encryption_data.rar");
  auto plain = rartest::plainRar4(archive, [](const std::string&) { return "12345678"; });
  ASSERT_TRUE(plain.ok) << plain.error;
  ASSERT_EQ(plain.members.size(), 2u);
  EXPECT_TRUE(plain.members[0].encrypted);
  auto read = rartest::readWithLibarchive(plain.archive);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].name, "foo.txt");
  EXPECT_EQ(read.entries[1].name, "bar.txt");
  for (const auto& e : read.entries) {
    EXPECT_EQ(e.data.size(), 16u) << e.name;
    // The pointer difference gives the entry's index, pairing it with the member at the same
    // position.
    EXPECT_EQ(uc::crc32(0, e.data.data(), e.data.size()), plain.members[&e - read.entries.data()].storedCrc) << e.name;
  }

  // Headers here are plain, so a wrong data key passes conversion and only decompression fails.
  auto wrong = rartest::plainRar4(archive, [](const std::string&) { return "87654321"; });
  ASSERT_TRUE(wrong.ok);  // nothing in the headers tells
  EXPECT_FALSE(rartest::readWithLibarchive(wrong.archive).ok);
}

}  // namespace
