#include "ArcView.h"

#include "DosDateTime.h"
#include "Names.h"
#include "unrar.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace unrar {

namespace {

constexpr uint8_t kSig4[7] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
constexpr uint8_t kSig5[8] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};
constexpr size_t kChunk = 256 * 1024;
constexpr uint64_t kMaxHeader5 = 2 * 1024 * 1024;
constexpr size_t kSfxSearch = 1024 * 1024;
constexpr uint64_t kMaxComment = 1024 * 1024;
// A RAR 4 link keeps its target as its data, and libarchive reads that in
// one piece of the packed size: a target is a path, far below this.
constexpr uint64_t kMaxLinkData = 64 * 1024;

uint64_t roundUp16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

void fixCrc4(Bytes& h) { put16(h.data(), uint16_t(crc32(0, h.data() + 2, h.size() - 2) & 0xffff)); }

}  // namespace

uint32_t dosTimeFromUnix(int64_t t) { return zipformat::unixToDosDateTime(time_t(t)); }

int64_t unixFromDosTime(uint32_t dos) {
  const auto t = zipformat::dosDateTimeToUnix(dos);
  return t ? int64_t(*t) : kNoUnixTime;
}

uint64_t winTimeFromUnix(int64_t t, uint32_t nsec) {
  if (t < -11644473600LL) return 0;
  return uint64_t(t + 11644473600LL) * 10000000ull + nsec / 100;
}

ArcView::~ArcView() = default;

long ArcView::fail(int code) {
  if (!error_) error_ = code;
  state_ = State::End;
  return -1;
}

long ArcView::read(const void** chunk) {
  if (error_) return -1;
  for (;;) {
    switch (state_) {
      case State::Signature: {
        int r = readSignature();
        if (r < 0) return -1;
        if (r == 0) {
          state_ = State::End;
          continue;
        }
        break;
      }
      case State::Header: {
        int r = format5_ ? readHeader5() : readHeader4();
        if (r < 0) return -1;
        if (r == 0) {
          state_ = State::VolumeEnd;
          continue;
        }
        if (out_.empty()) continue;
        break;
      }
      case State::Data: {
        long n = produceData(chunk);
        if (n != 0) return n;
        continue;
      }
      case State::VolumeEnd: {
        if (!(endMoreVolumes_ || lastSplitAfter_)) {
          state_ = State::End;
          continue;
        }
        int rc = in_.nextVolume();
        if (rc) return fail(rc);
        endMoreVolumes_ = lastSplitAfter_ = sawEnd_ = false;
        headersEncrypted_ = false;  // the next volume's main header says again
        state_ = State::Signature;
        continue;
      }
      case State::End:
        return 0;
    }
    // A header or signature is in out_.
    *chunk = out_.data();
    position_ += out_.size();
    return long(out_.size());
  }
}

int ArcView::readSignature() {
  uint8_t sig[8];
  size_t n = in_.readFull(sig, 7);
  if (n == 0 && !first_) return 0;
  bool ok4 = n == 7 && std::memcmp(sig, kSig4, 7) == 0;
  bool ok5 = n == 7 && std::memcmp(sig, kSig5, 7) == 0;
  if (!ok4 && !ok5 && first_) {
    // A self-extracting archive: the signature follows the program.
    Bytes head(kSfxSearch);
    std::memcpy(head.data(), sig, n);
    size_t got = n + in_.readFull(head.data() + n, kSfxSearch - n);
    for (size_t i = 1; i + 7 <= got; ++i) {
      if (std::memcmp(head.data() + i, kSig4, 6) == 0 && (head[i + 6] == 0 || head[i + 6] == 1)) {
        if (!in_.seekTo(i)) break;
        return readSignature();
      }
    }
    return int(fail(ERAR_BAD_ARCHIVE));
  }
  if (!ok4 && !ok5) return int(fail(ERAR_BAD_ARCHIVE));
  if (ok5) {
    if (in_.readFull(sig + 7, 1) != 1 || sig[7] != 0) return int(fail(ERAR_BAD_ARCHIVE));
  }
  if (!first_ && ok5 != format5_) return int(fail(ERAR_BAD_ARCHIVE));
  format5_ = ok5;
  info_.rar5 = ok5;
  first_ = false;
  out_.assign(sig, sig + (ok5 ? 8 : 7));
  state_ = State::Header;
  return 1;
}

// Bytes where a header should be that are none: handed on as the view's
// last chunk (libarchive says what it makes of them), and the walk ends
// marked damaged, since no end-of-archive block came first.
void ArcView::handOnDamaged(const uint8_t* p, size_t n) {
  out_.assign(p, p + n);
  state_ = State::End;
  damagedEnd_ = true;
}

int ArcView::emitHeader(const uint8_t* p, size_t n) {
  out_.assign(p, p + n);
  return 1;
}

// The rest of an encrypted header of `total` bytes whose first 16-byte
// block is decrypted in blk already: the blocks up to the padded length are
// read and decrypted, the padding dropped. False when the volume ends first.
bool ArcView::readEncryptedRest(crypto::CbcDecryptor& dec, const uint8_t* blk, size_t total, Bytes& h) {
  const size_t padded = roundUp16(total);
  h.resize(padded);
  std::memcpy(h.data(), blk, 16);
  if (in_.readFull(h.data() + 16, padded - 16) < padded - 16) return false;
  dec.decrypt(h.data() + 16, h.data() + 16, padded - 16);
  h.resize(total);
  return true;
}

// The rest of a plain header of `total` bytes whose first 7 are in base.
// When the volume ends first, what is there is handed on as the view's
// last chunk (libarchive reports the damage) and false returned.
bool ArcView::readPlainRest(const uint8_t* base, size_t total, Bytes& h) {
  h.resize(total);
  std::memcpy(h.data(), base, 7);
  const size_t got = in_.readFull(h.data() + 7, total - 7);
  if (got == total - 7) return true;
  h.resize(7 + got);
  handOnDamaged(h.data(), h.size());
  return false;
}

// ---- RAR 1.5 - 4.x ----

int ArcView::readHeader4() {
  Bytes h;
  if (headersEncrypted_) {
    uint8_t salt[8];
    size_t n = in_.readFull(salt, 8);
    if (n == 0) return 0;
    if (n < 8) return int(fail(ERAR_BAD_DATA));
    crypto::Rar3Key key;
    if (int rc = keys_.rar3(salt, key)) return int(fail(rc));
    crypto::CbcDecryptor dec(key.key.data(), 16, key.iv.data());
    uint8_t blk[16];
    if (in_.readFull(blk, 16) < 16) return int(fail(ERAR_BAD_DATA));
    dec.decrypt(blk, blk, 16);
    size_t size = le16(blk + 5);
    // A wrong key shows as a block type that does not exist or a size that
    // runs past the volume.
    bool knownType = blk[2] >= 0x72 && blk[2] <= 0x7b;
    uint64_t room = in_.volumeSize() - in_.offset() + 16;
    if (size < 7 || !knownType || roundUp16(size) > room) {
      keys_.rejected();
      return int(fail(ERAR_BAD_PASSWORD));
    }
    if (!readEncryptedRest(dec, blk, size, h)) return int(fail(ERAR_BAD_DATA));
    if ((crc32(0, h.data() + 2, size - 2) & 0xffff) != le16(h.data())) {
      keys_.rejected();
      return int(fail(ERAR_BAD_PASSWORD));
    }
  } else {
    uint8_t base[7];
    size_t n = in_.readFull(base, 7);
    if (n == 0) return 0;
    size_t size = n == 7 ? le16(base + 5) : 0;
    if (n < 7 || size < 7) {
      handOnDamaged(base, n);
      return 1;
    }
    if (!readPlainRest(base, size, h)) return 1;
  }

  uint8_t type = h[2];
  uint16_t flags = le16(h.data() + 3);
  uint64_t dataSize = (flags & 0x8000) && h.size() >= 11 ? le32(h.data() + 7) : 0;
  const EncRecord* enc = nullptr;
  EncRecord encRec;
  uint64_t outSize = dataSize;
  bool collect = false;

  if (type == 0x73) {  // main header
    info_.volume = flags & 0x0001;
    info_.hasComment = info_.hasComment || (flags & 0x0002);
    info_.locked = flags & 0x0004;
    info_.solid = flags & 0x0008;
    info_.newNumbering = flags & 0x0010;
    info_.recovery = flags & 0x0040;
    info_.signedArc = flags & 0x0020;
    if (info_.volume) info_.firstVolume = (flags & 0x0100) != 0 && in_.volumeIndex() == 0;
    if (flags & 0x0080) {
      headersEncrypted_ = true;
      info_.encHeaders = true;
      put16(h.data() + 3, uint16_t(flags & ~0x0080));
      fixCrc4(h);
    }
  } else if (type == 0x74 || type == 0x7a) {
    if (h.size() < 32) return int(fail(ERAR_BAD_DATA));
    const uint8_t* p = h.data();
    uint64_t pack = le32(p + 7), unp = le32(p + 11);
    uint8_t method = p[25];
    size_t nameSize = le16(p + 26);
    size_t pos = 32;
    if (flags & 0x0100) {
      if (h.size() < 40) return int(fail(ERAR_BAD_DATA));
      pack |= uint64_t(le32(p + 32)) << 32;
      unp |= uint64_t(le32(p + 36)) << 32;
      pos = 40;
    }
    if (pos + nameSize > h.size()) return int(fail(ERAR_BAD_DATA));
    // Sizes no archiver writes are refused here, before libarchive acts on
    // them: it takes 64-bit sizes as signed, and reads the target of a
    // link (hosts that keep Unix modes) as one piece of the packed size.
    const uint8_t host = p[15];
    const bool unixModes = host == 3 || host == 4 || host == 5;
    if (((pack | unp) >> 63) || (unixModes && (le32(p + 28) & 0xf000) == 0xa000 && pack > kMaxLinkData))
      return int(fail(ERAR_BAD_DATA));
    size_t namePos = pos;
    pos += nameSize;
    size_t saltPos = 0;
    if (flags & 0x0400) {
      if (pos + 8 > h.size()) return int(fail(ERAR_BAD_DATA));
      saltPos = pos;
    }
    dataSize = pack;
    outSize = pack;
    bool encrypted = flags & 0x0004;
    if (encrypted) {
      encRec.rar5 = false;
      encRec.supported = saltPos != 0 && p[24] >= 29;
      if (saltPos) std::memcpy(encRec.salt, p + saltPos, 8);
    }
    std::string rawName(reinterpret_cast<const char*>(p + namePos), nameSize);

    if (type == 0x7a) {
      if (rawName == "CMT") {
        info_.hasComment = true;
        if (!encrypted && pack <= kMaxComment && !(flags & 0x0003)) {
          collect = true;
          if (method == 0x30) {
            info_.commentStored = true;
          } else {
            // Packed: kept as a one-member archive for libarchive to unpack.
            info_.commentPacked = true;
            info_.commentHeader = h;
            info_.commentHeader[2] = 0x74;
            put16(info_.commentHeader.data() + 3, uint16_t(flags & ~0x0010));
            fixCrc4(info_.commentHeader);
          }
        }
      }
    } else {
      EntryInfo e;
      e.name = names::fromRar4(rawName, flags & 0x0200);
      e.flags = flags & (RHDF_SPLITBEFORE | RHDF_SPLITAFTER | RHDF_ENCRYPTED | RHDF_SOLID);
      if ((flags & 0x00e0) == 0x00e0) {
        e.flags |= RHDF_DIRECTORY;
        e.isDir = true;
      } else {
        e.dictKB = 64u << ((flags >> 5) & 7);
      }
      e.packSize = pack;
      e.unpSize = unp;
      e.hostOS = p[15];
      e.crc = le32(p + 16);
      e.hasCrc = true;
      e.hashType = RAR_HASH_CRC32;
      e.dosTime = le32(p + 20);
      e.unpVer = p[24];
      e.method = method;
      e.attr = le32(p + 28);
      // An archiver that had no time writes 0, which names no real moment.
      if (const int64_t t = unixFromDosTime(e.dosTime); t != kNoUnixTime) e.mtime = winTimeFromUnix(t, 0);
      if (e.hostOS == 3 && (e.attr & 0xf000) == 0xa000) e.redirType = FSREDIR_UNIXSYMLINK;
      if (e.hostOS != 3 && (e.attr & 0x10)) e.isDir = true, e.flags |= RHDF_DIRECTORY;
      e.encrypted = encrypted;
      e.enc = encRec;
      lastSplitAfter_ = flags & 0x0002;
      if (!addEntry(std::move(e), flags & 0x0001)) return int(fail(ERAR_BAD_DATA));
    }
    if (encrypted && encRec.supported) {
      enc = &encRec;
      // The view shows the member as plain: no password flag, no salt; a
      // stored member's data ends at its real size (the padding is dropped).
      h.erase(h.begin() + long(saltPos), h.begin() + long(saltPos) + 8);
      put16(h.data() + 3, uint16_t(flags & ~(0x0004 | 0x0400)));
      put16(h.data() + 5, uint16_t(h.size()));
      if (method == 0x30 && !(flags & 0x0003)) {
        outSize = std::min(unp, pack);
        put32(h.data() + 7, uint32_t(outSize));
        if (flags & 0x0100) put32(h.data() + 32, uint32_t(outSize >> 32));
      }
      fixCrc4(h);
    }
  } else if (type == 0x7b) {  // end of archive
    endMoreVolumes_ = flags & 0x0001;
    sawEnd_ = true;
    // libarchive's RAR 4 reader ends the archive at an end block unless an
    // entry is going on into the next volume: a volume that ends between
    // entries hides its end block, and the next volume's blocks follow.
    if (endMoreVolumes_ && !lastSplitAfter_)
      out_.clear();
    else
      emitHeader(h.data(), h.size());
    state_ = State::VolumeEnd;
    return 1;
  }

  emitHeader(h.data(), h.size());
  long owner = type == 0x74 && !entries_.empty() ? long(entries_.size() - 1) : -1;
  startData(dataSize, outSize, enc, collect, owner);
  return 1;
}

// ---- RAR 5 ----

int ArcView::readHeader5() {
  Bytes h;
  if (headersEncrypted_) {
    uint8_t iv[16];
    size_t n = in_.readFull(iv, 16);
    if (n == 0) return 0;
    if (n < 16 || !headerKeyReady_) return int(fail(ERAR_BAD_DATA));
    crypto::CbcDecryptor dec(headerKeys5_.key.data(), 32, iv);
    uint8_t blk[16];
    if (in_.readFull(blk, 16) < 16) return int(fail(ERAR_BAD_DATA));
    dec.decrypt(blk, blk, 16);
    Cursor c(blk + 4, 12);
    uint64_t size = c.vint();
    if (c.bad || size == 0 || size > kMaxHeader5) return int(fail(ERAR_BAD_DATA));
    size_t total = 4 + c.at + size_t(size);
    if (!readEncryptedRest(dec, blk, total, h)) return int(fail(ERAR_BAD_DATA));
    if (crc32(0, h.data() + 4, total - 4) != le32(h.data())) return int(fail(ERAR_BAD_DATA));
  } else {
    uint8_t base[7];
    size_t n = in_.readFull(base, 7);
    if (n == 0) return 0;
    Cursor c(base + 4, n > 4 ? n - 4 : 0);
    uint64_t size = c.vint();
    size_t total = c.bad ? 0 : 4 + c.at + size_t(std::min(size, kMaxHeader5));
    if (n < 7 || c.bad || size > kMaxHeader5 || total < 7) {
      handOnDamaged(base, n);
      return 1;
    }
    if (!readPlainRest(base, total, h)) return 1;
  }

  Cursor c(h.data() + 4, h.size() - 4);
  c.vint();  // size
  uint64_t type = c.vint();
  uint64_t hflags = c.vint();
  uint64_t extraSize = (hflags & 0x0001) ? c.vint() : 0;
  uint64_t dataSize = (hflags & 0x0002) ? c.vint() : 0;
  if (c.bad || extraSize > h.size()) return int(fail(ERAR_BAD_DATA));
  size_t fieldsAt = 4 + c.at;
  if (fieldsAt + extraSize > h.size()) return int(fail(ERAR_BAD_DATA));
  size_t extraAt = h.size() - size_t(extraSize);
  Cursor f(h.data() + fieldsAt, extraAt - fieldsAt);

  const EncRecord* enc = nullptr;
  EncRecord encRec;
  uint64_t outSize = dataSize;
  bool collect = false;

  switch (type) {
    case 1: {  // main
      uint64_t af = f.vint();
      info_.volume = af & 0x0001;
      info_.solid = af & 0x0004;
      info_.recovery = af & 0x0008;
      info_.locked = af & 0x0010;
      info_.newNumbering = true;
      if (af & 0x0002) {
        uint64_t volNo = f.vint();
        if (volNo != 0 && in_.volumeIndex() == 0) info_.firstVolume = false;
      }
      break;
    }
    case 4: {  // archive encryption: the headers after it are encrypted
      uint64_t version = f.vint();
      uint64_t ef = f.vint();
      encRec.rar5 = true;
      encRec.kdfCount = f.u8();
      const uint8_t* salt = f.take(16);
      if (f.bad) return int(fail(ERAR_BAD_DATA));
      if (version != 0) return int(fail(ERAR_UNKNOWN_FORMAT));
      std::memcpy(encRec.salt, salt, 16);
      if (ef & 0x0001) {
        const uint8_t* chk = f.take(12);
        if (f.bad) return int(fail(ERAR_BAD_DATA));
        encRec.hasCheck = true;
        std::memcpy(encRec.check, chk, 12);
      }
      if (int rc = keys_.rar5(encRec, headerKeys5_)) return int(fail(rc));
      headerKeyReady_ = true;
      headersEncrypted_ = true;
      info_.encHeaders = true;
      out_.clear();  // dropped from the view
      state_ = State::Header;
      return 1;
    }
    case 2:
    case 3: {
      uint64_t ff = f.vint();
      uint64_t unp = f.vint();
      uint64_t attr = f.vint();
      uint32_t mtime = (ff & 0x0002) ? f.u32() : 0;
      uint32_t dataCrc = (ff & 0x0004) ? f.u32() : 0;
      uint64_t comp = f.vint();
      uint64_t host = f.vint();
      uint64_t nameLen = f.vint();
      const uint8_t* nameP = f.take(size_t(std::min<uint64_t>(nameLen, f.left() + 1)));
      if (f.bad) return int(fail(ERAR_BAD_DATA));
      // libarchive takes sizes as signed: one past that is damage.
      if ((dataSize >> 63) || (!(ff & 0x0008) && (unp >> 63))) return int(fail(ERAR_BAD_DATA));
      std::string name(reinterpret_cast<const char*>(nameP), size_t(nameLen));
      size_t fieldsEnd = fieldsAt + f.at;

      EntryInfo e;
      e.rar5 = true;
      bool blake = false;
      // Extra records: remember where each one is, to drop some.
      struct Span {
        size_t at, len;
        uint64_t type;
      };
      std::vector<Span> spans;
      Cursor x(h.data() + extraAt, size_t(extraSize));
      while (x.left() > 0) {
        size_t recAt = x.at;
        uint64_t recSize = x.vint();
        size_t bodyAt = x.at;
        if (x.bad || recSize == 0 || recSize > x.left()) break;
        Cursor r(h.data() + extraAt + bodyAt, size_t(recSize));
        uint64_t rt = r.vint();
        spans.push_back({extraAt + recAt, bodyAt - recAt + size_t(recSize), rt});
        if (rt == 1) {  // encryption
          uint64_t version = r.vint();
          uint64_t ef = r.vint();
          encRec.rar5 = true;
          encRec.kdfCount = r.u8();
          const uint8_t* salt = r.take(16);
          const uint8_t* iv = r.take(16);
          if (!r.bad) {
            std::memcpy(encRec.salt, salt, 16);
            std::memcpy(encRec.iv, iv, 16);
          }
          if (ef & 0x0001) {
            const uint8_t* chk = r.take(12);
            if (!r.bad) {
              encRec.hasCheck = true;
              std::memcpy(encRec.check, chk, 12);
            }
          }
          encRec.tweaked = ef & 0x0002;
          encRec.supported = !r.bad && version == 0;
          e.encrypted = true;
        } else if (rt == 2) {  // hash
          if (r.vint() == 0) {
            const uint8_t* d = r.take(32);
            if (!r.bad) {
              std::memcpy(e.hash, d, 32);
              blake = true;
            }
          }
        } else if (rt == 3) {  // times
          uint64_t tf = r.vint();
          bool unixFmt = tf & 0x0001;
          uint64_t t[3] = {0, 0, 0};
          bool has[3] = {bool(tf & 0x2), bool(tf & 0x4), bool(tf & 0x8)};
          for (int i = 0; i < 3; ++i)
            if (has[i]) t[i] = unixFmt ? r.u32() : r.u64();
          uint32_t ns[3] = {0, 0, 0};
          if (unixFmt && (tf & 0x10))
            for (int i = 0; i < 3; ++i)
              if (has[i]) ns[i] = r.u32() & 0x3fffffff;
          if (!r.bad) {
            uint64_t* dst[3] = {&e.mtime, &e.ctime, &e.atime};
            for (int i = 0; i < 3; ++i)
              if (has[i]) *dst[i] = unixFmt ? winTimeFromUnix(int64_t(t[i]), ns[i]) : t[i];
            if (has[0]) {
              int64_t secs = unixFmt ? int64_t(t[0]) : int64_t(t[0] / 10000000) - 11644473600LL;
              e.dosTime = dosTimeFromUnix(secs);
              mtime = 0;
            }
          }
        } else if (rt == 5) {  // link or copy
          uint64_t kind = r.vint();
          uint64_t lf = r.vint();
          uint64_t len = r.vint();
          const uint8_t* t = r.take(size_t(std::min<uint64_t>(len, r.left() + 1)));
          if (!r.bad) {
            e.redirType = uint32_t(kind);
            e.dirTarget = lf & 0x0001;
            e.redirName.assign(reinterpret_cast<const char*>(t), size_t(len));
          }
        }
        x.at = bodyAt + size_t(recSize);
      }

      uint32_t method = uint32_t((comp >> 7) & 7);
      bool split = hflags & 0x0018;
      if (type == 3) {
        if (name == "CMT") {
          info_.hasComment = true;
          if (!e.encrypted && dataSize <= kMaxComment && !split) {
            collect = true;
            if (method == 0) {
              info_.commentStored = true;
            } else {
              info_.commentPacked = true;
              info_.commentHeader = h;
              Cursor sz(h.data() + 4, h.size() - 4);
              sz.vint();
              info_.commentHeader[4 + sz.at] = 2;  // a file header
              put32(info_.commentHeader.data(), crc32(0, info_.commentHeader.data() + 4, info_.commentHeader.size() - 4));
            }
          }
        }
      } else {
        e.name = host == 0 ? names::backslashes(name) : name;
        e.name = names::validUtf8(e.name);
        e.flags = (e.encrypted ? RHDF_ENCRYPTED : 0) | ((hflags & 0x0008) ? RHDF_SPLITBEFORE : 0) |
                  ((hflags & 0x0010) ? RHDF_SPLITAFTER : 0) | ((comp & 0x40) ? RHDF_SOLID : 0) |
                  ((ff & 0x0001) ? RHDF_DIRECTORY : 0);
        e.isDir = ff & 0x0001;
        e.packSize = dataSize;
        e.unpSize = unp;
        e.unpSizeKnown = !(ff & 0x0008);
        e.attr = uint32_t(attr);
        e.hostOS = host == 0 ? 2 : host == 1 ? 3 : uint32_t(host);
        e.unpVer = (comp & 0x3f) == 0 ? 50 : 70;
        e.method = 0x30 + method;
        e.dictKB = e.isDir ? 0 : 128u << ((comp >> 10) & 0xf);
        if (ff & 0x0004) {
          e.crc = dataCrc;
          e.hasCrc = true;
        }
        if (blake)
          e.hashType = RAR_HASH_BLAKE2;
        else if (e.hasCrc)
          e.hashType = RAR_HASH_CRC32;
        if ((ff & 0x0002) && mtime) {
          e.dosTime = dosTimeFromUnix(mtime);
          e.mtime = winTimeFromUnix(mtime, 0);
        }
        e.enc = encRec;
        lastSplitAfter_ = hflags & 0x0010;
        if (!addEntry(std::move(e), hflags & 0x0008)) return int(fail(ERAR_BAD_DATA));
      }

      if (encRec.rar5 && encRec.supported && (hflags & 0x0002)) {
        enc = &encRec;
        if (method == 0 && !(ff & 0x0008) && !split) outSize = std::min(unp, dataSize);
        // Packed data ends inside its last cipher block; libarchive reads
        // the padding as one more block unless it is cut off here, which
        // takes the key.
        bool padded = false;
        if (method != 0 && !split) {
          uint64_t end;
          if (cutPadding_ && packedEnd5(in_.offset(), dataSize, encRec, end))
            outSize = end;
          else
            padded = true;
        }
        if (type == 2 && !(hflags & 0x0008) && !entries_.empty()) entries_.back().paddedView = padded;
        // Rewrite the header without the encryption record (and without the
        // keyed checksums, which only the password can check).
        Bytes body;
        putVint(body, type);
        Bytes extra;
        for (const auto& s : spans) {
          if (s.type == 1) continue;
          if (encRec.tweaked && s.type == 2) continue;
          extra.insert(extra.end(), h.begin() + long(s.at), h.begin() + long(s.at + s.len));
        }
        uint64_t hf = (hflags & ~uint64_t(0x0001)) | (extra.empty() ? 0 : 0x0001);
        putVint(body, hf);
        if (!extra.empty()) putVint(body, extra.size());
        putVint(body, outSize);
        uint64_t ff2 = encRec.tweaked ? (ff & ~uint64_t(0x0004)) : ff;
        Cursor g(h.data() + fieldsAt, fieldsEnd - fieldsAt);
        g.vint();
        putVint(body, ff2);
        // unpacked size, attributes, mtime: copied as they are
        size_t afterFlags = fieldsAt + g.at;
        Cursor g2(h.data() + afterFlags, fieldsEnd - afterFlags);
        g2.vint();
        g2.vint();
        if (ff & 0x0002) g2.u32();
        body.insert(body.end(), h.begin() + long(afterFlags), h.begin() + long(afterFlags + g2.at));
        if (ff2 & 0x0004) put32((body.resize(body.size() + 4), body.data() + body.size() - 4), dataCrc);
        if (ff & 0x0004) g2.u32();
        body.insert(body.end(), h.begin() + long(afterFlags + g2.at), h.begin() + long(extraAt));
        body.insert(body.end(), extra.begin(), extra.end());
        Bytes out(4);
        putVint(out, body.size());
        out.insert(out.end(), body.begin(), body.end());
        put32(out.data(), crc32(0, out.data() + 4, out.size() - 4));
        h = std::move(out);
      }
      break;
    }
    case 5: {  // end of archive
      uint64_t ef = f.vint();
      endMoreVolumes_ = ef & 0x0001;
      sawEnd_ = true;
      emitHeader(h.data(), h.size());
      state_ = State::VolumeEnd;
      return 1;
    }
    default:
      break;
  }
  emitHeader(h.data(), h.size());
  long owner = type == 2 && !entries_.empty() ? long(entries_.size() - 1) : -1;
  startData(dataSize, outSize, enc, collect, owner);
  return 1;
}

// Walks the compressed blocks of an encrypted RAR 5 member (decrypting only
// their headers) to the end of its last block.
bool ArcView::packedEnd5(uint64_t dataAt, uint64_t size, const EncRecord& enc, uint64_t& end) {
  crypto::Rar5Keys keys;
  if (!keys_.rar5Known(enc, keys)) return false;
  uint64_t pos = 0;
  for (int blocks = 0; blocks < 1 << 20; ++blocks) {
    if (pos + 3 > size) return false;
    // Cipher blocks holding pos .. pos+5, with the one before as IV.
    uint64_t first = pos / 16 * 16;
    uint8_t raw[48], plain[32];
    size_t want = size_t(std::min<uint64_t>(32, size - first));
    if (want < 16) return false;
    want &= ~size_t(15);
    uint8_t iv[16];
    if (first == 0) {
      std::memcpy(iv, enc.iv, 16);
    } else if (in_.readAt(dataAt + first - 16, iv, 16) != 16) {
      return false;
    }
    if (in_.readAt(dataAt + first, raw, want) != want) return false;
    crypto::CbcDecryptor dec(keys.key.data(), 32, iv);
    dec.decrypt(raw, plain, want);
    size_t at = size_t(pos - first);
    if (at + 2 > want) return false;
    uint8_t flags = plain[at], check = plain[at + 1];
    size_t count = ((flags >> 3) & 3) + 1;
    if (at + 2 + count > want || count > 3) return false;
    uint64_t blockSize = 0;
    uint8_t sum = 0x5a ^ flags;
    for (size_t i = 0; i < count; ++i) {
      blockSize |= uint64_t(plain[at + 2 + i]) << (8 * i);
      sum ^= plain[at + 2 + i];
    }
    if (sum != check) return false;
    pos += 2 + count + blockSize;
    if (pos > size) return false;
    if (flags & 0x40) {  // last block of the member
      end = pos;
      return true;
    }
  }
  return false;
}

bool ArcView::addEntry(EntryInfo&& e, bool continuation) {
  if (continuation) {
    // Walking from a later volume: its first entry goes on with one from
    // the volume before, which this walk has not seen.
    if (skipLeadingContinuation_ && entries_.empty()) return true;
    // A continuation goes on with the entry just before it, which says that
    // it goes on and has the same name. Anything else would put one entry's
    // name on another's data.
    if (entries_.empty() || !(entries_.back().flags & RHDF_SPLITAFTER) || entries_.back().name != e.name) return false;
    EntryInfo& last = entries_.back();
    last.packSize += e.packSize;
    ++last.parts;
    if (!(e.flags & RHDF_SPLITAFTER)) {
      last.flags &= ~uint32_t(RHDF_SPLITAFTER);
      if (e.hasCrc) {
        last.crc = e.crc;
        last.hasCrc = true;
      }
      if (e.hashType == RAR_HASH_BLAKE2) {
        last.hashType = RAR_HASH_BLAKE2;
        std::memcpy(last.hash, e.hash, 32);
      }
    }
    return true;
  }
  e.volume = in_.currentName();
  entries_.push_back(std::move(e));
  return true;
}

// ---- data ----

int ArcView::startData(uint64_t raw, uint64_t out, const EncRecord* enc, bool collect, long owner) {
  regionOwner_ = owner;
  regionRaw_ = false;
  rawLeft_ = raw;
  outLeft_ = std::min(out, raw);
  regionEncrypted_ = enc != nullptr;
  if (enc) regionEnc_ = *enc;
  regionCollect_ = collect && collect_;
  cipher_.reset();
  state_ = raw ? State::Data : State::Header;
  return 0;
}

// The cipher for the current region, when the password is known. Keys are
// never asked for here: libarchive reads some data while reading a header
// (a RAR 4 link's target, for one), and a password is asked only for a
// member that is to be tested or extracted, before its data is read.
bool ArcView::ensureCipher() {
  if (cipher_) return true;
  if (regionEnc_.rar5) {
    crypto::Rar5Keys k;
    if (!keys_.rar5Known(regionEnc_, k)) return false;
    cipher_ = std::make_unique<crypto::CbcDecryptor>(k.key.data(), 32, regionEnc_.iv);
  } else {
    crypto::Rar3Key k;
    if (!keys_.rar3Known(regionEnc_.salt, k)) return false;
    cipher_ = std::make_unique<crypto::CbcDecryptor>(k.key.data(), 16, k.iv.data());
  }
  return true;
}

void ArcView::finishRegion() {
  cipher_.reset();
  regionCollect_ = false;
  state_ = State::Header;
}

long ArcView::produceData(const void** chunk) {
  if (outLeft_ == 0) {
    if (rawLeft_) {
      uint64_t s = in_.skip(rawLeft_);
      if (s < rawLeft_) {
        rawLeft_ = 0;
        state_ = State::End;
        return 0;
      }
      rawLeft_ = 0;
    }
    finishRegion();
    return 0;
  }
  if (out_.size() < kChunk) out_.resize(kChunk);
  if (regionEncrypted_ && !regionRaw_ && !ensureCipher()) {
    regionRaw_ = true;
    if (regionOwner_ >= 0 && size_t(regionOwner_) < entries_.size()) entries_[size_t(regionOwner_)].servedRaw = true;
  }
  if (!regionEncrypted_ || regionRaw_) {
    size_t want = size_t(std::min<uint64_t>(outLeft_, kChunk));
    long r = in_.read(out_.data(), want);
    if (r < 0) return fail(ERAR_EREAD);
    if (r == 0) {  // cut short: libarchive sees the end and reports it
      state_ = State::End;
      return 0;
    }
    rawLeft_ -= uint64_t(r);
    outLeft_ -= uint64_t(r);
    if (regionCollect_) info_.comment.append(reinterpret_cast<char*>(out_.data()), size_t(r));
    position_ += uint64_t(r);
    *chunk = out_.data();
    return r;
  }
  size_t want = size_t(std::min<uint64_t>(rawLeft_, kChunk)) & ~size_t(15);
  if (want == 0) {  // not whole cipher blocks: damaged
    in_.skip(rawLeft_);
    rawLeft_ = outLeft_ = 0;
    state_ = State::End;
    return 0;
  }
  size_t got = in_.readFull(out_.data(), want);
  size_t whole = got & ~size_t(15);
  if (whole == 0) {
    state_ = State::End;
    return 0;
  }
  cipher_->decrypt(out_.data(), out_.data(), whole);
  rawLeft_ -= got;
  size_t give = size_t(std::min<uint64_t>(whole, outLeft_));
  outLeft_ -= give;
  if (got < want) outLeft_ = 0, rawLeft_ = 0, state_ = State::End;  // cut short
  if (regionCollect_) info_.comment.append(reinterpret_cast<char*>(out_.data()), give);
  position_ += give;
  *chunk = out_.data();
  if (give == 0) return 0;
  return long(give);
}

int64_t ArcView::skip(int64_t n) {
  if (state_ != State::Data || n <= 0 || regionCollect_ || error_) return 0;
  uint64_t want = uint64_t(n);
  if (!regionEncrypted_) {
    uint64_t k = std::min(want, outLeft_);
    uint64_t s = in_.skip(k);
    rawLeft_ -= s;
    outLeft_ -= s;
    position_ += s;
    if (outLeft_ == 0) finishRegion();
    return int64_t(s);
  }
  if (want < outLeft_) return 0;
  uint64_t give = outLeft_;
  uint64_t s = in_.skip(rawLeft_);
  if (s < rawLeft_) {
    rawLeft_ = outLeft_ = 0;
    state_ = State::End;
    return 0;
  }
  rawLeft_ = outLeft_ = 0;
  position_ += give;
  finishRegion();
  return int64_t(give);
}

int ArcView::scanSplitEntry(const std::string& name, EntryInfo& whole, bool& found) {
  skipLeadingContinuation_ = true;
  found = false;
  long at = -1;  // the entry's first part, once read
  for (;;) {
    if (at < 0 && !entries_.empty() && entries_.back().name == name && (entries_.back().flags & RHDF_SPLITAFTER))
      at = long(entries_.size() - 1);
    if (at >= 0 && (entries_.size() > size_t(at) + 1 || !(entries_[size_t(at)].flags & RHDF_SPLITAFTER))) break;
    const void* chunk;
    if (read(&chunk) <= 0) break;
    if (state_ == State::Data) skip(int64_t(outLeft_));
  }
  if (at >= 0) {
    whole = entries_[size_t(at)];
    found = true;
  }
  return error_;
}

int ArcView::scanToFirstEntry() {
  for (;;) {
    const void* chunk;
    long r = read(&chunk);
    if (r < 0) return error_;
    if (r == 0 || !entries_.empty()) return 0;
    if (state_ == State::Data && !regionCollect_) skip(int64_t(outLeft_));
  }
}

}  // namespace unrar
