// An extracted file that replaces an existing one is written under a
// temporary name in its folder and renamed to its own name only when it is
// complete and correct, so an existing file is never replaced by a broken
// one.  A new file is written under its own name (created exclusively)
// and removed again when it turns out broken.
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
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile() { discard(); }

  bool create(int dirFd, const std::string &leaf, bool replacing, std::string &error);
  bool write(const uint8_t *data, size_t len);
  // Sets mode and time, closes and (when replacing) renames over the final name.
  bool commit(mode_t mode, time_t mtime, std::string &error);
  void discard();

  // A symbolic link made under a temporary name, then renamed into place.
  static bool makeLink(int dirFd, const std::string &leaf, const std::string &target, std::string &error);

private:
  int dirFd_ = -1;
  std::string leaf_, temp_; // temp_: the name written to until the commit
  bool direct_ = false;      // written under leaf_ itself
  Fd fd_;
};

} // namespace englib
