/*
 * Reads an archive's central directory into Archive and CentralEntry records, and writes local
 * headers, central headers and end records for new or copied members. readArchive finds the end
 * record, any ZIP64 trailer and the directory. It corrects every local offset by the shift of a
 * prepended stub and bounds it below the directory. checkNoOverlap then reads each local header
 * and caches dataStart, which locateData reuses. The writers add a ZIP64 field only where a value
 * reaches 0xFFFFFFFF, and they raise the version needed to match.
 */
#include "ZipFormat.h"

#include "File.h"
#include "Text.h"
#include "ZipDirectory.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>

namespace englib {

using zipformat::ByteSink;
using zipformat::get16;
using zipformat::get32;
using zipformat::put16;
using zipformat::put32;

namespace {

// Takes the modification time only when the extended-timestamp field is at least five bytes long
// and the lowest bit of its flag byte is set. The time follows that byte as a 32-bit signed value.
void readTimeExtra(CentralEntry& entry) {
  if (auto t = zipformat::extraField(entry.extra, 0x5455); t && t->size() >= 5 && (uint8_t((*t)[0]) & 1))
    entry.unixMtime = int32_t(get32(reinterpret_cast<const uint8_t*>(t->data()) + 1));
}

}  // namespace

// out is reset except for nameCodePage, an input that chooses how names without the UTF-8 flag are
// decoded. The end record is sought only in the last EndSearchSize bytes, or in the whole of a
// shorter file. A ZIP64 trailer is looked for directly in front of it.
bool readArchive(int fd, Archive& out, std::string& error) {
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
    found = zipformat::findEndRecord(reinterpret_cast<const uint8_t*>(tail.data()), span, out.fileSize);
  if (!found.found) {
    error = "not a ZIP archive (no end of central directory)";
    return false;
  }
  out.endPos = found.position;
  std::optional<zipformat::Zip64End> zip64;
  uint8_t trailer[zipformat::Zip64TrailerSize];
  if (out.endPos >= sizeof trailer && preadAll(fd, trailer, sizeof trailer, out.endPos - sizeof trailer))
    zip64 = zipformat::zip64EndFrom(trailer);
  const zipformat::DirectoryPlace place = zipformat::directoryPlace(found.record, zip64, out.endPos);
  if (place.thisDisk != 0 || place.disk != 0) {
    error = "multi-volume archives are not supported here; join the volumes first";
    return false;
  }
  // The directory is placed by where it ends, in front of the end record and any ZIP64 trailer,
  // not by its stated offset; the difference between the two becomes shift.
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
  // Feeds the walker from the directory already read into cd, handing out at most the bytes left,
  // so a walk that wants more than the directory holds gets fewer bytes.
  zipformat::DirectoryWalk walk(cd.size(), [&](void* dst, size_t n) {
    n = std::min(n, cd.size() - at);
    std::memcpy(dst, cd.data() + at, n);
    at += n;
    return n;
  });
  // The stated entry count is capped by how many fixed-size headers the directory could hold, so a
  // false count cannot reserve a huge vector.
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
    const zipformat::CentralHeader& h = d.fields;
    CentralEntry e;
    e.versionMadeBy = h.versionMadeBy;
    e.hostSystem = h.hostSystem;
    e.versionNeeded = h.versionNeeded;
    e.flags = h.flags;
    e.method = h.method;
    e.dosTime = h.dosDateTime;
    e.crc = h.crc;
    e.internalAttr = h.internalAttributes;
    e.externalAttr = h.externalAttributes;
    const zipformat::WideFields wide = zipformat::widenedFields(d.extra, h.unpackedSize, h.packedSize,
                                                                h.localHeaderOffset, h.diskStart);
    e.size = wide.unpacked;
    e.compSize = wide.packed;
    e.localOffset = wide.offset;
    // An empty nameCodePage leaves the choice to entryText's automatic rule, with CP437 as its
    // fallback; otherwise the given code page is used.
    e.name = out.nameCodePage.empty()
                 ? zipformat::entryText(d.name, d.extra, zipformat::ExtraUnicodePath, h.flags, h.hostSystem,
                                        h.versionMadeBy, zipformat::CodePageRule::Auto, "CP437")
                 : zipformat::entryTextIn(d.name, d.extra, zipformat::ExtraUnicodePath, h.flags, out.nameCodePage);
    // Only DOS and Windows hosts separate folders with "\"; a Unix-made
    // name keeps it as a character.
    if (zipformat::backslashSeparates(h.hostSystem)) e.name = slashes(e.name);
    e.extra = d.extra;
    readTimeExtra(e);
    // For WinZip AES the stored method is the AES marker; the real method, key strength and AE
    // version come from the AES extra field. Without that field the entry keeps the marker method.
    if (e.method == zipformat::MethodAes && e.encrypted()) {
      if (auto aes = zipformat::aesField(d.extra)) {
        e.method = aes->method;
        e.aesStrength = aes->strength;
        e.aesVersion = aes->vendorVersion;
      }
    }
    // Any value the ZIP64 field replaced marks the archive as ZIP64.
    if (wide.unpacked != h.unpackedSize || wide.packed != h.packedSize || wide.offset != h.localHeaderOffset)
      out.zip64 = true;
    // Offsets from a ZIP64 field can be anything: bound them before the
    // shift of a self-extractor stub is added.
    if (e.localOffset > (uint64_t(1) << 62) || int64_t(e.localOffset) + out.shift < 0 ||
        uint64_t(int64_t(e.localOffset) + out.shift) + kLocalHeaderSize > out.cdStart) {
      error = "damaged archive: bad offset of member " + e.name;
      return false;
    }
    e.localOffset = uint64_t(int64_t(e.localOffset) + out.shift);
    firstLocal = std::min(firstLocal, e.localOffset);
    // raw keeps the header exactly as stored (fixed part, name, extra and comment) for
    // relocatedCentralHeader to copy.
    e.raw.assign(reinterpret_cast<const char*>(d.header), kCentralHeaderSize);
    e.raw += d.name;
    e.raw += d.extra;
    e.raw += d.comment;
    out.entries.push_back(std::move(e));
  }
  // The lowest local offset, or cdStart when the archive has no entries.
  out.prefixSize = firstLocal;
  return true;
}

// Records each member's span from its local header to the end of its data, sorts the spans by
// start and compares neighbours. After sorting, any overlap also shows between two neighbours, so
// one pass is enough. Two members at the same offset are caught too, as each span is at least one
// local header long.
bool checkNoOverlap(int fd, Archive& archive, std::string& error) {
  struct Range {
    uint64_t start, end;
    size_t entry;
  };
  std::vector<Range> ranges;
  ranges.reserve(archive.entries.size());
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    CentralEntry& e = archive.entries[i];
    uint8_t h[kLocalHeaderSize];
    // A member without its local header is refused on its own later.
    if (!preadAll(fd, h, sizeof h, e.localOffset) || get32(h) != kLocalSig) continue;
    // The name and extra lengths at bytes 26 and 28 of the local header may differ from the
    // central header's, so the data start comes from the local ones.
    e.dataStart = e.localOffset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
    // compSize is clamped to cdStart only to keep the end from overflowing. A member whose local
    // header cannot be read keeps dataStart 0 and gets no range.
    ranges.push_back({e.localOffset, e.dataStart + std::min<uint64_t>(e.compSize, archive.cdStart), i});
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  for (size_t k = 1; k < ranges.size(); ++k) {
    if (ranges[k].start < ranges[k - 1].end) {
      error = "damaged archive: members " + archive.entries[ranges[k - 1].entry].name + " and " +
              archive.entries[ranges[k].entry].name + " overlap; the archive is refused";
      return false;
    }
  }
  return true;
}

// Uses the dataStart that checkNoOverlap cached, or reads the local header when it is 0. The first
// comparison runs before the subtraction, so cdStart - dataStart cannot wrap.
bool locateData(int fd, const Archive& archive, const CentralEntry& entry, uint64_t& dataStart, std::string& error) {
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
// Builds the extended-timestamp field with only the modification time: id, length 5, flag byte 1
// and the 32-bit time. Negative times, including the -1 that means unknown, and times past
// 0x7FFFFFFF give no field.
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

// Values of 0xFFFFFFFF and up are written as that marker, which sends readers to the ZIP64 field.
// The writers below add that field for exactly the same values (>= kMax32).
uint32_t field32(uint64_t v) { return v >= kMax32 ? uint32_t(kMax32) : uint32_t(v); }

// Builds the AES field: 7 data bytes holding the AE version, the vendor letters AE, the key
// strength and the real method. The result is empty without AES.
std::string aesExtra(const NewEntry& e) {
  std::string x;
  if (!e.aesStrength) return x;
  ByteSink s(x);
  s.u16(zipformat::ExtraAes);
  s.u16(7);
  s.u16(e.aesVersion);
  x += "AE";
  x.push_back(char(e.aesStrength));
  s.u16(e.method);
  return x;
}

// The ZIP64 field of a local header: both sizes, or nothing.
std::string localZip64Extra(const NewEntry& e) {
  std::string x;
  // Either size at or over kMax32, or zip64Local, writes both 8-byte sizes, uncompressed first;
  // localHeader then puts the marker in both 32-bit fields.
  if (!e.zip64Local && e.size < kMax32 && e.compSize < kMax32) return x;
  ByteSink s(x);
  s.u16(zipformat::ExtraZip64);
  s.u16(16);
  s.u64(e.size);
  s.u64(e.compSize);
  return x;
}

// The ZIP64 field of a central header: the values that do not fit, in
// their fixed order.
std::string centralZip64Extra(uint64_t size, uint64_t compSize, uint64_t offset) {
  // Only values at or over kMax32 go in, in the order size, compressed size, offset. A 5 GiB
  // member compressed to 3 GiB at offset 100 gets an 8-byte body holding only the size.
  std::string body;
  ByteSink b(body);
  if (size >= kMax32) b.u64(size);
  if (compSize >= kMax32) b.u64(compSize);
  if (offset >= kMax32) b.u64(offset);
  if (body.empty()) return body;
  std::string x;
  ByteSink s(x);
  s.u16(zipformat::ExtraZip64);
  s.u16(uint16_t(body.size()));
  return x + body;
}

// Raises the caller's version but never lowers it: to 45 with ZIP64 and to 51 with AES, and 51
// already covers 45.
uint16_t versionFor(const NewEntry& e, bool zip64) {
  uint16_t v = e.versionNeeded;
  if (zip64 && v < kVersionZip64) v = kVersionZip64;
  if (e.aesStrength && v < kVersionAes) v = kVersionAes;
  return v;
}

// The fields local and central headers share, from "version needed" to
// the extra field's length; the sizes as the 32-bit fields hold them.
void sharedFields(ByteSink& s, const NewEntry& e, uint16_t version, uint32_t compSize, uint32_t size,
                  const std::string& extra) {
  s.u16(version);
  s.u16(e.flags);
  // AES members are written with the AES marker method; their real method lives in aesExtra.
  s.u16(e.aesStrength ? zipformat::MethodAes : e.method);
  // dosTime holds the date in its high half, so the low half is written as the time field and the
  // high half as the date.
  s.u16(uint16_t(e.dosTime));
  s.u16(uint16_t(e.dosTime >> 16));
  // AE-2 writes 0 for the CRC, matching CentralEntry::checksCrc.
  s.u32(e.aesStrength && e.aesVersion == 2 ? 0 : e.crc);
  s.u32(compSize);
  s.u32(size);
  s.u16(uint16_t(e.name.size()));
  s.u16(uint16_t(extra.size()));
}
}  // namespace

std::string localHeader(const NewEntry& e) {
  std::string out;
  const std::string zip64 = localZip64Extra(e);
  // The ZIP64 field comes first, then the timestamp, then AES; the central header uses the same
  // order.
  std::string extra = zip64 + timeExtra(e.unixMtime) + aesExtra(e);
  const bool wide = !zip64.empty();
  ByteSink s(out);
  s.u32(kLocalSig);
  sharedFields(s, e, versionFor(e, wide), wide ? uint32_t(kMax32) : uint32_t(e.compSize),
               wide ? uint32_t(kMax32) : uint32_t(e.size), extra);
  s.bytes(e.name);
  s.bytes(extra);
  return out;
}

std::string centralHeader(const NewEntry& e, uint64_t localOffset) {
  std::string out;
  const std::string zip64 = centralZip64Extra(e.size, e.compSize, localOffset);
  std::string extra = zip64 + timeExtra(e.unixMtime) + aesExtra(e);
  const uint16_t version = versionFor(e, !zip64.empty());
  ByteSink s(out);
  s.u32(kCentralSig);
  // Version made by keeps the host byte of kVersionMadeBy and takes the needed version as its low
  // byte when that exceeds 20, so a ZIP64 member reads as made by 4.5.
  s.u16(version > 20 ? uint16_t((kVersionMadeBy & 0xFF00) | version) : kVersionMadeBy);
  sharedFields(s, e, version, field32(e.compSize), field32(e.size), extra);
  s.u16(0);  // comment
  s.u16(0);  // disk
  s.u16(0);  // internal attributes
  s.u32(e.externalAttr);
  s.u32(field32(localOffset));
  s.bytes(e.name);
  s.bytes(extra);
  return out;
}

// raw must be a full stored header as readArchive keeps it. When neither the old nor the new
// offset needs ZIP64, only the 32-bit offset is patched; otherwise the header is rebuilt.
std::string relocatedCentralHeader(const std::string& raw, uint64_t localOffset) {
  std::string out = raw;
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  const zipformat::CentralHeader h = zipformat::CentralHeader::decode(p);
  const bool hadWideOffset = h.localHeaderOffset == kMax32;
  if (localOffset < kMax32 && !hadWideOffset) {
    put32(p + 42, uint32_t(localOffset));
    return out;
  }
  // Rebuilt: the ZIP64 field gets the offset, the sizes it held stay.
  const std::string_view extra(raw.data() + kCentralHeaderSize + h.nameLength, h.extraLength);
  const zipformat::WideFields wide = zipformat::widenedFields(extra, h.unpackedSize, h.packedSize, h.localHeaderOffset,
                                                              h.diskStart);
  std::string rest;  // the other extra fields
  // Walks the extra fields as id and length pairs, dropping the old ZIP64 field and stopping at a
  // field that runs past the end.
  for (size_t pos = 0; pos + 4 <= extra.size();) {
    const uint16_t id = get16(reinterpret_cast<const uint8_t*>(extra.data()) + pos);
    const size_t len = get16(reinterpret_cast<const uint8_t*>(extra.data()) + pos + 2);
    if (pos + 4 + len > extra.size()) break;
    if (id != zipformat::ExtraZip64) rest.append(extra.substr(pos, 4 + len));
    pos += 4 + len;
  }
  // Sizes the old header held in 32 bits are passed as 0 so centralZip64Extra leaves them out;
  // sizes it had moved to ZIP64 stay there.
  const uint64_t size = h.unpackedSize == kMax32 ? wide.unpacked : 0;
  const uint64_t compSize = h.packedSize == kMax32 ? wide.packed : 0;
  std::string newExtra = centralZip64Extra(size, compSize, localOffset) + rest;
  out.resize(kCentralHeaderSize);
  p = reinterpret_cast<uint8_t*>(out.data());
  if (h.versionNeeded < kVersionZip64) put16(p + 6, kVersionZip64);
  put16(p + 30, uint16_t(newExtra.size()));
  // The disk start field is set to 0 because the new ZIP64 field carries no disk number.
  put16(p + 34, 0);
  put32(p + 42, field32(localOffset));
  out.append(raw, kCentralHeaderSize, h.nameLength);
  out += newExtra;
  out.append(raw, kCentralHeaderSize + h.nameLength + h.extraLength, h.commentLength);
  return out;
}

std::string endRecord(uint64_t entries, uint64_t cdSize, uint64_t cdOffset, const std::string& comment) {
  std::string out;
  ByteSink s(out);
  // 70,000 entries, or a directory starting at 5 GiB, takes the ZIP64 path; the classic record
  // then holds 0xFFFF counts and marker fields.
  const bool zip64 = entries >= 0xFFFF || cdSize >= kMax32 || cdOffset >= kMax32;
  if (zip64) {
    s.u32(zipformat::Zip64EndRecordSig);
    // The ZIP64 record's size field counts the record without its own 4-byte signature and 8-byte
    // size.
    s.u64(zipformat::Zip64EndRecordSize - 12);
    s.u16(uint16_t((kVersionMadeBy & 0xFF00) | kVersionZip64));
    s.u16(kVersionZip64);
    s.u32(0);  // this disk
    s.u32(0);  // disk of the directory
    s.u64(entries);
    s.u64(entries);
    s.u64(cdSize);
    s.u64(cdOffset);
    s.u32(zipformat::Zip64LocatorSig);
    s.u32(0);  // disk of the ZIP64 end record
    // The locator points just past the directory, where the ZIP64 end record sits when these bytes
    // are written right after the directory.
    s.u64(cdOffset + cdSize);
    s.u32(1);  // total disks
  }
  const uint16_t count = entries >= 0xFFFF ? 0xFFFF : uint16_t(entries);
  s.u32(kEndSig);
  s.u16(0);
  s.u16(0);
  s.u16(count);
  s.u16(count);
  s.u32(field32(cdSize));
  s.u32(field32(cdOffset));
  s.u16(uint16_t(comment.size()));
  s.bytes(comment);
  return out;
}

}  // namespace englib
