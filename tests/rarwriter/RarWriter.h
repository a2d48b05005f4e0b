#pragma once
// A small RAR writer for tests: stored (uncompressed) members only, in the
// RAR 1.5-4.x format or the RAR 5 format, optionally with encrypted data or
// encrypted headers. It writes names byte for byte as given, so tests can make
// hostile archives ("../evil", "/abs", "a/../../b", a symbolic link followed
// by a member written through it) that no real archiver would produce.
//
//   std::string bytes = rarwriter::write({
//       rarwriter::file("a.txt", "hello\n"),
//       rarwriter::folder("dir"),
//       rarwriter::symlink("link", "a.txt")}, {.format = rarwriter::Format::Rar4});
//
// Both formats: host OS Unix, so modes and symbolic links come through.
// RAR 4: file headers 0x74 with method 0x30, DOS modification time (local
// time, 2-second steps), no Unicode name field; symbolic links are members
// with S_IFLNK attributes whose data is the target. RAR 5: Unix mtime, CRC32,
// symbolic links as a file-system redirection record (Unix symlink).
#include <cstdint>
#include <string>
#include <vector>

namespace rarwriter {

enum class Format { Rar4, Rar5 };

struct Entry {
  // Hardlink and FileCopy (RAR 5 only): `data` names the earlier member.
  enum class Kind { File, Folder, Symlink, Hardlink, FileCopy };
  Kind kind = Kind::File;
  std::string name;            // stored as is ('/' separates folders)
  std::string data;            // File: the contents; Symlink: the target
  int64_t mtime = 1700000000;  // Unix seconds (an even number suits RAR 4)
  uint32_t mode = 0644;        // permission bits; the type bits follow kind
  // RAR 5 only, with kind Folder: the entry is marked as a folder yet carries
  // `data` as its data area, and the archive is marked solid. libarchive 3.6
  // reads such an archive for ever (bsdtar -t spins).
  bool folderWithData = false;
  // The header says the entry is continued from the previous volume (RAR 4
  // flag 0x0001, RAR 5 header flag 0x0008), whatever comes before it.
  bool splitBefore = false;
  // No modification time: RAR 4 writes a DOS time of 0, RAR 5 leaves the
  // time field out.
  bool noTime = false;
};

Entry file(std::string name, std::string data, uint32_t mode = 0644, int64_t mtime = 1700000000);
Entry folder(std::string name, uint32_t mode = 0755, int64_t mtime = 1700000000);
Entry symlink(std::string name, std::string target, int64_t mtime = 1700000000);
// RAR 5 redirection records of type hard link (4) and file copy (5).
Entry hardlink(std::string name, std::string target, int64_t mtime = 1700000000);
Entry filecopy(std::string name, std::string target, int64_t mtime = 1700000000);

struct Options {
  Format format = Format::Rar5;
  // Not empty: the members' data is encrypted with it (RAR 4: AES-128 with
  // the salt in each file header; RAR 5: AES-256 with an encryption record
  // holding the KDF count, salt, IV and check value). Folders carry no data;
  // RAR 5 keeps a link's target in its header, RAR 4 encrypts it as data.
  std::string password;
  // Needs a password: the headers after the main header (RAR 4) or after the
  // archive encryption header (RAR 5) are encrypted too.
  bool encryptHeaders = false;
  // RAR 5: store CRCs as keyed checksums (encryption record flag 0x0002).
  bool keyedChecksums = true;
  // RAR 5: log2 of the PBKDF2 round count (RAR's own default is 15).
  unsigned kdfLog2 = 15;
};

// The archive's bytes. Throws std::invalid_argument for options that do not
// fit (header encryption without a password, a name over 65535 bytes in RAR 4).
std::string write(const std::vector<Entry>& entries, const Options& options = {});

// write() into a file; false if it cannot be written.
bool writeFile(const std::string& path, const std::vector<Entry>& entries, const Options& options = {});

// A volume set: the volumes' bytes, first to last, each holding at most
// `dataPerVolume` bytes of member data. A member's data that does not fit
// goes on in the next volume, as a header of its own marked split before
// (and the one before it split after); each part but the last carries the
// checksum of its own data, the last the whole member's. Volumes are
// marked as such (RAR 4: new numbering, the first marked first; RAR 5:
// the volume number in the others), each end block but the last says that
// another volume follows. Names: the caller's, name.partN.rar. Members
// are not encrypted here (std::invalid_argument with a password).
std::vector<std::string> writeVolumes(const std::vector<Entry>& entries, size_t dataPerVolume,
                                      const Options& options = {});

}  // namespace rarwriter
