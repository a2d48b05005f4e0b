// An extracted file appears under its name only when it is complete: it is
// written as an unnamed file in its folder (O_TMPFILE) and linked to its
// name at the commit, or, where the file system has no unnamed files, under
// a temporary name that is renamed at the commit. A killed extraction
// leaves no truncated file under a member's name, and an existing file is
// never replaced by a broken one.
#pragma once

#include "File.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace englib {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // mode: the mode the file will have (already through the umask); an
  // unnamed file gets it when made, so the commit need not set it.
  bool create(int dirFd, const std::string& leaf, mode_t mode, std::string& error);
  bool write(const uint8_t* data, size_t len);

  enum class Commit { Done, Exists, Failed };
  // Sets mode and time and gives the file its name. Without replace, a
  // file of that name that appeared meanwhile is kept (Exists).
  Commit commit(mode_t mode, time_t mtime, bool replace, std::string& error);
  void discard();

  // A symbolic link; without replace an existing name is kept (Exists).
  static Commit makeLink(int dirFd, const std::string& leaf, const std::string& target, bool replace,
                         std::string& error);

 private:
  bool linkUnnamed(const std::string& name);
  int dirFd_ = -1;
  std::string leaf_, temp_;  // temp_: the temporary name, empty for an unnamed file
  mode_t madeWith_ = 0600;
  Fd fd_;
};

}  // namespace englib
