#include "WholeFileJob.h"

#include "Crc32.h"
#include "File.h"
#include "PkCrypt.h"
#include "Text.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

namespace englib {

namespace {

// The ZIP levels 1..9 mapped onto libdeflate's 1..12: its level 9 is
// already stronger than zlib's, and 10 to 12 add its optimal parsing.
constexpr int kLibdeflateLevel[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};

struct CompressorCache {
  std::array<libdeflate_compressor *, 13> c{};
  ~CompressorCache() {
    for (auto *p : c)
      if (p) libdeflate_free_compressor(p);
  }
  libdeflate_compressor *get(int level) {
    if (!c[size_t(level)]) c[size_t(level)] = libdeflate_alloc_compressor(level);
    return c[size_t(level)];
  }
};

} // namespace

size_t deflateInto(int level, const uint8_t *in, size_t len, uint8_t *out, size_t capacity) {
  thread_local CompressorCache cache;
  libdeflate_compressor *c = cache.get(kLibdeflateLevel[level < 1 ? 1 : level > 9 ? 9 : level]);
  if (!c) throw std::bad_alloc();
  if (len == 0 || capacity == 0) return 0;
  return libdeflate_deflate_compress(c, in, len, out, capacity);
}

PreparedMember prepareWholeFile(const SourceFile &f, const CompressSettings &s) {
  PreparedMember m;
  m.entry = entryFor(f, s);
  if (f.isDir) return m;
  Fd fd(::open(f.path.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<uint8_t> raw(size_t(f.size) + 1);
  ssize_t got = fd.valid() ? readUpTo(fd.get(), raw.data(), raw.size()) : -1;
  if (got < 0) {
    m.error = fd.valid() ? ENGINE_ERR_READ : ENGINE_ERR_OPEN;
    m.message = "cannot read " + f.path + ": " + errnoText(errno) + "; file skipped";
    return m;
  }
  if (uint64_t(got) != f.size) {
    m.message = "file size changed while adding: " + f.path;
    if (uint64_t(got) > f.size) got = ssize_t(f.size);
  }
  raw.resize(size_t(got));
  m.entry.size = uint32_t(raw.size());
  m.entry.crc = crc32Update(0, raw.data(), raw.size());

  size_t cryptLen = (m.entry.flags & kFlagEncrypted) ? kCryptHeaderSize : 0;
  bool deflated = false;
  if (m.entry.method == kMethodDeflate && raw.size() > 1) {
    m.data.resize(cryptLen + raw.size());
    size_t n = deflateInto(s.level, raw.data(), raw.size(), m.data.data() + cryptLen, raw.size() - 1);
    if (n > 0) {
      m.data.resize(cryptLen + n);
      deflated = true;
    }
  }
  if (!deflated) {
    m.entry.method = kMethodStore;
    m.data.resize(cryptLen + raw.size());
    std::copy(raw.begin(), raw.end(), m.data.begin() + ptrdiff_t(cryptLen));
  }
  m.entry.versionNeeded = (deflated || cryptLen) ? 20 : 10;
  m.entry.compSize = uint32_t(m.data.size());
  if (cryptLen) {
    PkCipher cipher(s.password);
    makeCryptHeader(cipher, uint8_t(m.entry.crc >> 24), m.data.data());
    cipher.encrypt(m.data.data() + cryptLen, m.data.size() - cryptLen);
  }
  return m;
}

} // namespace englib
