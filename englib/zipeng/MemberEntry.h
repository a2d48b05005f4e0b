// The central-directory facts of a member made from a file on disk.
#pragma once

#include "FileScanner.h"
#include "ZipFormat.h"

#include <string>
#include <vector>

namespace englib {

struct CompressSettings {
  int level = 6;
  bool encrypt = false;
  uint8_t aesStrength = 0;  // with encrypt: WinZip AES, else PKWARE
  uint16_t aesVersion = 2;  // WinZip AES: 1 AE-1 (every member keeps its CRC), 2 AE-2
  std::string password;
  std::vector<std::string> storeSuffixes;

  // true when the file is stored without compression (level 0, suffix list).
  bool storesByName(const std::string& name) const;
};

// Name, time, attributes and flags; sizes, CRC and method are filled later.
NewEntry entryFor(const SourceFile& f, const CompressSettings& s);

// Files up to this size are read whole and compressed by a worker; larger
// ones are streamed by the writer.
constexpr uint64_t kWholeFileLimit = 64u << 20;

}  // namespace englib
