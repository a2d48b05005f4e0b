#include "SafePath.h"

#include "Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace englib {

FolderWalker::FolderWalker() : root_(::open(".", O_DIRECTORY | O_RDONLY | O_CLOEXEC)) {
  struct stat st {};
  if (root_.valid() && ::fstat(root_.get(), &st) == 0) {
    rootDev_ = st.st_dev;
    rootIno_ = st.st_ino;
  }
}

void FolderWalker::reset() {
  cur_.close();
  path_.clear();
}

// One level up. The parent must be the folder the walk came down through;
// when it is not (a folder was moved meanwhile), the walk starts again
// from the extraction folder.
bool FolderWalker::up() {
  if (path_.size() == 1) {
    reset();
    return true;
  }
  Fd parent(::openat(cur_.get(), "..", O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC));
  struct stat st {};
  const Level &expected = path_[path_.size() - 2];
  if (!parent.valid() || ::fstat(parent.get(), &st) != 0 || st.st_dev != expected.dev || st.st_ino != expected.ino)
    return false;
  cur_ = std::move(parent);
  path_.pop_back();
  return true;
}

FolderWalker::Result FolderWalker::open(const std::vector<std::string> &folders, bool create, int &dirFd,
                                        std::string &error) {
  size_t common = 0;
  while (common < path_.size() && common < folders.size() && path_[common].name == folders[common]) ++common;
  while (path_.size() > common) {
    if (!up()) {
      reset();
      break;
    }
  }
  auto shown = [&](size_t upTo) {
    std::string key;
    for (size_t i = 0; i < upTo && i < folders.size(); ++i) key += folders[i] + "/";
    return key;
  };
  for (size_t i = path_.size(); i < folders.size(); ++i) {
    const std::string &c = folders[i];
    int at = current();
    bool made = false;
    int fd = ::openat(at, c.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(at, c.c_str(), 0777) == 0) made = true;
      else if (errno != EEXIST) {
        error = "cannot create folder " + shown(folders.size()) + ": " + errnoText(errno);
        return Result::Error;
      }
      fd = ::openat(at, c.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      int err = errno;
      struct stat st {};
      if (::fstatat(at, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        error = "path passes through a symbolic link: " + shown(i + 1);
        return Result::ThroughLink;
      }
      error = "cannot open folder " + shown(folders.size()) + ": " + errnoText(err);
      return Result::Error;
    }
    Fd next(fd);
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) {
      error = "cannot open folder " + shown(folders.size()) + ": " + errnoText(errno);
      return Result::Error;
    }
    if (made) made_.insert({st.st_dev, st.st_ino});
    cur_ = std::move(next);
    path_.push_back({c, st.st_dev, st.st_ino});
  }
  dirFd = current();
  return Result::Ok;
}

bool FolderWalker::madeHere() const {
  if (path_.empty()) return false;
  return made_.count({path_.back().dev, path_.back().ino}) != 0;
}

} // namespace englib
