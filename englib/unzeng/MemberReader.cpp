/*
 * Decodes one member's data in one of two ways: decodeWhole reads the packed bytes at once into a
 * per-thread buffer and decodes into a buffer of exactly the stated size, using libdeflate for
 * deflate and the methods/ decoders for other methods; decodeStream reads in 1 MiB blocks and
 * hands output to a sink, using zlib for deflate and a FileSource-fed decoder for other methods.
 * Both first take off the encryption header and trailer through payloadSize, decrypt through the
 * MemberCipher as bytes are read, and refuse output beyond the stated size. They then check the
 * size, the WinZip AES authentication code and the CRC. The cipher is taken by value, so its
 * running state belongs to one decoding.
 */
#include "MemberReader.h"

#include "Crc32.h"
#include "File.h"
#include "methods/Decoder.h"

#include <libdeflate.h>
#include <cstring>
#include <memory>
#include <zlib.h>

namespace englib {

// Store and deflate are handled here directly; every other method needs a decoder from methods/.
bool methodSupported(uint16_t method) {
  return method == kMethodStore || method == kMethodDeflate || methods::haveDecoder(method);
}

std::string methodName(uint16_t method) {
  switch (method) {
    case 1: return "Shrink (method 1)";
    case 2:
    case 3:
    case 4:
    case 5: return "Reduce (method " + std::to_string(method) + ")";
    case 6: return "Implode (method 6)";
    case 9: return "Deflate64 (method 9)";
    case 12: return "BZip2 (method 12)";
    case 14: return "LZMA (method 14)";
    case 20:
    case 93: return "Zstandard (method " + std::to_string(method) + ")";
    case 95: return "XZ (method 95)";
    case 98: return "PPMd (method 98)";
    case 99: return "AES encryption (method 99)";
    default: return "method " + std::to_string(method);
  }
}

namespace {

// A Damaged result carries its reason in message and leaves data empty.
Decoded damaged(const std::string& why) {
  Decoded d;
  d.status = Decoded::Damaged;
  d.message = why;
  return d;
}

// cancelled is read only after the sink has returned false, so a sink that sets it before refusing
// makes the result Cancelled rather than SinkError.
Decoded stopped(bool cancelled) {
  Decoded d;
  d.status = cancelled ? Decoded::Cancelled : Decoded::SinkError;
  return d;
}

// Size of the compressed payload once the encryption header in front and the authentication code
// behind are taken off; ok is false when compSize cannot hold them, and the result is then 0
// instead of a wrapped-around value.
uint64_t payloadSize(const CentralEntry& e, bool& ok) {
  uint64_t around = cryptHeaderSize(e) + cryptTrailerSize(e);
  ok = e.compSize >= around;
  return ok ? e.compSize - around : 0;
}

// WinZip AES: the authentication code behind the data must match. Data the
// decoder left unread (behind the end of a compressed stream) is
// authenticated first.
bool authentic(int fd, std::optional<MemberCipher>& cipher, uint64_t pos, uint64_t left) {
  // Nothing to check without AES. left counts the bytes between pos and the stored code that
  // decryption never saw; they are authenticated without being decrypted, in reads of up to 4 KiB.
  if (!cipher || !cipher->aes) return true;
  uint8_t buf[4096];
  while (left > 0) {
    const size_t n = size_t(std::min<uint64_t>(left, sizeof buf));
    if (!preadAll(fd, buf, n, pos)) return false;
    cipher->aes->authenticateOnly(buf, n);
    pos += n;
    left -= n;
  }
  // The stored code sits right behind the payload, so it is at pos once left is used up.
  uint8_t stored[kAesMacSize], computed[kAesMacSize];
  if (!preadAll(fd, stored, sizeof stored, pos)) return false;
  cipher->aes->authCode(computed);
  return std::memcmp(stored, computed, kAesMacSize) == 0;
}

constexpr const char* kNotAuthentic = "authentication code does not match";

// A member's compressed bytes read from the archive in blocks, decrypted.
class FileSource : public methods::Source {
 public:
  // The cipher is held by reference, so its state advances with each read and authentic can
  // continue from that state afterwards.
  FileSource(int fd, uint64_t pos, uint64_t left, std::optional<MemberCipher>& cipher)
      : fd_(fd), pos_(pos), left_(left), cipher_(cipher) {}
  size_t read(uint8_t* buf, size_t n) override {
    n = size_t(std::min<uint64_t>(n, left_));
    if (n == 0) return 0;
    // A failed read sets left_ to 0, so every later read returns 0; failed_ lets the caller tell
    // truncation from a decoder error.
    if (!preadAll(fd_, buf, n, pos_)) {
      failed_ = true;
      left_ = 0;
      return 0;
    }
    pos_ += n;
    left_ -= n;
    // Decrypted in place only after a complete read, so the cipher state never advances over bytes
    // that were not read.
    if (cipher_) cipher_->decrypt(buf, n);
    return n;
  }
  // Where reading stopped: what the decoder left unread still counts for
  // WinZip AES's authentication code.
  uint64_t pos() const { return pos_; }
  uint64_t left() const { return left_; }

 private:
  int fd_;
  uint64_t pos_, left_;
  std::optional<MemberCipher>& cipher_;
};

methods::Member memberOf(const CentralEntry& e) { return {e.method, e.flags, e.size}; }

// The methods of methods/: the whole member into out (sized to the stated
// size), then one more byte asked for, which must not come.
Decoded decodeWholeWith(const uint8_t* packed, size_t len, const CentralEntry& e, Decoded& out) {
  // Reads from the already decrypted bytes in memory.
  methods::MemorySource src(packed, len);
  std::unique_ptr<methods::Decoder> dec = methods::makeDecoder(memberOf(e), src);
  size_t have = 0;
  for (;;) {
    size_t got = 0;
    uint8_t spare = 0;
    // Once out is full, the decoder is asked for one spare byte: a member stated as 10 bytes whose
    // stream still yields an 11th fails as expanding, while End with nothing more ends normally.
    bool full = have == out.data.size();
    methods::Decoder::Result r = full ? dec->pull(&spare, 1, got)
                                      : dec->pull(out.data.data() + have, out.data.size() - have, got);
    if (full && got) return damaged("data expands beyond its stated size");
    have += got;
    if (r == methods::Decoder::Result::End) break;
    if (r == methods::Decoder::Result::Failed) return damaged(dec->error());
  }
  // Reached only through End; a stream that ends early leaves have below the stated size.
  if (have != e.size) return damaged("data is shorter than its stated size");
  out.crc = crc32Update(0, out.data.data(), out.data.size());
  // A CRC mismatch still returns the data, with status CrcError, so the caller decides what to do
  // with it.
  if (e.checksCrc() && out.crc != e.crc) out.status = Decoded::CrcError;
  return std::move(out);
}

// Owns a libdeflate decompressor, null when allocation failed, and frees it on destruction; it is
// used thread_local below, so each thread keeps one.
struct Decompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Decompressor() {
    if (d) libdeflate_free_decompressor(d);
  }
};

}  // namespace

Decoded decodeWhole(int fd, uint64_t dataStart, const CentralEntry& e, std::optional<MemberCipher> cipher) {
  bool ok = false;
  uint64_t packedLen = payloadSize(e, ok);
  if (!ok) return damaged("encrypted data shorter than its header");
  uint64_t start = dataStart + cryptHeaderSize(e);
  Decoded out;
  if (e.method == kMethodStore) {
    // Stored data is not compressed, so once the header and trailer are taken off the payload must
    // equal the stated size exactly.
    if (packedLen != e.size) return damaged("stored sizes disagree");
    out.data.allocate(size_t(packedLen));
    if (!preadAll(fd, out.data.data(), out.data.size(), start)) return damaged("data is truncated");
    if (cipher) cipher->decrypt(out.data.data(), out.data.size());
    // left is 0: the whole payload was read and decrypted, so only the stored code remains to
    // compare.
    if (!authentic(fd, cipher, start + packedLen, 0)) return damaged(kNotAuthentic);
  } else {
    // The compressed bytes go to a buffer the thread keeps for the next
    // member (a big one is given back afterwards).
    thread_local std::vector<uint8_t> packedBuffer;
    // Runs on every return below and frees the buffer when its capacity passed 8 MiB, so one large
    // member does not keep that memory per thread; smaller buffers stay for reuse.
    struct Shrink {
      std::vector<uint8_t>& b;
      ~Shrink() {
        if (b.capacity() > (8u << 20)) std::vector<uint8_t>().swap(b);
      }
    } shrink{packedBuffer};
    // The buffer only grows; when it is already larger, just the first packedLen bytes are used.
    if (packedBuffer.size() < packedLen) packedBuffer.resize(size_t(packedLen));
    uint8_t* packed = packedBuffer.data();
    if (!preadAll(fd, packed, size_t(packedLen), start)) return damaged("data is truncated");
    if (cipher) cipher->decrypt(packed, size_t(packedLen));
    // Authenticated over the whole payload before any decoding starts.
    if (!authentic(fd, cipher, start + packedLen, 0)) return damaged(kNotAuthentic);
    if (e.method != kMethodDeflate) {
      out.data.allocate(size_t(e.size));
      return decodeWholeWith(packed, size_t(packedLen), e, out);
    }
    thread_local Decompressor dec;
    // A failed allocation of the per-thread decompressor is reported as bad_alloc, like any other
    // lack of memory.
    if (!dec.d) throw std::bad_alloc();
    // The output buffer is exactly the stated size, so libdeflate cannot write more:
    // INSUFFICIENT_SPACE means the stream expands past it, and a smaller produced count means it
    // is short.
    out.data.allocate(size_t(e.size));
    size_t inUsed = 0, produced = 0;
    libdeflate_result r = libdeflate_deflate_decompress_ex(dec.d, packed, size_t(packedLen), out.data.data(),
                                                           out.data.size(), &inUsed, &produced);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return damaged("data expands beyond its stated size");
    if (r != LIBDEFLATE_SUCCESS) return damaged("invalid compressed data");
    if (produced != e.size) return damaged("data is shorter than its stated size");
  }
  out.crc = crc32Update(0, out.data.data(), out.data.size());
  if (e.checksCrc() && out.crc != e.crc) out.status = Decoded::CrcError;
  return out;
}

namespace {

// A methods/ decoder reads through FileSource, which reads and decrypts on demand; the decoder may
// stop before the payload ends, so what it left unread is passed to authentic from src.pos().
Decoded decodeStreamWith(int fd, uint64_t pos, uint64_t left, const CentralEntry& e,
                         std::optional<MemberCipher>& cipher, const std::function<bool(const uint8_t*, size_t)>& sink,
                         const bool& cancelled) {
  FileSource src(fd, pos, left, cipher);
  std::unique_ptr<methods::Decoder> dec = methods::makeDecoder(memberOf(e), src);
  // Output goes to the sink in chunks of up to 1 MiB.
  std::vector<uint8_t> outBuf(1 << 20);
  uint64_t produced = 0;
  uint32_t crc = 0;
  for (;;) {
    size_t got = 0;
    methods::Decoder::Result r = dec->pull(outBuf.data(), outBuf.size(), got);
    if (got) {
      produced += got;
      // Checked for each chunk before the sink sees it, so at most one chunk beyond the stated
      // size is decoded and none of it is written.
      if (produced > e.size) return damaged("data expands beyond its stated size");
      crc = crc32Update(crc, outBuf.data(), got);
      if (!sink(outBuf.data(), got)) return stopped(cancelled);
    }
    if (r == methods::Decoder::Result::End) break;
    if (r == methods::Decoder::Result::Failed) return damaged(src.failed() ? "data is truncated" : dec->error());
  }
  if (produced != e.size) return damaged("data is shorter than its stated size");
  // Checked only after all data went to the sink; a mismatch then makes the result Damaged.
  if (!authentic(fd, cipher, src.pos(), src.left())) return damaged(kNotAuthentic);
  Decoded out;
  out.crc = crc;
  if (e.checksCrc() && crc != e.crc) out.status = Decoded::CrcError;
  return out;
}

}  // namespace

Decoded decodeStream(int fd, uint64_t dataStart, const CentralEntry& e, std::optional<MemberCipher> cipher,
                     const std::function<bool(const uint8_t*, size_t)>& sink, const bool& cancelled) {
  bool ok = false;
  uint64_t left = payloadSize(e, ok);
  if (!ok) return damaged("encrypted data shorter than its header");
  uint64_t pos = dataStart + cryptHeaderSize(e);
  constexpr size_t kBlock = 1 << 20;
  // Only store and deflate take the zlib path below.
  if (e.method != kMethodStore && e.method != kMethodDeflate)
    return decodeStreamWith(fd, pos, left, e, cipher, sink, cancelled);
  std::vector<uint8_t> in(kBlock), outBuf(kBlock);
  z_stream z{};
  bool inflating = e.method == kMethodDeflate;
  // Raw deflate with no zlib header, as zip stores it; a failed init is treated as lack of memory.
  if (inflating && inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  // inflateEnd runs on every return only when inflating, because a null unique_ptr never calls its
  // deleter.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(inflating ? &z : nullptr, inflateEnd);
  uint64_t produced = 0;
  uint32_t crc = 0;
  // Stored data has no end marker, so it counts as ended from the start and the loop runs only
  // while payload bytes remain.
  bool ended = !inflating;
  // Returns 0 to go on, 1 when the total passes the stated size and 2 when the sink refused; with
  // a stated size of 5 and chunks of 3 and 3, the second chunk gives 1 before the sink sees it.
  auto emit = [&](const uint8_t* p, size_t n) -> int {
    produced += n;
    if (produced > e.size) return 1;
    crc = crc32Update(crc, p, n);
    return sink(p, n) ? 0 : 2;
  };
  while (left > 0 || (inflating && !ended)) {
    size_t n = size_t(std::min<uint64_t>(left, kBlock));
    // Inflate has not reached the stream end, but no payload is left.
    if (n == 0) return damaged("compressed data is truncated");
    if (!preadAll(fd, in.data(), n, pos)) return damaged("data is truncated");
    pos += n;
    left -= n;
    if (cipher) cipher->decrypt(in.data(), n);
    if (!inflating) {
      if (int rc = emit(in.data(), n)) return rc == 1 ? damaged("stored sizes disagree") : stopped(cancelled);
      continue;
    }
    z.next_in = in.data();
    z.avail_in = uInt(n);
    // The output buffer is reset each round, because inflating one input block may take several
    // rounds of output.
    while (z.avail_in > 0 && !ended) {
      z.next_out = outBuf.data();
      z.avail_out = uInt(outBuf.size());
      int zr = inflate(&z, Z_NO_FLUSH);
      if (zr != Z_OK && zr != Z_STREAM_END && zr != Z_BUF_ERROR) return damaged("invalid compressed data");
      size_t got = outBuf.size() - z.avail_out;
      if (int rc = emit(outBuf.data(), got))
        return rc == 1 ? damaged("data expands beyond its stated size") : stopped(cancelled);
      ended = zr == Z_STREAM_END;
      // Z_BUF_ERROR with no output means no progress was possible, so the next block is read.
      if (zr == Z_BUF_ERROR && got == 0) break;
    }
    // Input behind the stream end in this block is not inflated; pos and left still mark only the
    // bytes never read.
    if (ended) break;
  }
  if (!ended) return damaged("compressed data is truncated");
  if (produced != e.size) return damaged("data is shorter than its stated size");
  // pos and left cover the payload bytes never read, which the authentication code still covers.
  if (!authentic(fd, cipher, pos, left)) return damaged(kNotAuthentic);
  Decoded out;
  out.crc = crc;
  if (e.checksCrc() && crc != e.crc) out.status = Decoded::CrcError;
  return out;
}

}  // namespace englib
