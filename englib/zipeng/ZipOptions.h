// What a ZipExecParams record asks for, in C++ terms.
#pragma once

#include "EngineLib.h"

#include <optional>
#include <string>
#include <vector>

namespace englib {

struct ZipOptions {
  std::string archive;
  std::string tempDir;                 // empty: the archive's folder
  std::string nameCodePage;            // names without the UTF-8 flag; empty: the IBM437 rule
  std::optional<std::string> comment;  // unset: keep the archive's comment
  std::string password;
  std::vector<std::string> specs;
  std::vector<std::string> excludes;
  std::vector<std::string> storeSuffixes;  // lower case, with the dot
  int level = 6;
  bool deleting = false;
  bool encrypt = false;
  int aesStrength = 0;  // with encrypt: 1..3 WinZip AES, 0 PKWARE
  int aesVersion = 2;   // WinZip AES: 1 AE-1 (the CRC kept), 2 AE-2
  bool hidden = false;
  bool noDirEntries = true;
  bool dropDirNames = false;
  bool recurse = false;
  bool forceDos = false;
  bool move = false;
  bool update = false;
  bool freshen = false;
  bool archiveTime = false;
  bool verbose = false;
};

// false with a message when the record cannot be used.
bool readZipOptions(const ZipExecParams& p, ZipOptions& out, std::string& error);

}  // namespace englib
