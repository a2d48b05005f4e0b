/*
 * Writes an extracted file so that its name appears only at the commit. create opens an unnamed
 * O_TMPFILE file in the target folder or, failing that, an exclusive file under a hidden temporary
 * name, and write appends to it. commit sets mode and time, then links or renames the file to its
 * leaf, with or without replacing. discard closes the file and removes any temporary name; it runs
 * first in create and again from the destructor. makeLink gives symbolic links the same choice
 * between replacing and keeping an existing name.
 */
#include "OutputFile.h"

#include "Text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace englib {

namespace {
// A hidden name built from the leaf, the process id and a counter shared by all threads: leaf
// a.txt in process 4321 with counter 7 gives .a.txt.tvx4321_7. Leaves are cut to 200 characters so
// the added parts still fit a file name.
std::string tempName(const std::string& leaf) {
  static std::atomic<unsigned> counter{0};
  std::string base = leaf.size() > 200 ? leaf.substr(0, 200) : leaf;
  return "." + base + ".tvx" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// Renames without replacing: EEXIST when the target exists.
int renameNoReplace(int dirFd, const std::string& from, const std::string& to) {
  if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag or the call is missing; any other error, EEXIST included, goes
  // back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link refuses an existing name too.
  if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return -1;
  ::unlinkat(dirFd, from.c_str(), 0);
  return 0;
}
}  // namespace

bool OutputFile::create(int dirFd, const std::string& leaf, mode_t mode, std::string& error) {
  discard();
  dirFd_ = dirFd;
  leaf_ = leaf;
  // Opens the folder itself; the result has no name until linkUnnamed gives it one.
  int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
  if (fd >= 0) {
    fd_ = Fd(fd);
    madeWith_ = mode & 0777;
    return true;
  }
  // The fallback file is made 0600 and gets its real mode by fchmod in commit, since madeWith_
  // then differs.
  madeWith_ = 0600;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(leaf);
    // O_EXCL and O_NOFOLLOW refuse any existing name, a symbolic link included; only EEXIST
    // retries, with the next counter value, up to 100 times.
    fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = Fd(fd);
      temp_ = name;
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

bool OutputFile::write(const uint8_t* data, size_t len) { return writeAll(fd_.get(), data, len); }

// Gives the unnamed file a name; fails with EEXIST when the name is taken.
bool OutputFile::linkUnnamed(const std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_.get());
  // Links the open file through its /proc path; when that fails for a reason other than EEXIST,
  // AT_EMPTY_PATH on the descriptor is tried, and errno then comes from that attempt.
  if (::linkat(AT_FDCWD, path, dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd_.get(), "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0;
}

OutputFile::Commit OutputFile::commit(mode_t mode, time_t mtime, bool replace, std::string& error) {
  // Skipped when create already gave the file this mode.
  if (mode != madeWith_) ::fchmod(fd_.get(), mode);
  // time_t(-1) leaves the times alone; otherwise both access and modification time get mtime.
  if (mtime != time_t(-1)) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd_.get(), times);
  }
  auto fail = [&](int err) {
    error = "cannot create " + leaf_ + ": " + errnoText(err);
    discard();
    return Commit::Failed;
  };
  // Unnamed file: without replace, linking to the leaf fails on an existing name, which is kept
  // and reported as Exists.
  if (temp_.empty()) {
    if (!replace) {
      if (!linkUnnamed(leaf_)) {
        if (errno == EEXIST) {
          discard();
          return Commit::Exists;
        }
        return fail(errno);
      }
    } else {
      // Linked under a temporary name first, then renamed over the old file.
      bool linked = false;
      // renameat replaces the leaf in one step, so the old file stays in place until the new one
      // takes its name.
      for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        temp_ = tempName(leaf_);
        linked = linkUnnamed(temp_);
        if (!linked && errno != EEXIST) {
          temp_.clear();
          return fail(errno);
        }
      }
      if (!linked) {
        temp_.clear();
        return fail(EEXIST);
      }
      if (::renameat(dirFd_, temp_.c_str(), dirFd_, leaf_.c_str()) != 0) return fail(errno);
      temp_.clear();
    }
  } else {
    // Temporary name: renameat replaces the leaf, while renameNoReplace keeps an existing leaf and
    // fails with EEXIST.
    int r = replace ? ::renameat(dirFd_, temp_.c_str(), dirFd_, leaf_.c_str()) : renameNoReplace(dirFd_, temp_, leaf_);
    if (r != 0) {
      if (errno == EEXIST) {
        discard();
        return Commit::Exists;
      }
      return fail(errno);
    }
    temp_.clear();
  }
  // A close error can report a failed write, so the file just named is unlinked again and the
  // result is Failed.
  if (!fd_.close()) {
    int err = errno;
    ::unlinkat(dirFd_, leaf_.c_str(), 0);
    error = "cannot write " + leaf_ + ": " + errnoText(err);
    return Commit::Failed;
  }
  return Commit::Done;
}

void OutputFile::discard() {
  fd_.close();
  // Only a temporary name is removed: an unnamed file vanishes with its descriptor, and commit
  // clears temp_ once the file is named.
  if (!temp_.empty()) {
    ::unlinkat(dirFd_, temp_.c_str(), 0);
    temp_.clear();
  }
}

OutputFile::Commit OutputFile::makeLink(int dirFd, const std::string& leaf, const std::string& target, bool replace,
                                        std::string& error) {
  if (!replace) {
    if (::symlinkat(target.c_str(), dirFd, leaf.c_str()) == 0) return Commit::Done;
    if (errno == EEXIST) return Commit::Exists;
    error = "cannot create link " + leaf + ": " + errnoText(errno);
    return Commit::Failed;
  }
  // With replace, the link is made under a temporary name and renamed over the leaf; a taken
  // temporary name retries, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(leaf);
    if (::symlinkat(target.c_str(), dirFd, name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      error = "cannot create link " + leaf + ": " + errnoText(errno);
      return Commit::Failed;
    }
    if (::renameat(dirFd, name.c_str(), dirFd, leaf.c_str()) != 0) {
      error = "cannot create link " + leaf + ": " + errnoText(errno);
      ::unlinkat(dirFd, name.c_str(), 0);
      return Commit::Failed;
    }
    return Commit::Done;
  }
  error = "cannot create link " + leaf + ": no free temporary name";
  return Commit::Failed;
}

}  // namespace englib
