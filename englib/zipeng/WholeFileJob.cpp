#include "WholeFileJob.h"

#include "Crc32.h"
#include "File.h"
#include "PkCrypt.h"
#include "WinZipAes.h"
#include "Text.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

namespace englib {

namespace {

// The ZIP levels 1..9 mapped onto libdeflate's 1..12.  Its level 5 already
// packs smaller than zlib's 6 (38.3 % against 39.0 % on text, 42.2 %
// against 45.5 % on binary tables) at three times the speed, so ZIP level
// 6 uses it; 9 takes 10, the first level with optimal parsing.
constexpr int kLibdeflateLevel[10] = {0, 1, 2, 3, 4, 5, 5, 7, 8, 10};

struct CompressorCache {
  std::array<libdeflate_compressor*, 13> c{};
  ~CompressorCache() {
    for (auto* p : c)
      if (p) libdeflate_free_compressor(p);
  }
  libdeflate_compressor* get(int level) {
    if (!c[size_t(level)]) c[size_t(level)] = libdeflate_alloc_compressor(level);
    return c[size_t(level)];
  }
};

}  // namespace

size_t deflateInto(int level, const uint8_t* in, size_t len, uint8_t* out, size_t capacity) {
  thread_local CompressorCache cache;
  libdeflate_compressor* c = cache.get(kLibdeflateLevel[level < 1 ? 1 : level > 9 ? 9 : level]);
  if (!c) throw std::bad_alloc();
  if (len == 0 || capacity == 0) return 0;
  return libdeflate_deflate_compress(c, in, len, out, capacity);
}

namespace {

// Already-compressed data (JPEG, archives, encrypted files) is stored in the
// end anyway, but finding that out by deflating it costs as much as
// deflating text.  Such data is recognised up front: byte values spread so
// evenly that Huffman coding of literals could save under 0.2 %, and no
// repeated strings in samples from its start, middle and end.  A sample is
// twice deflate's 32 KB window, so any repeat deflate could use inside it is
// seen.  Anything that fails either test is deflated as usual.
constexpr size_t kSample = 64u << 10;
constexpr size_t kRandomCheckFrom = kSample;

bool looksIncompressible(const uint8_t* p, size_t n) {
  if (n < kRandomCheckFrom) return false;
  uint32_t count[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++count[0][p[i]];
    ++count[1][p[i + 1]];
    ++count[2][p[i + 2]];
    ++count[3][p[i + 3]];
  }
  for (; i < n; ++i) ++count[0][p[i]];
  double bits = 0;
  for (int b = 0; b < 256; ++b) {
    double c = double(count[0][b]) + count[1][b] + count[2][b] + count[3][b];
    if (c > 0) bits += c * std::log2(double(n) / c);
  }
  if (bits < 0.998 * 8.0 * double(n)) return false;
  thread_local std::vector<uint8_t> out(kSample);
  const size_t starts[3] = {0, (n - kSample) / 2, n - kSample};
  for (size_t start : starts)
    if (deflateInto(1, p + start, kSample, out.data(), kSample - 1) != 0) return false;
  return true;
}

// The file is read into a buffer each thread keeps for the next file; a
// big one is given back afterwards so that an idle thread holds little.
constexpr size_t kKeptReadBuffer = 8u << 20;

struct ReadBuffer {
  ByteBuffer& buf;
  explicit ReadBuffer(ByteBuffer& b, size_t n) : buf(b) { buf.reserve(n); }
  ~ReadBuffer() {
    if (buf.capacity > kKeptReadBuffer) buf = ByteBuffer();
  }
};

}  // namespace

PreparedMember prepareWholeFile(const SourceFile& f, const CompressSettings& s) {
  PreparedMember m;
  m.entry = entryFor(f, s);
  if (f.isDir) return m;
  Fd fd(openScannedFile(f.path, f.viaLink));
  thread_local ByteBuffer scratch;
  ReadBuffer raw(scratch, size_t(f.size) + 1);
  ssize_t got = fd.valid() ? readUpTo(fd.get(), raw.buf.data(), size_t(f.size) + 1) : -1;
  if (got < 0) {
    int err = errno;
    m.error = fd.valid() ? ENGINE_ERR_READ : ENGINE_ERR_OPEN;
    m.message = err == EINVAL && !fd.valid()  ? f.path + " is no longer a regular file; file skipped"
                : err == ELOOP && !fd.valid() ? f.path + " is now a symbolic link; file skipped"
                                              : "cannot read " + f.path + ": " + errnoText(err) + "; file skipped";
    return m;
  }
  // A copy of a file that changed size while it was read is incomplete:
  // it is not stored, so a move never deletes the file.
  if (uint64_t(got) != f.size) {
    m.error = ENGINE_ERR_READ;
    m.message = f.path + " changed size while it was added; file skipped";
    return m;
  }
  const uint8_t* in = raw.buf.data();
  size_t len = size_t(got);
  m.entry.size = len;
  m.entry.crc = crc32Update(0, in, len);

  const uint8_t aes = m.entry.aesStrength;
  const size_t cryptLen = !(m.entry.flags & kFlagEncrypted) ? 0 : aes ? aesHeaderSize(aes) : kCryptHeaderSize;
  const size_t trailerLen = aes ? kAesMacSize : 0;
  m.data.reserve(cryptLen + len + 1 + trailerLen);
  bool deflated = false;
  if (m.entry.method == kMethodDeflate && len > 1 && !looksIncompressible(in, len)) {
    size_t n = deflateInto(s.level, in, len, m.data.data() + cryptLen, len - 1);
    if (n > 0) {
      m.data.size = cryptLen + n;
      deflated = true;
    }
  }
  if (!deflated) {
    m.entry.method = kMethodStore;
    if (len) std::memcpy(m.data.data() + cryptLen, in, len);
    m.data.size = cryptLen + len;
  }
  m.entry.versionNeeded = (deflated || cryptLen) ? 20 : 10;
  if (aes) {
    std::unique_ptr<AesCipher> cipher;
    if (!makeAesHeader(s.password, aes, m.data.data(), cipher)) {
      m.error = ENGINE_ERR_READ;
      m.message = "no random bytes for the encryption header: " + errnoText(errno) + "; file skipped";
      return m;
    }
    cipher->encrypt(m.data.data() + cryptLen, m.data.size - cryptLen);
    cipher->authCode(m.data.data() + m.data.size);
    m.data.size += trailerLen;
    m.entry.compSize = m.data.size;
    return m;
  }
  m.entry.compSize = m.data.size;
  if (cryptLen) {
    PkCipher cipher(s.password);
    if (!makeCryptHeader(cipher, uint8_t(m.entry.crc >> 24), m.data.data())) {
      m.error = ENGINE_ERR_READ;
      m.message = "no random bytes for the encryption header: " + errnoText(errno) + "; file skipped";
      return m;
    }
    cipher.encrypt(m.data.data() + cryptLen, m.data.size - cryptLen);
  }
  return m;
}

}  // namespace englib
