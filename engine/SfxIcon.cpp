/*
 * Locates the 744-byte icon image inside a self-extractor stub and converts between that raw image
 * and a one-image icon file. findImage picks the parser from the first bytes: "MZ" leads to a walk
 * of the PE resource tree, "\x7FELF" to a scan of section headers by name. Both return a file
 * position or the NoIcon sentinel. looksLikeIconFile checks any icon directory, imageOfIconFile
 * narrows that to one 32 x 32 entry and copies out its image, and iconFileOf builds the 22-byte
 * header again.
 */
#include "SfxIcon.h"

#include <cstring>

#include "ZipRecords.h"

namespace sfxicon {
namespace {

using zipformat::get16;
using zipformat::get32;
using zipformat::get64;

constexpr int64_t NoIcon = -10;

// Windows programs: the resource tree of the ".rsrc" section, type 3 (icon),
// name 1, any language, the first data entry of 744 bytes.
int64_t findInPe(const unsigned char* b, size_t n) {
  if (n < 64) return NoIcon;
  // Offset 60 gives the PE signature's position. The section table is taken to start 248 bytes
  // past it, and the resource directory's RVA is read 136 bytes past it.
  const uint64_t pe = get32(b + 60);
  if (pe + 248 > n || std::memcmp(b + pe, "PE\0\0", 4) != 0) return NoIcon;
  const unsigned sections = get16(b + pe + 6);
  const uint64_t table = pe + 248;
  const uint32_t resRva = get32(b + pe + 136);
  for (unsigned i = 0; i < sections; ++i) {
    const uint64_t s = table + uint64_t(i) * 40;
    if (s + 40 > n) return NoIcon;
    if (std::memcmp(b + s, ".rsrc\0\0\0", 8) != 0) continue;
    const uint64_t va = get32(b + s + 12), rawSize = get32(b + s + 16), rawPos = get32(b + s + 20);
    // Only the first ".rsrc" section is looked at. If the resource RVA is outside its raw extent,
    // the search ends with no icon.
    if (resRva < va || resRva >= va + rawSize) return NoIcon;
    // RVAs map to file positions as rawPos + (rva - va); for example, va 0x3000, rawPos 0x1800 and
    // resRva 0x3000 give a root at 0x1800.
    const uint64_t root = rawPos + (resRva - va);
    const uint64_t end = rawPos + rawSize;
    // One level of the tree: the entries with the wanted number (any when
    // want is 0), named entries skipped.
    auto walk = [&](auto& self, uint64_t dir, int level) -> int64_t {
      if (dir + 16 > end || dir + 16 > n) return NoIcon;
      const unsigned named = get16(b + dir + 12), ids = get16(b + dir + 14);
      for (unsigned k = 0; k < named + ids; ++k) {
        const uint64_t e = dir + 16 + uint64_t(k) * 8;
        if (e + 8 > end || e + 8 > n) return NoIcon;
        const uint32_t id = get32(b + e), off = get32(b + e + 4);
        if (id & 0x80000000u) continue;
        // Level 0 keeps only type 3 and level 1 only name 1. Level 2 (language) takes every ID.
        if ((level == 0 && id != 3) || (level == 1 && id != 1)) continue;
        if (off & 0x80000000u) {
          if (level >= 2) continue;
          // The high bit marks a subdirectory whose offset counts from the root. A failed branch
          // falls through so that its siblings are still tried.
          const int64_t r = self(self, root + (off & 0x7FFFFFFFu), level + 1);
          if (r >= 0) return r;
        } else if (level == 2) {
          const uint64_t d = root + off;
          if (d + 16 > end || d + 16 > n) continue;
          const uint32_t rva = get32(b + d), size = get32(b + d + 4);
          // A data entry of the wrong size is skipped, so another language's entry can still
          // match.
          if (size != ImageSize || rva < va) continue;
          const uint64_t pos = rva - va + rawPos;
          if (pos + ImageSize > n) continue;
          return int64_t(pos);
        }
      }
      return NoIcon;
    };
    return walk(walk, root, 0);
  }
  return NoIcon;
}

// Our stub: a 64-bit little-endian ELF program with a section of its own.
int64_t findInElf(const unsigned char* b, size_t n) {
  if (n < 64 || b[4] != 2 || b[5] != 1) return NoIcon;
  const uint64_t shoff = get64(b + 0x28);
  const unsigned shentsize = get16(b + 0x3A), shnum = get16(b + 0x3C), shstrndx = get16(b + 0x3E);
  // Every offset and size is checked against the room left, so that a
  // hostile value cannot wrap the sum around.
  if (shentsize != 64 || shstrndx >= shnum || shoff > n || uint64_t(shnum) * 64 > n - shoff) return NoIcon;
  const unsigned char* strs = b + shoff + uint64_t(shstrndx) * 64;
  const uint64_t strOff = get64(strs + 0x18), strSize = get64(strs + 0x20);
  if (strOff > n || strSize > n - strOff) return NoIcon;
  // Comparing the terminating NUL too means only the exact section name matches, not a longer name
  // that begins with it.
  const size_t want = std::strlen(ElfSectionName) + 1;
  for (unsigned i = 0; i < shnum; ++i) {
    const unsigned char* sh = b + shoff + uint64_t(i) * 64;
    const uint32_t name = get32(sh);
    if (name + want > strSize || std::memcmp(b + strOff + name, ElfSectionName, want) != 0) continue;
    const uint64_t off = get64(sh + 0x18), size = get64(sh + 0x20);
    // The first section with the name decides; a wrong size ends the search.
    if (size != ImageSize || off > n || size > n - off) return NoIcon;
    return int64_t(off);
  }
  return NoIcon;
}

}  // namespace

int64_t findImage(const unsigned char* stub, size_t size) {
  if (size >= 2 && stub[0] == 'M' && stub[1] == 'Z') return findInPe(stub, size);
  if (size >= 4 && std::memcmp(stub,
                               "\x7F"
                               "ELF",
                               4) == 0)
    return findInElf(stub, size);
  return NoIcon;
}

bool looksLikeIconFile(const std::string& icon) {
  if (icon.size() < 22) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(icon.data());
  const unsigned count = get16(b + 4);
  // Reserved word 0, type 1 (icon), at least one entry, and a directory of 16 bytes per entry
  // after the 6-byte header that fits in the string.
  if (get16(b) != 0 || get16(b + 2) != 1 || count == 0 || 6 + size_t(count) * 16 > icon.size()) return false;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* e = b + 6 + i * 16;
    // Each entry's data offset (at 12) plus size (at 8) is summed in 64 bits and must lie inside
    // the file.
    if (uint64_t(get32(e + 12)) + get32(e + 8) > icon.size()) return false;
  }
  return true;
}

bool imageOfIconFile(const std::string& icon, std::string& image) {
  // 766 = 22-byte header and directory + 744-byte image.
  if (icon.size() != IconFileSize || !looksLikeIconFile(icon)) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(icon.data());
  // One 32 x 32 entry (0 would mean 256) whose image follows the directory.
  if (get16(b + 4) != 1 || b[6] != 32 || b[7] != 32 || get32(b + 14) != ImageSize || get32(b + 18) != 22) return false;
  image.assign(icon, 22, ImageSize);
  return true;
}

std::string iconFileOf(const unsigned char* image) {
  // Reserved 0, type 1, one entry, 32 x 32, 16 colours, 1 plane, 4 bits per pixel; size and offset
  // are filled in below, offset 22 placing the image right after the directory.
  unsigned char head[22] = {0, 0, 1, 0, 1, 0, 32, 32, 16, 0, 1, 0, 4, 0};
  zipformat::put32(head + 14, uint32_t(ImageSize));
  zipformat::put32(head + 18, 22);
  std::string out(reinterpret_cast<const char*>(head), sizeof head);
  out.append(reinterpret_cast<const char*>(image), ImageSize);
  return out;
}

}  // namespace sfxicon
