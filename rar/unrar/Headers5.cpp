// RAR 5 blocks: each header read (decrypted when the archive encrypts its
// headers), recorded and handed on as libarchive should see it. readHeader5
// reads a header and its common fields and gives it to the reader of its
// block type.
#include "ArcView.h"
#include "Headers.h"
#include "Names.h"
#include "unrar.h"

#include <algorithm>
#include <cstring>

namespace unrar {

// One header as read, with the fields every block type has.
struct Block5 {
  Bytes h;  // the whole header, decrypted
  uint64_t type = 0;
  uint64_t flags = 0;     // header flags
  uint64_t dataSize = 0;  // data that follows the header
  size_t fieldsAt = 0;    // the block type's own fields: fieldsAt .. extraAt
  size_t extraAt = 0;     // the extra area: extraAt .. the end
  Cursor fields() const { return Cursor(h.data() + fieldsAt, extraAt - fieldsAt); }
};

namespace {

// The format allows no longer header; a size past it is damage.
constexpr uint64_t kMaxHeader5 = 2 * 1024 * 1024;

constexpr uint64_t kMainBlock = 1, kFileBlock = 2, kServiceBlock = 3, kEncryptionBlock = 4, kEndBlock = 5;

// The fields every header has after its size: type, flags, the sizes of
// the extra area and of the data. False when they do not fit the header.
bool splitBlock5(Block5& b) {
  Cursor c(b.h.data() + 4, b.h.size() - 4);
  c.vint();  // size
  b.type = c.vint();
  b.flags = c.vint();
  uint64_t extraSize = (b.flags & 0x0001) ? c.vint() : 0;
  b.dataSize = (b.flags & 0x0002) ? c.vint() : 0;
  if (c.bad || extraSize > b.h.size()) return false;
  b.fieldsAt = 4 + c.at;
  if (b.fieldsAt + extraSize > b.h.size()) return false;
  b.extraAt = b.h.size() - size_t(extraSize);
  return true;
}

// A file or service header's own fields, up to its extra area.
struct FileFields5 {
  uint64_t flags = 0;  // file flags
  uint64_t unpSize = 0, attr = 0;
  uint32_t mtime = 0;  // Unix seconds, when the flags say so
  uint32_t dataCrc = 0;
  uint64_t comp = 0, host = 0;
  std::string name;  // as stored
  size_t end = 0;    // where they end in the header
};

// False when they are cut short or give sizes no archiver writes.
bool readFileFields5(const Block5& b, FileFields5& ff) {
  Cursor f = b.fields();
  ff.flags = f.vint();
  ff.unpSize = f.vint();
  ff.attr = f.vint();
  ff.mtime = (ff.flags & 0x0002) ? f.u32() : 0;
  ff.dataCrc = (ff.flags & 0x0004) ? f.u32() : 0;
  ff.comp = f.vint();
  ff.host = f.vint();
  uint64_t nameLen = f.vint();
  const uint8_t* nameP = f.take(size_t(std::min<uint64_t>(nameLen, f.left() + 1)));
  if (f.bad) return false;
  // libarchive takes sizes as signed: one past that is damage.
  if ((b.dataSize >> 63) || (!(ff.flags & 0x0008) && (ff.unpSize >> 63))) return false;
  ff.name.assign(reinterpret_cast<const char*>(nameP), size_t(nameLen));
  ff.end = b.fieldsAt + f.at;
  return true;
}

// Where one extra record is in the header, to leave some out of the view.
struct Span {
  size_t at, len;
  uint64_t type;
};

// What a file or service header's extra area holds besides the entry's
// own fields.
struct FileExtra5 {
  std::vector<Span> spans;
  bool blake = false;       // the entry's hash is a BLAKE2sp one
  bool timesMtime = false;  // a times record gave the modification time
};

// One extra record each, r past the record's type. A hash, times or link
// record cut short sets nothing; an encryption record cut short still marks
// the entry encrypted, with a record that is not supported.
void encryptionRecord5(Cursor& r, EntryInfo& e, EncRecord& rec) {
  uint64_t version = r.vint();
  uint64_t ef = r.vint();
  rec.rar5 = true;
  rec.kdfCount = r.u8();
  const uint8_t* salt = r.take(16);
  const uint8_t* iv = r.take(16);
  if (!r.bad) {
    std::memcpy(rec.salt, salt, 16);
    std::memcpy(rec.iv, iv, 16);
  }
  if (ef & 0x0001) {
    const uint8_t* chk = r.take(12);
    if (!r.bad) {
      rec.hasCheck = true;
      std::memcpy(rec.check, chk, 12);
    }
  }
  rec.tweaked = ef & 0x0002;
  rec.supported = !r.bad && version == 0;
  e.encrypted = true;
}

void hashRecord5(Cursor& r, EntryInfo& e, FileExtra5& out) {
  if (r.vint() == 0) {
    const uint8_t* d = r.take(32);
    if (!r.bad) {
      std::memcpy(e.hash, d, 32);
      out.blake = true;
    }
  }
}

void timesRecord5(Cursor& r, EntryInfo& e, FileExtra5& out) {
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
  if (r.bad) return;
  uint64_t* dst[3] = {&e.mtime, &e.ctime, &e.atime};
  for (int i = 0; i < 3; ++i)
    if (has[i]) *dst[i] = unixFmt ? winTimeFromUnix(int64_t(t[i]), ns[i]) : t[i];
  if (has[0]) {
    int64_t secs = unixFmt ? int64_t(t[0]) : int64_t(t[0] / 10000000) - 11644473600LL;
    e.dosTime = dosTimeFromUnix(secs);
    out.timesMtime = true;
  }
}

void linkRecord5(Cursor& r, EntryInfo& e) {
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

// The extra records: encryption into rec, hash, times and link into e. A
// damaged record ends the area; what came before it counts.
void readFileExtra5(const Block5& b, EntryInfo& e, EncRecord& rec, FileExtra5& out) {
  const Bytes& h = b.h;
  Cursor x(h.data() + b.extraAt, h.size() - b.extraAt);
  while (x.left() > 0) {
    size_t recAt = x.at;
    uint64_t recSize = x.vint();
    size_t bodyAt = x.at;
    if (x.bad || recSize == 0 || recSize > x.left()) break;
    Cursor r(h.data() + b.extraAt + bodyAt, size_t(recSize));
    uint64_t rt = r.vint();
    out.spans.push_back({b.extraAt + recAt, bodyAt - recAt + size_t(recSize), rt});
    switch (rt) {
      case 1: encryptionRecord5(r, e, rec); break;
      case 2: hashRecord5(r, e, out); break;
      case 3: timesRecord5(r, e, out); break;
      case 5:  // link or copy
        linkRecord5(r, e);
        break;
      default:  // kept in the view as it is
        break;
    }
    x.at = bodyAt + size_t(recSize);
  }
}

// A file header's record: its fields, with the extra area's already in e.
void fillEntry5(EntryInfo& e, const Block5& b, const FileFields5& f, const FileExtra5& x, const EncRecord& rec) {
  const uint64_t hflags = b.flags, ff = f.flags, comp = f.comp;
  e.name = f.host == 0 ? names::backslashes(f.name) : f.name;
  e.name = names::validUtf8(e.name);
  e.flags = (e.encrypted ? RHDF_ENCRYPTED : 0) | ((hflags & 0x0008) ? RHDF_SPLITBEFORE : 0) |
            ((hflags & 0x0010) ? RHDF_SPLITAFTER : 0) | ((comp & 0x40) ? RHDF_SOLID : 0) |
            ((ff & 0x0001) ? RHDF_DIRECTORY : 0);
  e.isDir = ff & 0x0001;
  e.packSize = b.dataSize;
  e.unpSize = f.unpSize;
  e.unpSizeKnown = !(ff & 0x0008);
  e.attr = uint32_t(f.attr);
  e.hostOS = f.host == 0 ? 2 : f.host == 1 ? 3 : uint32_t(f.host);
  e.unpVer = (comp & 0x3f) == 0 ? 50 : 70;
  e.method = 0x30 + uint32_t((comp >> 7) & 7);
  e.dictKB = e.isDir ? 0 : 128u << ((comp >> 10) & 0xf);
  if (ff & 0x0004) {
    e.crc = f.dataCrc;
    e.hasCrc = true;
  }
  if (x.blake) e.hashType = RAR_HASH_BLAKE2;
  else if (e.hasCrc) e.hashType = RAR_HASH_CRC32;
  // A times record's modification time (to the nanosecond) counts over the
  // field's seconds.
  if ((ff & 0x0002) && f.mtime && !x.timesMtime) {
    e.dosTime = dosTimeFromUnix(f.mtime);
    e.mtime = winTimeFromUnix(f.mtime, 0);
  }
  e.enc = rec;
}

// The header of a member whose data the view decrypts, as libarchive should
// see it: without the encryption record (and without the keyed checksums,
// which only the password can check), with the size of the data the view
// hands out.
Bytes plainFileHeader5(const Block5& b, const FileFields5& f, const FileExtra5& x, const EncRecord& rec,
                       uint64_t outSize) {
  const Bytes& h = b.h;
  const uint64_t ff = f.flags;
  Bytes body;
  putVint(body, b.type);
  Bytes extra;
  for (const auto& s : x.spans) {
    if (s.type == 1) continue;
    if (rec.tweaked && s.type == 2) continue;
    extra.insert(extra.end(), h.begin() + long(s.at), h.begin() + long(s.at + s.len));
  }
  uint64_t hf = (b.flags & ~uint64_t(0x0001)) | (extra.empty() ? 0 : 0x0001);
  putVint(body, hf);
  if (!extra.empty()) putVint(body, extra.size());
  putVint(body, outSize);
  uint64_t ff2 = rec.tweaked ? (ff & ~uint64_t(0x0004)) : ff;
  Cursor g(h.data() + b.fieldsAt, f.end - b.fieldsAt);
  g.vint();
  putVint(body, ff2);
  // unpacked size, attributes, mtime: copied as they are
  size_t afterFlags = b.fieldsAt + g.at;
  Cursor g2(h.data() + afterFlags, f.end - afterFlags);
  g2.vint();
  g2.vint();
  if (ff & 0x0002) g2.u32();
  body.insert(body.end(), h.begin() + long(afterFlags), h.begin() + long(afterFlags + g2.at));
  if (ff2 & 0x0004) put32((body.resize(body.size() + 4), body.data() + body.size() - 4), f.dataCrc);
  if (ff & 0x0004) g2.u32();
  body.insert(body.end(), h.begin() + long(afterFlags + g2.at), h.begin() + long(b.extraAt));
  body.insert(body.end(), extra.begin(), extra.end());
  Bytes out(4);
  putVint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  put32(out.data(), crc32(0, out.data() + 4, out.size() - 4));
  return out;
}

}  // namespace

int ArcView::readHeader5() {
  Block5 b;
  int done = 0;
  if (!readBlock5(b.h, done)) return done;
  if (!splitBlock5(b)) return int(fail(ERAR_BAD_DATA));
  switch (b.type) {
    case kMainBlock: return mainBlock5(b);
    case kFileBlock:
    case kServiceBlock: return fileBlock5(b);
    case kEncryptionBlock: return encryptionBlock5(b);
    case kEndBlock: return endBlock5(b);
    default:  // a block this reader does not know: handed on with its data
      return handOn(b.h, b.dataSize, b.dataSize, nullptr, false, -1);
  }
}

bool ArcView::readBlock5(Bytes& h, int& done) {
  const auto failed = [&](int code) {
    done = int(fail(code));
    return false;
  };
  if (headersEncrypted_) {
    uint8_t iv[16];
    size_t n = in_.readFull(iv, 16);
    if (n == 0) return done = 0, false;
    if (n < 16 || !headerKeyReady_) return failed(ERAR_BAD_DATA);
    crypto::CbcDecryptor dec(headerKeys5_.key.data(), 32, iv);
    uint8_t blk[16];
    if (in_.readFull(blk, 16) < 16) return failed(ERAR_BAD_DATA);
    dec.decrypt(blk, blk, 16);
    Cursor c(blk + 4, 12);
    uint64_t size = c.vint();
    if (c.bad || size == 0 || size > kMaxHeader5) return failed(ERAR_BAD_DATA);
    size_t total = 4 + c.at + size_t(size);
    if (!readEncryptedRest(dec, blk, total, h)) return failed(ERAR_BAD_DATA);
    if (crc32(0, h.data() + 4, total - 4) != le32(h.data())) return failed(ERAR_BAD_DATA);
    return true;
  }
  uint8_t base[7];
  size_t n = in_.readFull(base, 7);
  if (n == 0) return done = 0, false;
  Cursor c(base + 4, n > 4 ? n - 4 : 0);
  uint64_t size = c.vint();
  size_t total = c.bad ? 0 : 4 + c.at + size_t(std::min(size, kMaxHeader5));
  if (n < 7 || c.bad || size > kMaxHeader5 || total < 7) {
    handOnDamaged(base, n);
    return done = 1, false;
  }
  if (!readPlainRest(base, total, h)) return done = 1, false;
  return true;
}

int ArcView::mainBlock5(Block5& b) {
  Cursor f = b.fields();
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
  return handOn(b.h, b.dataSize, b.dataSize, nullptr, false, -1);
}

int ArcView::fileBlock5(Block5& b) {
  FileFields5 f;
  if (!readFileFields5(b, f)) return int(fail(ERAR_BAD_DATA));
  EntryInfo e;
  e.rar5 = true;
  EncRecord rec;
  FileExtra5 x;
  readFileExtra5(b, e, rec, x);

  const uint32_t method = uint32_t((f.comp >> 7) & 7);
  const bool split = b.flags & 0x0018;
  bool collect = false;
  if (b.type == kServiceBlock) {
    collect = f.name == "CMT" && commentBlock5(b, method, e.encrypted || split);
  } else {
    fillEntry5(e, b, f, x, rec);
    lastSplitAfter_ = b.flags & 0x0010;
    if (!addEntry(std::move(e), b.flags & 0x0008)) return int(fail(ERAR_BAD_DATA));
  }

  const EncRecord* enc = nullptr;
  uint64_t outSize = b.dataSize;
  if (rec.rar5 && rec.supported && (b.flags & 0x0002)) {
    enc = &rec;
    if (method == 0 && !(f.flags & 0x0008) && !split) outSize = std::min(f.unpSize, b.dataSize);
    // Packed data ends inside its last cipher block; libarchive reads
    // the padding as one more block unless it is cut off here, which
    // takes the key.
    bool padded = false;
    if (method != 0 && !split) {
      uint64_t end;
      if (cutPadding_ && packedEnd5(in_.offset(), b.dataSize, rec, end)) outSize = end;
      else padded = true;
    }
    if (b.type == kFileBlock && !(b.flags & 0x0008) && !entries_.empty()) entries_.back().paddedView = padded;
    b.h = plainFileHeader5(b, f, x, rec, outSize);
  }
  long owner = b.type == kFileBlock && !entries_.empty() ? long(entries_.size() - 1) : -1;
  return handOn(b.h, b.dataSize, outSize, enc, collect, owner);
}

bool ArcView::commentBlock5(const Block5& b, uint32_t method, bool unreadable) {
  info_.hasComment = true;
  if (unreadable || b.dataSize > kMaxComment) return false;
  if (method == 0) {
    info_.commentStored = true;
  } else {
    // Packed: kept as a one-member archive (its header made a file's) for
    // libarchive to unpack.
    info_.commentPacked = true;
    info_.commentHeader = b.h;
    Cursor sz(b.h.data() + 4, b.h.size() - 4);
    sz.vint();
    info_.commentHeader[4 + sz.at] = 2;  // a file header
    put32(info_.commentHeader.data(), crc32(0, info_.commentHeader.data() + 4, info_.commentHeader.size() - 4));
  }
  return true;
}

int ArcView::encryptionBlock5(Block5& b) {
  Cursor f = b.fields();
  EncRecord rec;
  uint64_t version = f.vint();
  uint64_t ef = f.vint();
  rec.rar5 = true;
  rec.kdfCount = f.u8();
  const uint8_t* salt = f.take(16);
  if (f.bad) return int(fail(ERAR_BAD_DATA));
  if (version != 0) return int(fail(ERAR_UNKNOWN_FORMAT));
  std::memcpy(rec.salt, salt, 16);
  if (ef & 0x0001) {
    const uint8_t* chk = f.take(12);
    if (f.bad) return int(fail(ERAR_BAD_DATA));
    rec.hasCheck = true;
    std::memcpy(rec.check, chk, 12);
  }
  if (int rc = keys_.rar5(rec, headerKeys5_)) return int(fail(rc));
  headerKeyReady_ = true;
  headersEncrypted_ = true;
  info_.encHeaders = true;
  out_.clear();  // dropped from the view
  state_ = State::Header;
  return 1;
}

int ArcView::endBlock5(Block5& b) {
  uint64_t ef = b.fields().vint();
  endMoreVolumes_ = ef & 0x0001;
  sawEnd_ = true;
  emitHeader(b.h.data(), b.h.size());
  state_ = State::VolumeEnd;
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

}  // namespace unrar
