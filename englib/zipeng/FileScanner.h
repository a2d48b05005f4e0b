// Turns the file specifications of an add into the list of files and
// folders to store, with the names they get in the archive.
#pragma once

#include "Reporter.h"
#include "ZipOptions.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace englib {

struct SourceFile {
  std::string path;  // as opened, relative to the current folder or absolute
  std::string name;  // stored name ("/" separated; folders end in "/")
  bool isDir = false;
  uint64_t size = 0;
  time_t mtime = 0;
  mode_t mode = 0;
  bool viaLink = false;  // a symbolic link at scan time, stored as what it points to
};

// The name a path gets in the archive: no leading "/", "./" or "../",
// folder part dropped or kept, 8.3 upper case with forceDos.
std::string storedName(const std::string& path, bool dropDirNames, bool forceDos);

class FileScanner {
 public:
  FileScanner(const ZipOptions& options, Reporter& reporter, dev_t skipDev, ino_t skipIno);
  // false when cancelled.
  bool scan(std::vector<SourceFile>& out);
  // Folders met while scanning (deepest last), for removal after a move.
  const std::vector<std::string>& folders() const { return folders_; }

 private:
  bool addSpec(const std::string& spec);
  bool walk(const std::string& dir, const std::string& pattern, bool recurse);
  bool addPath(const std::string& path, bool named);
  bool excluded(const std::string& name, const std::string& base) const;

  const ZipOptions& o_;
  Reporter& r_;
  dev_t skipDev_;
  ino_t skipIno_;
  std::vector<SourceFile>* out_ = nullptr;
  std::map<std::string, std::string> names_;  // stored name -> path
  std::set<std::pair<dev_t, ino_t>> visitedDirs_;
  std::vector<std::string> folders_;
};

}  // namespace englib
