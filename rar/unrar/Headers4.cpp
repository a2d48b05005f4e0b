// RAR 1.5 - 4.x blocks: each header read (decrypted when the archive
// encrypts its headers), recorded and handed on as libarchive should see it.
#include "ArcView.h"
#include "Headers.h"
#include "Names.h"
#include "unrar.h"

#include <algorithm>
#include <cstring>

namespace unrar {

namespace {

// A RAR 4 link keeps its target as its data, and libarchive reads that in
// one piece of the packed size: a target is a path, far below this.
constexpr uint64_t kMaxLinkData = 64 * 1024;

void fixCrc4(Bytes& h) { put16(h.data(), uint16_t(crc32(0, h.data() + 2, h.size() - 2) & 0xffff)); }

}  // namespace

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

}  // namespace unrar
