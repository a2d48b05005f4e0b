/*
 * Converts the C parameter record into ZipOptions. It checks the archive name, the list counts and
 * pointers, and the AES settings, and clamps or defaults the rest. On a false return, o is left
 * partly filled and error says why.
 */
#include "ZipOptions.h"

#include "Text.h"

#include <cstring>
#include <string>

namespace englib {

namespace {
// Splits a colon-separated list such as "JPG:.zip::gz" into ".jpg", ".zip" and ".gz": lower-cased,
// empty items dropped, and a dot added where missing.
std::vector<std::string> splitSuffixes(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string all = lowerAscii(text);
  size_t start = 0;
  // With "a:" the last pass starts at the end, reads an empty item, finds no colon and stops.
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    std::string s = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!s.empty()) out.push_back(s[0] == '.' ? s : "." + s);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}
}  // namespace

bool readZipOptions(const ZipExecParams& p, ZipOptions& o, std::string& error) {
  if (!p.ArchiveName || !*p.ArchiveName) {
    error = "no archive name given";
    return false;
  }
  if (p.SpecCount < 0 || (p.SpecCount > 0 && !p.Specs) || p.ExclCount < 0 || (p.ExclCount > 0 && !p.ExclSpecs)) {
    error = "bad file specification list";
    return false;
  }
  o.archive = p.ArchiveName;
  if (p.TempDir) o.tempDir = p.TempDir;
  // At most 64 characters are read, so an unterminated name is not read past that.
  if (p.NameCodePage) o.nameCodePage.assign(p.NameCodePage, strnlen(p.NameCodePage, 64));
  if (p.Comment) o.comment = std::string(p.Comment);
  if (p.Password && !takePassword(p.Password, o.password, error)) return false;
  // Null and empty specifications are skipped rather than rejected.
  for (int i = 0; i < p.SpecCount; ++i)
    if (p.Specs[i].Spec && *p.Specs[i].Spec) o.specs.emplace_back(p.Specs[i].Spec);
  for (int i = 0; i < p.ExclCount; ++i)
    if (p.ExclSpecs[i] && *p.ExclSpecs[i]) o.excludes.emplace_back(p.ExclSpecs[i]);
  o.storeSuffixes = splitSuffixes(p.StoreSuffixes);
  // The level is clamped to 0..9: -3 gives 0 and 12 gives 9.
  o.level = p.Level < 0 ? 0 : p.Level > 9 ? 9 : p.Level;
  o.deleting = p.DeleteEntries != 0;
  o.encrypt = p.Encrypt != 0;
  if (p.AesStrength < 0 || p.AesStrength > 3) {
    error = "unknown AES key strength " + std::to_string(p.AesStrength);
    return false;
  }
  // AES strength counts only when encrypting; without encrypt it becomes 0.
  o.aesStrength = o.encrypt ? p.AesStrength : 0;
  if (p.AesVendorVersion < 0 || p.AesVendorVersion > 2) {
    error = "unknown AES vendor version " + std::to_string(p.AesVendorVersion);
    return false;
  }
  // Vendor version 1 selects AE-1, while 0 and 2 both give AE-2.
  o.aesVersion = p.AesVendorVersion == 1 ? 1 : 2;
  o.hidden = p.IncludeHidden != 0;
  o.noDirEntries = p.NoDirEntries != 0;
  o.dropDirNames = p.DropDirNames != 0;
  o.recurse = p.Recurse != 0;
  o.forceDos = p.ForceDOS != 0;
  o.move = p.Move != 0;
  o.update = p.Update != 0;
  // Update wins over freshen: with both set, freshen is turned off.
  o.freshen = p.Freshen != 0 && !o.update;
  o.archiveTime = p.ArchiveTime != 0;
  o.verbose = p.Verbose != 0 || p.Trace != 0;
  return true;
}

}  // namespace englib
