/*
 * Streams one large file into the archive. A local header is written first, then copyPass reads,
 * checksums, optionally deflates and encrypts the file block by block, and the header is patched
 * with the final CRC and sizes. When deflate did not shrink the data, streamFile truncates back to
 * the header and makes a second, stored pass. A file that cannot be opened or read, or that
 * changes while it is read, is truncated away and reported as skipped. Write errors and cancels
 * are fatal.
 */
#include "StreamMember.h"

#include "Crc32.h"
#include "File.h"
#include "PkCrypt.h"
#include "WinZipAes.h"
#include "Text.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <zlib.h>

namespace englib {

namespace {

constexpr size_t kBlock = 1 << 20;

struct Deflater {
  z_stream z{};
  bool ready = false;
  explicit Deflater(int level) {
    // Negative window bits give a raw deflate stream with no zlib header, which is the form a ZIP
    // member holds.
    ready = deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!ready) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&z); }
};

enum class Pass { Ok, ReadError, WriteError, Cancelled, Grew };

// One pass over the file: CRC, optional deflate and encryption, written out.
// limit: the sizes past which the file grew beyond what its local header
// has room for.
using Encrypt = std::function<void(uint8_t*, size_t)>;

// crc, size and written restart at zero on each call, so a second pass recomputes them from
// scratch.
Pass copyPass(int in, bool deflate, int level, const Encrypt& cipher, ArchiveWriter& w, Reporter* r, uint32_t& crc,
              uint64_t& size, uint64_t& written, uint64_t limit) {
  std::vector<uint8_t> inBuf(kBlock), outBuf(kBlock + 1024);
  std::optional<Deflater> d;
  if (deflate) d.emplace(level);
  crc = 0;
  size = written = 0;
  for (;;) {
    ssize_t got = readUpTo(in, inBuf.data(), inBuf.size());
    if (got < 0) return Pass::ReadError;
    crc = crc32Update(crc, inBuf.data(), size_t(got));
    size += uint64_t(got);
    // This is checked on the input size before the block is written, so a file that reached the
    // limit is given up without emitting that block.
    if (size >= limit) return Pass::Grew;
    // A short read marks the end. A file that is an exact multiple of the block size ends with one
    // extra read of 0 bytes, which still finishes the deflate stream.
    bool last = size_t(got) < inBuf.size();
    auto emit = [&](uint8_t* p, size_t n) {
      if (cipher) cipher(p, n);
      written += n;
      return w.write(p, n);
    };
    if (!deflate) {
      if (!emit(inBuf.data(), size_t(got))) return Pass::WriteError;
    } else {
      d->z.next_in = inBuf.data();
      d->z.avail_in = uInt(got);
      int rc;
      // The loop repeats while deflate fills the whole output buffer. On the last block it also
      // runs until the stream end, so all pending output is flushed.
      do {
        d->z.next_out = outBuf.data();
        d->z.avail_out = uInt(outBuf.size());
        rc = ::deflate(&d->z, last ? Z_FINISH : Z_NO_FLUSH);
        size_t n = outBuf.size() - d->z.avail_out;
        if (n && !emit(outBuf.data(), n)) return Pass::WriteError;
      } while (d->z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    // Output is checked too, since deflate can make data larger.
    if (written >= limit) return Pass::Grew;
    if (r && got > 0 && !r->progress(uint64_t(got))) return Pass::Cancelled;
    if (last) return Pass::Ok;
  }
}

}  // namespace

StreamResult streamFile(const SourceFile& f, const CompressSettings& s, ArchiveWriter& w, Reporter& r, NewEntry& entry,
                        uint64_t& headerPos, std::string& error) {
  entry = entryFor(f, s);
  Fd in(openScannedFile(f.path, f.viaLink));
  if (!in.valid()) {
    // EINVAL and ELOOP from the open are reported as the file having become a non-regular file or
    // a symbolic link since the scan.
    r.message(ENGINE_ERR_OPEN, errno == EINVAL  ? f.path + " is no longer a regular file; file skipped"
                               : errno == ELOOP ? f.path + " is now a symbolic link; file skipped"
                                                : "cannot open " + f.path + ": " + errnoText(errno) + "; file skipped");
    return r.cancelled() ? StreamResult::Fatal : StreamResult::Skipped;
  }
  bool encrypt = entry.flags & kFlagEncrypted;
  const uint8_t aes = entry.aesStrength;
  const size_t headerLen = !encrypt ? 0 : aes ? aesHeaderSize(aes) : kCryptHeaderSize;
  uint32_t crc = 0;
  uint64_t size = 0, written = 0;
  if (encrypt && !aes) {  // the encryption header carries a CRC byte: read the file once for it
    std::vector<uint8_t> buf(kBlock);
    for (ssize_t got; (got = readUpTo(in.get(), buf.data(), buf.size())) > 0;)
      crc = crc32Update(crc, buf.data(), size_t(got));
    ::lseek(in.get(), 0, SEEK_SET);
  }
  // firstCrc is the CRC from before any writing. Its top byte goes into the PKWARE header, and a
  // different CRC after the pass means the file changed.
  uint32_t firstCrc = crc;
  headerPos = w.position();
  bool deflate = entry.method == kMethodDeflate;
  // Room for ZIP64 sizes in the local header when the file may reach 4 GiB
  // (deflate that does not shrink is stored, so neither size grows much).
  entry.zip64Local = f.size + 65536 >= kMax32;
  // Without ZIP64 room, copyPass gives up once either the input or the output reaches kMax32.
  const uint64_t limit = entry.zip64Local ? UINT64_MAX : kMax32;
  // At most two passes are made: the chosen method first, then stored if deflate did not shrink
  // the data. Every break leads to the fatal write error below.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!w.write(localHeader(entry))) break;
    std::optional<PkCipher> cipher;
    std::unique_ptr<AesCipher> aesCipher;
    Encrypt encrypter;
    if (encrypt) {
      // hdr is sized for the larger header kind, and only headerLen bytes of it are written.
      uint8_t hdr[kAesMaxHeaderSize > kCryptHeaderSize ? kAesMaxHeaderSize : kCryptHeaderSize];
      bool made = false;
      if (aes) {
        made = makeAesHeader(s.password, aes, hdr, aesCipher);
        // The lambdas capture the ciphers by reference. Both live until the end of this iteration,
        // past the copyPass call that uses them.
        encrypter = [&aesCipher](uint8_t* p, size_t n) { aesCipher->encrypt(p, n); };
      } else {
        cipher.emplace(s.password);
        made = makeCryptHeader(*cipher, uint8_t(firstCrc >> 24), hdr);
        encrypter = [&cipher](uint8_t* p, size_t n) { cipher->encrypt(p, n); };
      }
      if (!made) {
        r.message(ENGINE_ERR_READ, "no random bytes for the encryption header: " + errnoText(errno) + "; file skipped");
        return r.cancelled() ? StreamResult::Fatal : StreamResult::Skipped;
      }
      if (!w.write(hdr, headerLen)) break;
    }
    // Progress is reported only on the first attempt, so a stored retry does not count the file
    // twice.
    Pass p = copyPass(in.get(), deflate, s.level, encrypter, w, attempt == 0 ? &r : nullptr, crc, size, written, limit);
    if (p == Pass::Cancelled) return StreamResult::Fatal;
    if (p == Pass::WriteError) break;
    // A file that changed while it was read is not stored, so a move never
    // deletes a file whose copy is incomplete.
    const bool changed = (encrypt && !aes && crc != firstCrc) || (p == Pass::Ok && size != f.size);
    if (p == Pass::ReadError || p == Pass::Grew || changed) {
      // Truncating to headerPos drops this file's header and data, leaving the archive as it was
      // before the file.
      if (!w.truncateTo(headerPos)) break;
      std::string why = p == Pass::ReadError ? "cannot read " + f.path + ": " + errnoText(errno)
                                             : f.path + " changed while it was added";
      r.message(ENGINE_ERR_READ, why + "; file skipped");
      return r.cancelled() ? StreamResult::Fatal : StreamResult::Skipped;
    }
    // For example, 5000000 bytes read and 5000100 written counts as not shrunk, and the file is
    // stored on the second pass.
    if (deflate && written >= size) {
      // Did not shrink: store it instead.
      if (!w.truncateTo(headerPos) || ::lseek(in.get(), 0, SEEK_SET) != 0) break;
      deflate = false;
      entry.method = kMethodStore;
      continue;
    }
    entry.crc = crc;
    entry.size = size;
    if (aes) {
      uint8_t code[kAesMacSize];
      aesCipher->authCode(code);
      if (!w.write(code, sizeof code)) break;
    }
    // compSize counts the encryption header and, with AES, the authentication code on top of the
    // data written.
    entry.compSize = written + headerLen + (aes ? kAesMacSize : 0);
    entry.versionNeeded = (deflate || encrypt) ? 20 : 10;
    // The local header is rewritten in place at headerPos with the real CRC and sizes.
    if (!w.patch(headerPos, localHeader(entry))) break;
    return StreamResult::Ok;
  }
  error = "write error on the new archive: " + errnoText(errno);
  return StreamResult::Fatal;
}

}  // namespace englib
