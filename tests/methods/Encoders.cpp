/*
 * Wraps zstd, liblzma, bzip2 and zlib in one-shot helpers, each compressing into a buffer sized by
 * the library's bound or a fixed margin and then trimmed to the bytes written; any library error
 * throws std::runtime_error. zipLzma builds a ZIP method-14 payload by putting a property header
 * before a raw LZMA1 stream.
 */
#include "Encoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

namespace methodtest {

std::string zstdFrame(const std::string& data, int level) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

std::string zipLzma(const std::string& data, bool endMarker) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 1);
  opt.dict_size = 1 << 16;
  opt.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  // The uncompressed size is split into two 32-bit halves.
  opt.ext_size_low = uint32_t(data.size());
  opt.ext_size_high = uint32_t(uint64_t(data.size()) >> 32);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t props[5];
  lzma_filter propFilter = {LZMA_FILTER_LZMA1, &opt};
  // The five property bytes come from the same options.
  if (lzma_properties_encode(&propFilter, props) != LZMA_OK) throw std::runtime_error("lzma props");
  // Fixed margin: if output overruns it, lzma_code stops with an error and the throw below fires.
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  size_t pos = 0;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
  s.next_in = reinterpret_cast<const uint8_t*>(data.data());
  s.avail_in = data.size();
  s.next_out = reinterpret_cast<uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret rc;
  // FINISH is repeated until the encoder reports stream end or any error.
  while ((rc = lzma_code(&s, LZMA_FINISH)) == LZMA_OK) {
  }
  pos = out.size() - s.avail_out;
  lzma_end(&s);
  if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
  out.resize(pos);
  // Version 9.20, 5 bytes of properties.
  std::string header{char(9), char(20), char(5), char(0)};
  header.append(reinterpret_cast<const char*>(props), 5);
  return header + out;
}

std::string bzip2Stream(const std::string& data) {
  // n is in and out: the capacity first, then the bytes written; level 1 means 100 kB blocks.
  unsigned int n = unsigned(data.size() + data.size() / 100 + 600);
  std::string out(n, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(data.data()), unsigned(data.size()), 1, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(n);
  return out;
}

std::string xzStream(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t pos = 0;
  if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz");
  out.resize(pos);
  return out;
}

uint32_t crcOf(const std::string& data) {
  // Seed 0 gives the plain CRC-32 of the whole buffer.
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

}  // namespace methodtest
