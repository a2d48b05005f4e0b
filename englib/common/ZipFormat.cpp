#include "ZipFormat.h"

#include "Bytes.h"
#include "File.h"
#include "Text.h"
#include "ZipDirectory.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>

namespace englib {

namespace {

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
  std::string codePage = std::move(out.nameCodePage);
  out = Archive{};
  out.nameCodePage = std::move(codePage);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot read archive: " + errnoText(errno);
    return false;
  }
  out.fileSize = uint64_t(st.st_size);

  // Which end record counts and where the directory is: the same rule as
  // the component's reader, through the shared parser.
  const size_t span = size_t(std::min<uint64_t>(out.fileSize, zipformat::EndSearchSize));
  std::string tail(span, '\0');
  zipformat::EndRecordFound found;
  if (span >= kEndRecordSize && preadAll(fd, tail.data(), span, out.fileSize - span))
    found = zipformat::findEndRecord(reinterpret_cast<const uint8_t *>(tail.data()), span, out.fileSize);
  if (!found.found) {
    error = "not a ZIP archive (no end of central directory)";
    return false;
  }
  out.endPos = found.position;
  std::optional<zipformat::Zip64End> zip64;
  uint8_t trailer[zipformat::Zip64TrailerSize];
  if (out.endPos >= sizeof trailer && preadAll(fd, trailer, sizeof trailer, out.endPos - sizeof trailer))
    zip64 = zipformat::zip64EndFrom(trailer);
  const zipformat::DirectoryPlace place = zipformat::directoryPlace(found.record, zip64);
  if (place.thisDisk != 0 || place.disk != 0) {
    error = "multi-volume archives are not supported here; join the volumes first";
    return false;
  }
  const auto cdStart = zipformat::directoryPosition(out.endPos, zip64 ? sizeof trailer : 0, place.size);
  if (!cdStart) {
    error = "damaged archive: central directory size is wrong";
    return false;
  }
  out.cdStart = *cdStart;
  out.cdSize = place.size;
  out.zip64 = zip64.has_value();
  out.comment = found.comment;
  // Both are below 2^62, so the difference cannot overflow.
  out.shift = int64_t(out.cdStart) - int64_t(place.statedOffset);

  std::string cd(size_t(out.cdSize), '\0');
  if (!preadAll(fd, cd.data(), cd.size(), out.cdStart)) {
    error = "cannot read the central directory";
    return false;
  }
  size_t at = 0;
  zipformat::DirectoryWalk walk(cd.size(), [&](void *dst, size_t n) {
    n = std::min(n, cd.size() - at);
    std::memcpy(dst, cd.data() + at, n);
    at += n;
    return n;
  });
  out.entries.reserve(std::min<uint64_t>(place.statedEntries, cd.size() / kCentralHeaderSize + 1));
  uint64_t firstLocal = out.cdStart;
  zipformat::DirectoryEntry d;
  for (;;) {
    const zipformat::DirectoryWalk::Step step = walk.next(d);
    if (step == zipformat::DirectoryWalk::Step::End) break;
    if (step == zipformat::DirectoryWalk::Step::BadSignature) {
      error = "damaged archive: bad central directory header";
      return false;
    }
    if (step != zipformat::DirectoryWalk::Step::Entry) {
      error = "damaged archive: central directory is truncated";
      return false;
    }
    const zipformat::CentralHeader &h = d.fields;
    CentralEntry e;
    e.versionMadeBy = h.versionMadeBy;
    e.hostSystem = h.hostSystem;
    e.versionNeeded = h.versionNeeded;
    e.flags = h.flags;
    e.method = h.method;
    e.dosTime = h.dosDateTime;
    e.crc = h.crc;
    e.compSize = h.packedSize;
    e.size = h.unpackedSize;
    e.internalAttr = h.internalAttributes;
    e.externalAttr = h.externalAttributes;
    e.localOffset = h.localHeaderOffset;
    e.name = out.nameCodePage.empty()
                 ? zipformat::entryText(d.name, d.extra, zipformat::ExtraUnicodePath, h.flags, h.hostSystem,
                                        h.versionMadeBy, zipformat::CodePageRule::Auto, "CP437")
                 : zipformat::entryTextIn(d.name, d.extra, zipformat::ExtraUnicodePath, h.flags, out.nameCodePage);
    e.extra = d.extra;
    const bool wide = e.size == kMax32 || e.compSize == kMax32 || e.localOffset == kMax32;
    readExtras(e, e.size == kMax32, e.compSize == kMax32, e.localOffset == kMax32);
    if (wide) out.zip64 = true;
    // Offsets from a ZIP64 field can be anything: bound them before the
    // shift of a self-extractor stub is added.
    if (e.localOffset > (uint64_t(1) << 62) || int64_t(e.localOffset) + out.shift < 0 ||
        uint64_t(int64_t(e.localOffset) + out.shift) + kLocalHeaderSize > out.cdStart) {
      error = "damaged archive: bad offset of member " + e.name;
      return false;
    }
    e.localOffset = uint64_t(int64_t(e.localOffset) + out.shift);
    firstLocal = std::min(firstLocal, e.localOffset);
    e.raw.assign(reinterpret_cast<const char *>(d.header), kCentralHeaderSize);
    e.raw += d.name;
    e.raw += d.extra;
    e.raw += d.comment;
    out.entries.push_back(std::move(e));
  }
  out.prefixSize = firstLocal;
  return true;
}

bool checkNoOverlap(int fd, Archive &archive, std::string &error) {
  struct Range {
    uint64_t start, end;
    size_t entry;
  };
  std::vector<Range> ranges;
  ranges.reserve(archive.entries.size());
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    CentralEntry &e = archive.entries[i];
    uint8_t h[kLocalHeaderSize];
    // A member without its local header is refused on its own later.
    if (!preadAll(fd, h, sizeof h, e.localOffset) || get32(h) != kLocalSig) continue;
    e.dataStart = e.localOffset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
    ranges.push_back({e.localOffset, e.dataStart + std::min<uint64_t>(e.compSize, archive.cdStart), i});
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
  for (size_t k = 1; k < ranges.size(); ++k) {
    if (ranges[k].start < ranges[k - 1].end) {
      error = "damaged archive: members " + archive.entries[ranges[k - 1].entry].name + " and " +
              archive.entries[ranges[k].entry].name + " overlap; the archive is refused";
      return false;
    }
  }
  return true;
}

bool locateData(int fd, const Archive &archive, const CentralEntry &entry, uint64_t &dataStart,
                std::string &error) {
  if (entry.dataStart != 0) {
    dataStart = entry.dataStart;
  } else {
    uint8_t h[kLocalHeaderSize];
    if (!preadAll(fd, h, sizeof h, entry.localOffset) || get32(h) != kLocalSig) {
      error = "damaged archive: no local header for " + entry.name;
      return false;
    }
    dataStart = entry.localOffset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
  }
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
