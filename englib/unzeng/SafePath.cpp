/*
 * Wraps the safeout folder walk for the engine. The constructor takes a descriptor on the current
 * folder for the walker and then closes its own copy. open() hands over a member's folder
 * components and turns the walk's codes into a Result and a message. madeHere() reports on the
 * folder the walk reached last.
 */
#include "SafePath.h"

#include "Text.h"
#include "safeout.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace englib {

FolderWalker::FolderWalker() {
  int fd = ::open(".", O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  // When the current folder cannot be opened, walker_ stays null and ready() reports false.
  if (fd < 0) return;
  walker_ = safeout_walker_new(fd);
  // errno is kept across close(), so a caller sees the value that safeout_walker_new left.
  int err = errno;
  ::close(fd);
  errno = err;
}

FolderWalker::~FolderWalker() { safeout_walker_free(walker_); }

FolderWalker::Result FolderWalker::open(const std::vector<std::string>& folders, bool create, int& dirFd,
                                        std::string& error) {
  names_.clear();
  // names_ points into the strings of folders, so these pointers hold only for this call.
  for (const auto& c : folders) names_.push_back(c.c_str());
  size_t failedAt = 0;
  int err = 0;
  int rc = safeout_walk(walker_, names_.data(), names_.size(), create, &dirFd, &failedAt, &err);
  if (rc == SAFEOUT_OK) return Result::Ok;
  auto shown = [&](size_t upTo) {
    std::string key;
    // shown(n) joins the first n components, each followed by "/"; for example {"a","b"} with n =
    // 1 gives "a/".
    for (size_t i = 0; i < upTo && i < folders.size(); ++i) key += folders[i] + "/";
    return key;
  };
  switch (rc) {
    case SAFEOUT_THROUGH_LINK:
      // Shows the components up to and including the one at index failedAt.
      error = "path passes through a symbolic link: " + shown(failedAt + 1);
      return Result::ThroughLink;
    case SAFEOUT_CANNOT_CREATE: error = "cannot create folder " + shown(folders.size()) + ": " + errnoText(err); break;
    default: error = "cannot open folder " + shown(folders.size()) + ": " + errnoText(err); break;
  }
  return Result::Error;
}

bool FolderWalker::madeHere() const { return safeout_walk_made_here(walker_) != 0; }

}  // namespace englib
