#include "ZipFormat.h"

#include "Bytes.h"
#include "File.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace englib {

namespace {

constexpr size_t kMaxCommentSearch = 0xFFFF + kEndRecordSize;

bool findEndRecord(int fd, uint64_t fileSize, Archive &out, std::string &error) {
  size_t span = size_t(std::min<uint64_t>(fileSize, kMaxCommentSearch));
  std::string tail(span, '\0');
  if (span < kEndRecordSize || !preadAll(fd, tail.data(), span, fileSize - span)) {
    error = "not a ZIP archive (no end of central directory)";
    return false;
  }
  auto b = reinterpret_cast<const uint8_t *>(tail.data());
  // Prefer a record whose comment ends exactly at the end of the file;
  // otherwise take the last record found (trailing bytes after the archive).
  ssize_t found = -1;
  for (ssize_t i = ssize_t(span - kEndRecordSize); i >= 0; --i) {
    if (get32(b + i) != kEndSig) continue;
    size_t commentLen = get16(b + i + 20);
    if (size_t(i) + kEndRecordSize + commentLen == span) {
      found = i;
      break;
    }
    if (found < 0 && size_t(i) + kEndRecordSize + commentLen <= span) found = i;
  }
  if (found < 0) {
    error = "not a ZIP archive (no end of central directory)";
    return false;
  }
  const uint8_t *e = b + found;
  out.endPos = fileSize - span + uint64_t(found);
  if (get16(e + 4) != 0 || get16(e + 6) != 0) {
    error = "multi-volume archives are not supported here; join the volumes first";
    return false;
  }
  uint16_t total = get16(e + 10);
  out.cdSize = get32(e + 12);
  uint64_t recorded = get32(e + 16);
  if (total == 0xFFFF || out.cdSize == kMax32 || recorded == kMax32) {
    error = "ZIP64 archives are not supported";
    return false;
  }
  out.comment.assign(reinterpret_cast<const char *>(e + 22), get16(e + 20));
  if (out.cdSize > out.endPos) {
    error = "damaged archive: central directory size is wrong";
    return false;
  }
  // A ZIP64 end record and locator may sit between the directory and the
  // end record (Info-ZIP writes them when streaming); skip them.
  uint64_t dirEnd = out.endPos;
  uint8_t z64[76];
  if (out.endPos >= sizeof z64 && preadAll(fd, z64, sizeof z64, out.endPos - sizeof z64) &&
      get32(z64 + 56) == 0x07064B50 && get32(z64) == 0x06064B50 && out.cdSize <= out.endPos - sizeof z64)
    dirEnd = out.endPos - sizeof z64;
  out.cdStart = dirEnd - out.cdSize;
  out.shift = int64_t(out.cdStart) - int64_t(recorded);
  out.entries.reserve(total);
  return true;
}

void readExtras(CentralEntry &entry, bool needSize, bool needComp, bool needOffset) {
  const auto *p = reinterpret_cast<const uint8_t *>(entry.extra.data());
  size_t left = entry.extra.size();
  while (left >= 4) {
    uint16_t id = get16(p), len = get16(p + 2);
    if (size_t(len) + 4 > left) break;
    const uint8_t *d = p + 4;
    if (id == 0x0001) { // ZIP64 sizes and offset, in this order when present
      size_t at = 0;
      if (needSize && at + 8 <= len) entry.size = get64(d + at), at += 8;
      if (needComp && at + 8 <= len) entry.compSize = get64(d + at), at += 8;
      if (needOffset && at + 8 <= len) entry.localOffset = get64(d + at), at += 8;
    } else if (id == 0x5455 && len >= 5 && (d[0] & 1)) {
      entry.unixMtime = int32_t(get32(d + 1));
    }
    p += 4 + len;
    left -= 4 + len;
  }
}

} // namespace

bool readArchive(int fd, Archive &out, std::string &error) {
  out = Archive{};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot read archive: " + errnoText(errno);
    return false;
  }
  out.fileSize = uint64_t(st.st_size);
  if (!findEndRecord(fd, out.fileSize, out, error)) return false;

  std::string cd(size_t(out.cdSize), '\0');
  if (!preadAll(fd, cd.data(), cd.size(), out.cdStart)) {
    error = "cannot read the central directory";
    return false;
  }
  auto b = reinterpret_cast<const uint8_t *>(cd.data());
  size_t pos = 0;
  uint64_t firstLocal = out.cdStart;
  while (pos < cd.size()) {
    if (cd.size() - pos < kCentralHeaderSize || get32(b + pos) != kCentralSig) {
      error = "damaged archive: bad central directory header";
      return false;
    }
    const uint8_t *h = b + pos;
    size_t n = get16(h + 28), x = get16(h + 30), c = get16(h + 32);
    size_t total = kCentralHeaderSize + n + x + c;
    if (cd.size() - pos < total) {
      error = "damaged archive: central directory is truncated";
      return false;
    }
    CentralEntry e;
    e.versionMadeBy = h[4];
    e.hostSystem = h[5];
    e.versionNeeded = get16(h + 6);
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.dosTime = (uint32_t(get16(h + 14)) << 16) | get16(h + 12);
    e.crc = get32(h + 16);
    e.compSize = get32(h + 20);
    e.size = get32(h + 24);
    e.internalAttr = get16(h + 36);
    e.externalAttr = get32(h + 38);
    e.localOffset = get32(h + 42);
    e.name.assign(reinterpret_cast<const char *>(h + 46), n);
    e.extra.assign(reinterpret_cast<const char *>(h + 46 + n), x);
    readExtras(e, e.size == kMax32, e.compSize == kMax32, e.localOffset == kMax32);
    int64_t actual = int64_t(e.localOffset) + out.shift;
    if (actual < 0 || uint64_t(actual) + kLocalHeaderSize > out.cdStart) {
      error = "damaged archive: bad offset of member " + e.name;
      return false;
    }
    e.localOffset = uint64_t(actual);
    firstLocal = std::min(firstLocal, e.localOffset);
    e.raw.assign(cd, pos, total);
    out.entries.push_back(std::move(e));
    pos += total;
  }
  out.prefixSize = firstLocal;
  return true;
}

bool locateData(int fd, const Archive &archive, const CentralEntry &entry, uint64_t &dataStart,
                std::string &error) {
  uint8_t h[kLocalHeaderSize];
  if (!preadAll(fd, h, sizeof h, entry.localOffset) || get32(h) != kLocalSig) {
    error = "damaged archive: no local header for " + entry.name;
    return false;
  }
  dataStart = entry.localOffset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
  if (dataStart > archive.cdStart || entry.compSize > archive.cdStart - dataStart) {
    error = "damaged archive: data of " + entry.name + " runs past the central directory";
    return false;
  }
  return true;
}

namespace {
std::string timeExtra(int64_t mtime) {
  std::string x;
  if (mtime < 0 || mtime > 0x7FFFFFFF) return x;
  ByteSink s(x);
  s.u16(0x5455);
  s.u16(5);
  x.push_back(1);
  s.u32(uint32_t(mtime));
  return x;
}

// The fields local and central headers share, from "version needed" to
// the extra field's length.
void sharedFields(ByteSink &s, const NewEntry &e, const std::string &extra) {
  s.u16(e.versionNeeded);
  s.u16(e.flags);
  s.u16(e.method);
  s.u16(uint16_t(e.dosTime));
  s.u16(uint16_t(e.dosTime >> 16));
  s.u32(e.crc);
  s.u32(e.compSize);
  s.u32(e.size);
  s.u16(uint16_t(e.name.size()));
  s.u16(uint16_t(extra.size()));
}
} // namespace

std::string localHeader(const NewEntry &e) {
  std::string out;
  std::string extra = timeExtra(e.unixMtime);
  ByteSink s(out);
  s.u32(kLocalSig);
  sharedFields(s, e, extra);
  s.bytes(e.name);
  s.bytes(extra);
  return out;
}

std::string centralHeader(const NewEntry &e, uint32_t localOffset) {
  std::string out;
  std::string extra = timeExtra(e.unixMtime);
  ByteSink s(out);
  s.u32(kCentralSig);
  s.u16(kVersionMadeBy);
  sharedFields(s, e, extra);
  s.u16(0); // comment
  s.u16(0); // disk
  s.u16(0); // internal attributes
  s.u32(e.externalAttr);
  s.u32(localOffset);
  s.bytes(e.name);
  s.bytes(extra);
  return out;
}

std::string relocatedCentralHeader(const std::string &raw, uint32_t localOffset) {
  std::string out = raw;
  put32(reinterpret_cast<uint8_t *>(out.data()) + 42, localOffset);
  return out;
}

std::string endRecord(uint32_t entries, uint32_t cdSize, uint32_t cdOffset, const std::string &comment) {
  std::string out;
  ByteSink s(out);
  s.u32(kEndSig);
  s.u16(0);
  s.u16(0);
  s.u16(uint16_t(entries));
  s.u16(uint16_t(entries));
  s.u32(cdSize);
  s.u32(cdOffset);
  s.u16(uint16_t(comment.size()));
  s.bytes(comment);
  return out;
}

} // namespace englib
