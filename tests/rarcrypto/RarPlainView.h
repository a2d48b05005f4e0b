#pragma once
// Test helpers around encrypted RAR archives: a minimal walker that turns an
// encrypted archive (either format, data and/or headers encrypted) into the
// same archive in plain form, decrypted with the RarCrypto routines, and a
// reader that lists and extracts an archive in memory through libarchive.
// Only what the tests need: no volumes, no comments, no recovery records.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RarCrypto.h"

namespace rartest {

// What the walker saw of one member.
struct PlainMember {
  std::string name;
  bool encrypted = false;          // the data was encrypted
  bool keyedCrc = false;           // RAR 5: the stored CRC was a macCrc32 (see storedCrc)
  uint32_t storedCrc = 0;          // the CRC field as stored in the archive
  unrar::crypto::Rar5Keys keys{};  // RAR 5, encrypted: the keys the data was decrypted with
};

struct PlainResult {
  bool ok = false;
  std::string error;    // why not, when !ok ("bad password", "bad header CRC", ...)
  std::string archive;  // the plain archive
  std::vector<PlainMember> members;
};

// password(name) gives the password for a member's data; for the headers of a
// header-encrypted archive it is asked with an empty name.
using PasswordFor = std::function<std::string(const std::string& name)>;

// RAR 1.5-4.x format. A wrong password shows as a header CRC mismatch when the
// headers are encrypted; for data only it cannot be told here.
PlainResult plainRar4(const std::string& archive, const PasswordFor& password);

// RAR 5 format. Passwords are checked against the stored check values. A
// member whose CRC is keyed gets its CRC field dropped in the plain archive
// (libarchive cannot check it); the test compares macCrc32 itself.
PlainResult plainRar5(const std::string& archive, const PasswordFor& password);

// An archive read with libarchive from memory.
struct ReadEntry {
  std::string name;
  std::string data;
  std::string symlink;
  int64_t size = 0;
  unsigned mode = 0;  // full st_mode (type and permission bits)
  int64_t mtime = 0;
  bool encrypted = false;  // libarchive says the entry's data is encrypted
};
struct ReadResult {
  bool ok = false;  // every header and all data read without error
  std::string error;
  std::vector<ReadEntry> entries;
};
// readData false: list only (as bsdtar -t does); true: read regular files' data.
ReadResult readWithLibarchive(const std::string& archive, bool readData = true);

std::string readFile(const std::string& path);
std::string fixture(const std::string& name);  // a file of the RAR fixtures folder

}  // namespace rartest
