/*
 * Builds the header facts of a new member from a scanned file. entryFor takes the name, times,
 * attributes and flags, and storesByName chooses store over deflate. Sizes and CRC are left to the
 * code that compresses.
 */
#include "MemberEntry.h"

#include "DosFileTime.h"
#include "Text.h"

#include <sys/stat.h>

namespace englib {

bool CompressSettings::storesByName(const std::string& name) const {
  if (level == 0) return true;
  // The name is compared in lower case, so "photo.JPG" matches ".jpg". A suffix longer than the
  // name never matches.
  std::string lower = lowerAscii(name);
  for (const auto& suffix : storeSuffixes)
    if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

NewEntry entryFor(const SourceFile& f, const CompressSettings& s) {
  NewEntry e;
  e.name = f.name;
  e.dosTime = toDosDateTime(f.mtime);
  e.unixMtime = int64_t(f.mtime);
  // The Unix mode goes in the high 16 bits. The low bits get 0x10 for folders and 0x01 when the
  // owner write bit is clear.
  e.externalAttr = (uint32_t(f.mode) << 16) | (f.isDir ? 0x10u : 0u) | ((f.mode & S_IWUSR) ? 0u : 0x01u);
  if (!isAscii(f.name) && isValidUtf8(f.name)) e.flags |= kFlagUtf8;
  if (f.isDir) {
    e.method = kMethodStore;
    e.versionNeeded = 20;
    return e;
  }
  if (s.encrypt) e.flags |= kFlagEncrypted;
  if (s.encrypt) e.aesStrength = s.aesStrength;
  if (e.aesStrength) e.aesVersion = s.aesVersion;
  e.method = s.storesByName(f.name) ? kMethodStore : kMethodDeflate;
  return e;
}

}  // namespace englib
