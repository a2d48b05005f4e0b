#include "OutputFile.h"

#include "Text.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace englib {

namespace {
std::string tempName(const std::string &leaf) {
  static std::atomic<unsigned> counter{0};
  std::string base = leaf.size() > 200 ? leaf.substr(0, 200) : leaf;
  return "." + base + ".tvx" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}
} // namespace

bool OutputFile::create(int dirFd, const std::string &leaf, bool replacing, std::string &error) {
  discard();
  if (!replacing) {
    int fd = ::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = Fd(fd);
      dirFd_ = dirFd;
      leaf_ = temp_ = leaf;
      direct_ = true;
      return true;
    }
    if (errno != EEXIST) {
      error = "cannot create " + leaf + ": " + errnoText(errno);
      return false;
    }
    // Appeared since it was checked: replace it the careful way.
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(leaf);
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = Fd(fd);
      dirFd_ = dirFd;
      leaf_ = leaf;
      temp_ = name;
      direct_ = false;
      return true;
    }
    if (errno != EEXIST) {
      error = "cannot create " + leaf + ": " + errnoText(errno);
      return false;
    }
  }
  error = "cannot create " + leaf + ": no free temporary name";
  return false;
}

bool OutputFile::write(const uint8_t *data, size_t len) { return writeAll(fd_.get(), data, len); }

bool OutputFile::commit(mode_t mode, time_t mtime, std::string &error) {
  ::fchmod(fd_.get(), mode);
  if (mtime != time_t(-1)) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd_.get(), times);
  }
  if (!fd_.close()) {
    error = "cannot write " + leaf_ + ": " + errnoText(errno);
    discard();
    return false;
  }
  if (!direct_ && ::renameat(dirFd_, temp_.c_str(), dirFd_, leaf_.c_str()) != 0) {
    error = "cannot create " + leaf_ + ": " + errnoText(errno);
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  fd_.close();
  if (!temp_.empty()) {
    ::unlinkat(dirFd_, temp_.c_str(), 0);
    temp_.clear();
  }
}

bool OutputFile::makeLink(int dirFd, const std::string &leaf, const std::string &target, std::string &error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(leaf);
    if (::symlinkat(target.c_str(), dirFd, name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      error = "cannot create link " + leaf + ": " + errnoText(errno);
      return false;
    }
    if (::renameat(dirFd, name.c_str(), dirFd, leaf.c_str()) != 0) {
      error = "cannot create link " + leaf + ": " + errnoText(errno);
      ::unlinkat(dirFd, name.c_str(), 0);
      return false;
    }
    return true;
  }
  error = "cannot create link " + leaf + ": no free temporary name";
  return false;
}

} // namespace englib
