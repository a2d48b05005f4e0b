/*
 * Turns the raw bytes of a ZIP file into its directory and its members' names. findEndRecord picks
 * the end record from the file's tail, and zip64EndFrom reads any ZIP64 records in front of it.
 * directoryPlace and directoryPosition then say where the central directory lies.
 * DirectoryWalk::next reads one central header at a time, keeping the bytes left and the entries
 * counted between calls. The extra-field helpers give each entry its 64-bit sizes and AES
 * settings, and entryText with its helpers turns stored names and comments into valid UTF-8.
 */
#include "ZipDirectory.h"

#include <zlib.h>

#include <algorithm>

#include "Charset.h"

namespace zipformat {

namespace {

// Block size for the zeroFill test: trailing zeros count as fill only when the file size is a
// whole number of these blocks and the fill is shorter than one.
constexpr int64_t kBlock = 512;

// These are the bytes of EndRecordSig in little-endian order; the caller must make sure 4 bytes
// are readable at p.
bool isEndSignature(const unsigned char* p) { return p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6; }

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An end record whose signature is damaged: ZIP64 records in front of
// where it was still tell where the directory is.
EndRecordFound zip64Fallback(const unsigned char* tail, size_t n, uint64_t fileSize) {
  EndRecordFound out;
  if (n < Zip64TrailerSize) return out;
  // i is the locator's offset in tail, and it stops where a full ZIP64 end record still fits in
  // front of it. Searching downwards makes the locator nearest the end win.
  for (int64_t i = int64_t(n - Zip64LocatorSize); i >= int64_t(Zip64EndRecordSize); --i) {
    if (get32(tail + i) != Zip64LocatorSig) continue;
    const unsigned char* z = tail + i - Zip64EndRecordSize;
    if (!zip64EndFrom(z)) continue;
    out.found = true;
    out.fromLocator = true;
    // The damaged end record would start just past the locator: with fileSize 1000, n 1000 and a
    // locator at 900, position is 920.
    out.position = fileSize - n + uint64_t(i) + Zip64LocatorSize;
    // Every end-record field is saturated so that directoryPlace takes each value from the ZIP64
    // record.
    out.record.thisDisk = out.record.directoryDisk = Saturated16;
    out.record.entriesOnDisk = out.record.totalEntries = Saturated16;
    out.record.directorySize = out.record.directoryOffset = Saturated32;
    out.logicalSize = int64_t(fileSize);
    return out;
  }
  return out;
}

}  // namespace

EndRecordFound findEndRecord(const unsigned char* tail, size_t n, uint64_t fileSize) {
  EndRecordFound out;
  if (n < EndRecordSize) return out;
  // Scanned from the end backwards, so "last" below is the first hit.
  int64_t exact = -1, fitting = -1, any = -1;
  // c is the offset in tail where the candidate's comment ends. Example: n 100, a record at 10
  // with comment length 68 gives c 100, and one at 50 with length 40 gives c 112. The scan sets
  // any to 50 and fitting to 10, exact becomes 10, and ambiguous is set.
  for (int64_t i = int64_t(n - EndRecordSize); i >= 0; --i) {
    if (!isEndSignature(tail + i)) continue;
    const uint64_t c = uint64_t(i) + EndRecordSize + get16(tail + i + 20);
    if (any < 0) any = i;
    if (c <= n && fitting < 0) fitting = i;
    if (c == n) exact = i;  // keeps the first one in the file
  }
  const int64_t pick = exact >= 0 ? exact : fitting >= 0 ? fitting : any;
  if (pick < 0) return zip64Fallback(tail, n, fileSize);
  out.found = true;
  out.record = EndRecord::decode(tail + pick);
  out.position = fileSize - n + uint64_t(pick);
  // Any other record behind the chosen one lies in its comment or in the
  // bytes that trail it: someone may read that one instead.
  out.ambiguous = any > pick;
  const int64_t c = pick + int64_t(EndRecordSize) + out.record.commentLength;
  // logicalSize shifts the file size by how far the comment's end falls from the tail's end. With
  // fileSize 2048 and c 1600, it is 1600; the 448 zero bytes behind it fill the last 512-byte
  // block, so zeroFill holds.
  out.logicalSize = int64_t(fileSize) + (c - int64_t(n));
  out.trailing = c != int64_t(n);
  if (out.trailing) {
    const int64_t physical = int64_t(fileSize);
    out.zeroFill = physical - out.logicalSize < kBlock && physical % kBlock == 0 &&
                   (c > int64_t(n) || std::all_of(tail + c, tail + n, [](unsigned char b) { return b == 0; }));
  }
  const int64_t start = pick + int64_t(EndRecordSize);
  // Only the comment bytes that are in the buffer are copied, so a comment cut short by the end of
  // the file yields fewer bytes than commentLength.
  out.comment.assign(reinterpret_cast<const char*>(tail + start), size_t(std::min<int64_t>(c, int64_t(n)) - start));
  return out;
}

// The trailer needs Zip64TrailerSize readable bytes, because the locator signature right behind
// the record is checked too.
std::optional<Zip64End> zip64EndFrom(const unsigned char* trailer) {
  if (get32(trailer) != Zip64EndRecordSig || get32(trailer + Zip64EndRecordSize) != Zip64LocatorSig)
    return std::nullopt;
  return Zip64End::decode(trailer);
}

DirectoryPlace directoryPlace(const EndRecord& end, const std::optional<Zip64End>& z, uint64_t endRecordPos) {
  DirectoryPlace d{end.thisDisk, end.directoryDisk, end.totalEntries, end.directorySize, end.directoryOffset};
  if (!z) return d;
  // A volume number fits a signed 32-bit int everywhere it is used, and
  // positions stay far from overflowing when offsets are added to them.
  constexpr uint64_t maxDisk = 0xFFFF, maxPos = uint64_t(1) << 62;
  // The entry count must fit the size at 46 bytes per header: a 460-byte directory can hold at
  // most 10 entries.
  const bool sound = z->recordSize >= Zip64EndRecordSize - 12 && z->thisDisk == 0 && z->directoryDisk == 0 &&
                     endRecordPos >= Zip64TrailerSize && z->directorySize <= endRecordPos - Zip64TrailerSize &&
                     z->totalEntries <= z->directorySize / CentralHeaderSize;
  if (sound) return {0, 0, z->totalEntries, z->directorySize, std::min(z->directoryOffset, maxPos)};
  // When the ZIP64 records are not sound, each field falls back separately: only a saturated
  // end-record field is replaced, and each replacement is clamped.
  if (end.thisDisk == 0xFFFF) d.thisDisk = std::min<uint64_t>(z->thisDisk, maxDisk);
  if (end.directoryDisk == 0xFFFF) d.disk = std::min<uint64_t>(z->directoryDisk, maxDisk);
  if (end.totalEntries == 0xFFFF) d.statedEntries = z->totalEntries;
  if (end.directorySize == 0xFFFFFFFF) d.size = std::min(z->directorySize, maxPos);
  if (end.directoryOffset == 0xFFFFFFFF) d.statedOffset = std::min(z->directoryOffset, maxPos);
  return d;
}

std::optional<uint64_t> directoryPosition(uint64_t endRecordPos, uint64_t zip64Bytes, uint64_t size) {
  // The checks come before the subtraction so the unsigned values never wrap. Example:
  // endRecordPos 1000, zip64Bytes 76 and size 400 give 524.
  if (zip64Bytes > endRecordPos || size > endRecordPos - zip64Bytes) return std::nullopt;
  return endRecordPos - zip64Bytes - size;
}

namespace {
template <typename T>
void widen(const unsigned char*& p, size_t& left, T classic, T saturated, uint64_t& out, size_t width) {
  out = classic;
  if (classic != saturated || left < width) return;
  out = width == 8 ? get64(p) : get32(p);
  p += width;
  left -= width;
}
}  // namespace

std::optional<std::string_view> extraField(std::string_view extra, uint16_t tag) {
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  size_t pos = 0;
  // pos never passes extra.size(), because a record whose stated size overruns stops the walk
  // before pos moves. An empty or truncated field list yields nothing.
  while (extra.size() - pos >= 4) {
    const uint16_t id = get16(p + pos);
    const size_t size = get16(p + pos + 2);
    pos += 4;
    if (size > extra.size() - pos) break;
    if (id == tag) return extra.substr(pos, size);
    pos += size;
  }
  return std::nullopt;
}

WideFields widenedFields(std::string_view extra, uint32_t unpacked, uint32_t packed, uint32_t offset, uint16_t disk) {
  WideFields w{unpacked, packed, offset, disk};
  const auto field = extraField(extra, ExtraZip64);
  if (!field) return w;
  const auto* p = reinterpret_cast<const unsigned char*>(field->data());
  size_t left = field->size();
  uint64_t diskValue = 0;
  widen(p, left, unpacked, Saturated32, w.unpacked, 8);
  widen(p, left, packed, Saturated32, w.packed, 8);
  widen(p, left, offset, Saturated32, w.offset, 8);
  // Both values are passed as uint32_t because widen takes one type for the field and its
  // saturated value.
  widen(p, left, uint32_t(disk), uint32_t(Saturated16), diskValue, 4);
  w.disk = uint32_t(diskValue);
  return w;
}

WideFields widenedLocalSizes(std::string_view extra, uint32_t unpacked, uint32_t packed) {
  // An offset and disk of 0 are never saturated, so only the two sizes are read from the field.
  return widenedFields(extra, unpacked, packed, 0, 0);
}

std::optional<AesField> aesField(std::string_view extra) {
  const auto field = extraField(extra, ExtraAes);
  if (!field || field->size() < 7) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(field->data());
  if (p[2] != 'A' || p[3] != 'E') return std::nullopt;
  // The field's layout is the vendor version at 0, "AE" at 2, the strength at 4 and the real
  // method at 5, seven bytes in all.
  AesField a{get16(p), p[4], get16(p + 5)};
  if (a.strength < 1 || a.strength > 3 || a.vendorVersion < 1 || a.vendorVersion > 2) return std::nullopt;
  return a;
}

bool backslashSeparates(uint8_t hostSystem) {
  // 0 FAT, 6 HPFS, 11 NTFS, 14 VFAT.
  return hostSystem == HostFat || hostSystem == HostHpfs || hostSystem == HostNtfs || hostSystem == 14;
}

bool countAgrees(uint64_t stated, uint64_t found, bool fromZip64) {
  if (stated == found) return true;
  // Example: with 70000 entries found, a stated 4464 (70000 & 0xFFFF) agrees unless the count came
  // from a ZIP64 record.
  return !fromZip64 && found > 0xFFFF && stated == (found & 0xFFFF);
}

DirectoryWalk::Step DirectoryWalk::next(DirectoryEntry& e) {
  if (left_ == 0) return Step::End;
  if (left_ < CentralHeaderSize) return Step::Overrun;
  if (read_(e.header, CentralHeaderSize) != CentralHeaderSize) return Step::ShortHeader;
  if (get32(e.header) != CentralHeaderSig) return Step::BadSignature;
  e.fields = CentralHeader::decode(e.header);
  // A part that runs past the directory's stated size counts as cut short.
  uint64_t used = CentralHeaderSize;
  // used grows before the comparison, so a part that passes the stated size fails without being
  // read. With left_ 100 and a 60-byte name, used reaches 106 and the result is ShortName.
  auto readInto = [&](std::string& s, size_t n) {
    used += n;
    if (used > left_) return false;
    s.resize(n);
    return read_(s.data(), n) == n;
  };
  if (!readInto(e.name, e.fields.nameLength)) return Step::ShortName;
  if (!readInto(e.extra, e.fields.extraLength)) return Step::ShortExtra;
  if (!readInto(e.comment, e.fields.commentLength)) return Step::ShortComment;
  const uint64_t total = used;
  // left_ and count_ change only after a complete entry, so a failed step leaves the walk's
  // counters as they were.
  left_ -= total;
  ++count_;
  return Step::Entry;
}

std::optional<std::string> unicodeExtraField(std::string_view extra, uint16_t tag, std::string_view stored) {
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  const size_t length = extra.size();
  size_t pos = 0;
  while (length - pos >= 4) {
    const uint16_t id = get16(p + pos);
    const size_t size = get16(p + pos + 2);
    pos += 4;
    if (size > length - pos) break;
    // Version 1, CRC-32 of the stored bytes, then the UTF-8 text.
    if (id == tag && size >= 5 && p[pos] == 1) {
      const uint32_t crc = get32(p + pos + 1);
      const uLong actual = crc32(0L, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size()));
      if (crc != uint32_t(actual)) return std::nullopt;
      return std::string(reinterpret_cast<const char*>(p + pos + 5), size - 5);
    }
    pos += size;
  }
  return std::nullopt;
}

bool storedInOem(CodePageRule rule, uint8_t hostSystem, uint8_t versionMadeBy) {
  // HPFS counts as OEM whatever the rule, and NTFS only with version-made-by 50. Under
  // CodePageRule::None, FAT names are not OEM.
  return (rule == CodePageRule::Auto && hostSystem == HostFat) || hostSystem == HostHpfs ||
         (hostSystem == HostNtfs && versionMadeBy == 50) || rule == CodePageRule::Oem;
}

std::string entryText(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags, uint8_t hostSystem,
                      uint8_t versionMadeBy, CodePageRule rule, const std::string& oemCodePage) {
  if (flags & FlagUtf8) return validUtf8(stored);
  if (auto utf8 = unicodeExtraField(extra, tag, stored)) return validUtf8(*utf8);
  if (isAscii(stored)) return std::string(stored);
  if (storedInOem(rule, hostSystem, versionMadeBy)) return oemToUtf8(stored, oemCodePage);
  return validUtf8(stored);
}

std::string entryTextIn(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags,
                        const std::string& codePage) {
  if (flags & FlagUtf8) return validUtf8(stored);
  if (auto utf8 = unicodeExtraField(extra, tag, stored)) return validUtf8(*utf8);
  // No ASCII test is needed here, because oemToUtf8 returns plain ASCII unchanged.
  return oemToUtf8(stored, codePage);
}

bool needsCodePage(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags) {
  if ((flags & FlagUtf8) || isAscii(stored)) return false;
  return !unicodeExtraField(extra, tag, stored).has_value();
}

std::string oemToUtf8(std::string_view bytes, const std::string& codePage) {
  if (isAscii(bytes)) return std::string(bytes);
  // Fallback when conversion fails: each byte reads as the code point of the same value, so 0xE9
  // becomes C3 A9.
  auto latin1 = [&] {
    std::string s;
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        s += char(c);
      } else {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
      }
    }
    return s;
  };
  const auto utf8 = convertCharset(bytes, "UTF-8", codePage.empty() ? "CP437" : codePage.c_str());
  return utf8 ? validUtf8(*utf8) : latin1();
}

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the sequence length, and len 0 marks a byte that cannot start one, such
    // as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (ok) {
      out.append(s.data() + i, len);
      i += len;
    } else {
      // Only one byte is skipped, so the bytes after a bad lead are tried again. "\xC0\x80"
      // decodes to the overlong 0, so it gives two U+FFFD, one for each byte.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace zipformat
