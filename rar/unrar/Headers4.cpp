// RAR 1.5 - 4.x blocks: each header read (decrypted when the archive
// encrypts its headers), recorded and handed on as libarchive should see it.
// readHeader4 reads a header and gives it to the reader of its block type.
#include "ArcView.h"
#include "Headers.h"
#include "Names.h"
#include "unrar.h"

#include <algorithm>
#include <cstring>

namespace unrar {

namespace {

constexpr uint8_t kMainBlock = 0x73, kFileBlock = 0x74, kCommentBlock = 0x7a, kEndBlock = 0x7b;

// A RAR 4 link keeps its target as its data, and libarchive reads that in
// one piece of the packed size: a target is a path, far below this.
constexpr uint64_t kMaxLinkData = 64 * 1024;

void fixCrc4(Bytes& h) { put16(h.data(), uint16_t(crc32(0, h.data() + 2, h.size() - 2) & 0xffff)); }

// The data that follows a block whose header says it has some.
uint64_t dataSize4(const Bytes& h, uint16_t flags) {
  return (flags & 0x8000) && h.size() >= 11 ? le32(h.data() + 7) : 0;
}

// A file or comment header's fields.
struct FileFields4 {
  uint64_t pack = 0, unp = 0;
  uint8_t method = 0;
  bool encrypted = false;
  size_t saltPos = 0;  // 0: no salt
  std::string rawName;
};

// False when they do not fit the header or give sizes no archiver writes
// (the header is damaged).
bool readFileFields4(const Bytes& h, uint16_t flags, FileFields4& f) {
  if (h.size() < 32) return false;
  const uint8_t* p = h.data();
  f.pack = le32(p + 7);
  f.unp = le32(p + 11);
  f.method = p[25];
  size_t nameSize = le16(p + 26);
  size_t pos = 32;
  if (flags & 0x0100) {
    if (h.size() < 40) return false;
    f.pack |= uint64_t(le32(p + 32)) << 32;
    f.unp |= uint64_t(le32(p + 36)) << 32;
    pos = 40;
  }
  if (pos + nameSize > h.size()) return false;
  // Sizes no archiver writes are refused here, before libarchive acts on
  // them: it takes 64-bit sizes as signed, and reads the target of a
  // link (hosts that keep Unix modes) as one piece of the packed size.
  const uint8_t host = p[15];
  const bool unixModes = host == 3 || host == 4 || host == 5;
  if (((f.pack | f.unp) >> 63) || (unixModes && (le32(p + 28) & 0xf000) == 0xa000 && f.pack > kMaxLinkData))
    return false;
  size_t namePos = pos;
  pos += nameSize;
  if (flags & 0x0400) {
    if (pos + 8 > h.size()) return false;
    f.saltPos = pos;
  }
  f.encrypted = flags & 0x0004;
  f.rawName.assign(reinterpret_cast<const char*>(p + namePos), nameSize);
  return true;
}

// A file header's record.
EntryInfo entry4(const Bytes& h, uint16_t flags, const FileFields4& f, const EncRecord& rec) {
  const uint8_t* p = h.data();
  EntryInfo e;
  e.name = names::fromRar4(f.rawName, flags & 0x0200);
  e.flags = flags & (RHDF_SPLITBEFORE | RHDF_SPLITAFTER | RHDF_ENCRYPTED | RHDF_SOLID);
  if ((flags & 0x00e0) == 0x00e0) {
    e.flags |= RHDF_DIRECTORY;
    e.isDir = true;
  } else {
    e.dictKB = 64u << ((flags >> 5) & 7);
  }
  e.packSize = f.pack;
  e.unpSize = f.unp;
  e.hostOS = p[15];
  e.crc = le32(p + 16);
  e.hasCrc = true;
  e.hashType = RAR_HASH_CRC32;
  e.dosTime = le32(p + 20);
  e.unpVer = p[24];
  e.method = f.method;
  e.attr = le32(p + 28);
  // An archiver that had no time writes 0, which names no real moment.
  if (const int64_t t = unixFromDosTime(e.dosTime); t != kNoUnixTime) e.mtime = winTimeFromUnix(t, 0);
  if (e.hostOS == 3 && (e.attr & 0xf000) == 0xa000) e.redirType = FSREDIR_UNIXSYMLINK;
  if (e.hostOS != 3 && (e.attr & 0x10)) e.isDir = true, e.flags |= RHDF_DIRECTORY;
  e.encrypted = f.encrypted;
  e.enc = rec;
  return e;
}

}  // namespace

int ArcView::readHeader4() {
  Bytes h;
  int done = 0;
  if (!readBlock4(h, done)) return done;
  const uint16_t flags = le16(h.data() + 3);
  switch (h[2]) {
    case kMainBlock: return mainBlock4(h, flags);
    case kFileBlock:
    case kCommentBlock: return fileBlock4(h, flags);
    case kEndBlock: return endBlock4(h, flags);
    default: {  // handed on with its data as it is
      const uint64_t dataSize = dataSize4(h, flags);
      return handOn(h, dataSize, dataSize, nullptr, false, -1);
    }
  }
}

bool ArcView::readBlock4(Bytes& h, int& done) {
  const auto failed = [&](int code) {
    done = int(fail(code));
    return false;
  };
  if (headersEncrypted_) {
    uint8_t salt[8];
    size_t n = in_.readFull(salt, 8);
    if (n == 0) return done = 0, false;
    if (n < 8) return failed(ERAR_BAD_DATA);
    crypto::Rar3Key key;
    if (int rc = keys_.rar3(salt, key)) return failed(rc);
    crypto::CbcDecryptor dec(key.key.data(), 16, key.iv.data());
    uint8_t blk[16];
    if (in_.readFull(blk, 16) < 16) return failed(ERAR_BAD_DATA);
    dec.decrypt(blk, blk, 16);
    size_t size = le16(blk + 5);
    // A wrong key shows as a block type that does not exist or a size that
    // runs past the volume.
    bool knownType = blk[2] >= 0x72 && blk[2] <= 0x7b;
    uint64_t room = in_.volumeSize() - in_.offset() + 16;
    if (size < 7 || !knownType || roundUp16(size) > room) {
      keys_.rejected();
      return failed(ERAR_BAD_PASSWORD);
    }
    if (!readEncryptedRest(dec, blk, size, h)) return failed(ERAR_BAD_DATA);
    if ((crc32(0, h.data() + 2, size - 2) & 0xffff) != le16(h.data())) {
      keys_.rejected();
      return failed(ERAR_BAD_PASSWORD);
    }
    return true;
  }
  uint8_t base[7];
  size_t n = in_.readFull(base, 7);
  if (n == 0) return done = 0, false;
  size_t size = n == 7 ? le16(base + 5) : 0;
  if (n < 7 || size < 7) {
    handOnDamaged(base, n);
    return done = 1, false;
  }
  if (!readPlainRest(base, size, h)) return done = 1, false;
  return true;
}

int ArcView::mainBlock4(Bytes& h, uint16_t flags) {
  const uint64_t dataSize = dataSize4(h, flags);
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
  return handOn(h, dataSize, dataSize, nullptr, false, -1);
}

int ArcView::fileBlock4(Bytes& h, uint16_t flags) {
  FileFields4 f;
  if (!readFileFields4(h, flags, f)) return int(fail(ERAR_BAD_DATA));
  EncRecord rec;
  if (f.encrypted) {
    rec.rar5 = false;
    rec.supported = f.saltPos != 0 && h[24] >= 29;
    if (f.saltPos) std::memcpy(rec.salt, h.data() + f.saltPos, 8);
  }
  const uint8_t type = h[2];
  bool collect = false;
  if (type == kCommentBlock) {
    collect = f.rawName == "CMT" && commentBlock4(h, f.pack, f.method, f.encrypted || (flags & 0x0003));
  } else {
    lastSplitAfter_ = flags & 0x0002;
    if (!addEntry(entry4(h, flags, f, rec), flags & 0x0001)) return int(fail(ERAR_BAD_DATA));
  }
  const EncRecord* enc = nullptr;
  uint64_t outSize = f.pack;
  if (f.encrypted && rec.supported) {
    enc = &rec;
    // The view shows the member as plain: no password flag, no salt; a
    // stored member's data ends at its real size (the padding is dropped).
    h.erase(h.begin() + long(f.saltPos), h.begin() + long(f.saltPos) + 8);
    put16(h.data() + 3, uint16_t(flags & ~(0x0004 | 0x0400)));
    put16(h.data() + 5, uint16_t(h.size()));
    if (f.method == 0x30 && !(flags & 0x0003)) {
      outSize = std::min(f.unp, f.pack);
      put32(h.data() + 7, uint32_t(outSize));
      if (flags & 0x0100) put32(h.data() + 32, uint32_t(outSize >> 32));
    }
    fixCrc4(h);
  }
  long owner = type == kFileBlock && !entries_.empty() ? long(entries_.size() - 1) : -1;
  return handOn(h, f.pack, outSize, enc, collect, owner);
}

bool ArcView::commentBlock4(const Bytes& h, uint64_t size, uint8_t method, bool unreadable) {
  info_.hasComment = true;
  if (unreadable || size > kMaxComment) return false;
  if (method == 0x30) {
    info_.commentStored = true;
  } else {
    // Packed: kept as a one-member archive for libarchive to unpack.
    info_.commentPacked = true;
    info_.commentHeader = h;
    info_.commentHeader[2] = kFileBlock;
    put16(info_.commentHeader.data() + 3, uint16_t(le16(h.data() + 3) & ~0x0010));
    fixCrc4(info_.commentHeader);
  }
  return true;
}

int ArcView::endBlock4(Bytes& h, uint16_t flags) {
  endMoreVolumes_ = flags & 0x0001;
  sawEnd_ = true;
  // libarchive's RAR 4 reader ends the archive at an end block unless an
  // entry is going on into the next volume: a volume that ends between
  // entries hides its end block, and the next volume's blocks follow.
  if (endMoreVolumes_ && !lastSplitAfter_) out_.clear();
  else emitHeader(h.data(), h.size());
  state_ = State::VolumeEnd;
  return 1;
}

}  // namespace unrar
