/*
 * Writes extracted members below a target folder. ExtractTarget opens the root with openRoot
 * first, then reaches each member's folder through the safeout walker. It either hands that folder
 * to an OutputFile or places folders and links itself; createAt, symlinkAt and hardlinkAt instead
 * open the parent of a full path the caller gives. Files and links are made under a hidden
 * temporary name in their final folder and renamed over the real name only when complete, and a
 * failed file is unlinked under its temporary name. WrittenFiles keeps the device and inode of
 * each file this run wrote, and hard links or copies are made only from those.
 */
#include "SafeOutput.h"

#include "PathRules.h"
#include "safeout.h"
#include "unrar.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace unrar {

namespace {

// Gives ".<leaf>.<pid>.<counter>.part": leaf "a.txt" with pid 42 and counter 0 gives
// ".a.txt.42.0.part". The atomic counter keeps threads apart and the pid keeps processes apart,
// while the 150-byte cut keeps the name well under the usual 255-byte limit.
std::string tempName(const std::string& leaf) {
  static std::atomic<unsigned> counter{0};
  char tail[48];
  std::snprintf(tail, sizeof tail, ".%d.%u.part", int(::getpid()), counter++);
  std::string base = leaf.size() > 150 ? leaf.substr(0, 150) : leaf;
  return "." + base + tail;
}

int createTemp(int dirFd, const std::string& leaf, OutputFile& out, std::string& tmp, int& fd) {
  (void)out;
  // O_EXCL with O_NOFOLLOW never opens an existing entry, a symbolic link included. Only EEXIST
  // leads to a fresh name, up to 100 times; any other error stops at once with errno kept for the
  // caller's message. The file stays 0600 until commit sets its mode.
  for (int i = 0; i < 100; ++i) {
    tmp = tempName(leaf);
    fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return ERAR_ECREATE;
  }
  return ERAR_ECREATE;
}

using pathrules::components;
using pathrules::MemberPath;

// The shared name rules; a name that names nothing (only "." parts) is
// refused too, so it never stands for the target folder itself.
bool splitName(const std::string& name, MemberPath& out) {
  return pathrules::splitMemberName(name, out) && !(out.folders.empty() && out.leaf.empty());
}

// The shared link rule (drive-relative targets such as "c:x" from a
// Windows archive are refused there too).
bool linkStaysInside(const std::string& target, size_t depth) {
  return pathrules::linkTargetStaysInside(target, depth);
}

// Read once: the library writes many files and the mask does not change under it.
unsigned processUmask() {
  static const unsigned mask = pathrules::processUmask();
  return mask;
}

// Folders {"a","b"} with leaf "c" give "a/b/c"; this is the WrittenFiles key and the recorded path
// below the root.
std::string joined(const MemberPath& mp) {
  std::string s;
  for (const auto& c : mp.folders) s += c + "/";
  return s + mp.leaf;
}

// The folder and last component of a path the caller gave in full; the
// folder is opened as the caller names it (it is the caller's).
int openParent(const std::string& fullPath, std::string& leaf) {
  // "/x/y/f" opens "/x/y" with leaf "f", "f" opens "." and "/f" opens "/". A trailing slash, "."
  // or ".." leaves no leaf and gives -1. The caller owns the returned descriptor.
  size_t slash = fullPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : fullPath.substr(0, slash);
  leaf = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return -1;
  return ::open(dir.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
}

}  // namespace

// ---- WrittenFiles ----

std::string WrittenFiles::key(const std::string& member) {
  // Names that splitName accepts are keyed by their rebuilt parts, so spellings it splits alike
  // share one entry; a refused name is kept as given.
  MemberPath mp;
  return splitName(member, mp) ? joined(mp) : member;
}

// dev and ino are set only by OutputFile::commit, so this must follow a successful commit.
void WrittenFiles::add(const std::string& member, const OutputFile& out) {
  add(member, File{out.dev(), out.ino(), out.path()});
}

void WrittenFiles::add(const std::string& member, const File& f) { byName_[key(member)] = f; }

const WrittenFiles::File* WrittenFiles::find(const std::string& member) const {
  auto it = byName_.find(key(member));
  return it == byName_.end() ? nullptr : &it->second;
}

// ---- OutputFile ----

OutputFile::~OutputFile() { discard(); }

namespace {
bool allZero(const char* p, size_t n) {
  // Compares in 4 KiB steps against one static zero block, so no allocation is needed for any
  // length.
  static const char zeros[4096] = {};
  while (n) {
    size_t k = n < sizeof zeros ? n : sizeof zeros;
    if (std::memcmp(p, zeros, k) != 0) return false;
    p += k;
    n -= k;
  }
  return true;
}
}  // namespace

int OutputFile::write(const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  // Large blocks go out from where they are; small ones are gathered.
  if (buf_.empty() && n >= kPiece) {
    // This happens only with an empty buffer, so bytes keep their order. Whole multiples of kPiece
    // go straight out and the rest is buffered: n = 2*kPiece + 10 sends 2*kPiece and keeps 10.
    size_t whole = n - n % kPiece;
    if (int rc = put(p, whole)) return rc;
    p += whole;
    n -= whole;
  }
  while (n) {
    if (buf_.capacity() < kBuffer) buf_.reserve(kBuffer);
    size_t k = std::min(n, kBuffer - buf_.size());
    buf_.insert(buf_.end(), p, p + k);
    p += k;
    n -= k;
    if (buf_.size() == kBuffer) {
      if (int rc = put(buf_.data(), buf_.size())) return rc;
      buf_.clear();
    }
  }
  return 0;
}

int OutputFile::flush() {
  // With an empty buffer put does nothing and returns 0; the buffer is cleared even when put
  // fails.
  int rc = put(buf_.data(), buf_.size());
  buf_.clear();
  return rc;
}

int OutputFile::put(const char* p, size_t n) {
  // Runs of zeros become holes, as archivers make them.
  while (n) {
    size_t piece = std::min(n, kPiece);
    // Only full pieces are tested, so a shorter tail is always written. A skipped piece still
    // counts in size_, and commit's ftruncate gives the file its length when it ends in a hole.
    if (piece == kPiece && allZero(p, piece)) {
      if (::lseek(fd_, off_t(piece), SEEK_CUR) < 0) return ERAR_EWRITE;
    } else {
      for (size_t left = piece; left;) {
        ssize_t w = ::write(fd_, p + (piece - left), left);
        if (w < 0) {
          if (errno == EINTR) continue;
          return ERAR_EWRITE;
        }
        left -= size_t(w);
      }
    }
    size_ += piece;
    p += piece;
    n -= piece;
  }
  return 0;
}

int OutputFile::commit(unsigned mode, int64_t mtime, long mtimeNsec) {
  // Also fails on a second commit, since fd_ is reset below.
  if (fd_ < 0) return ERAR_ECREATE;
  if (flush() != 0 || ::ftruncate(fd_, off_t(size_)) != 0) {
    discard();
    return ERAR_EWRITE;
  }
  ::fchmod(fd_, (mode & 0777) & ~processUmask());
  struct timespec ts[2];
  // UTIME_OMIT on the first entry keeps the access time, and kNoUnixTime leaves the modification
  // time as the system set it.
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = time_t(mtime);
  ts[1].tv_nsec = mtime == kNoUnixTime ? UTIME_OMIT : mtimeNsec;
  ::futimens(fd_, ts);
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  int rc = ::close(fd_) == 0 ? 0 : ERAR_EWRITE;
  fd_ = -1;
  // The rename is tried only after a clean close. It stays within one folder and replaces any
  // entry at leaf in one step; on any failure the temporary name is removed.
  if (rc == 0 && ::renameat(dirFd_, tmp_.c_str(), dirFd_, leaf_.c_str()) != 0) rc = ERAR_ECREATE;
  if (rc) ::unlinkat(dirFd_, tmp_.c_str(), 0);
  tmp_.clear();
  ::close(dirFd_);
  dirFd_ = -1;
  return rc;
}

void OutputFile::discard() {
  // May run any number of times. After commit tmp_ is empty and both descriptors are -1, so it
  // does nothing; the destructor relies on it to remove an uncommitted temporary file.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  buf_.clear();
  if (dirFd_ >= 0) {
    if (!tmp_.empty()) ::unlinkat(dirFd_, tmp_.c_str(), 0);
    ::close(dirFd_);
  }
  dirFd_ = -1;
  tmp_.clear();
}

// ---- ExtractTarget ----

ExtractTarget::~ExtractTarget() {
  safeout_walker_free(walker_);
  if (root_ >= 0) ::close(root_);
}

int ExtractTarget::openRoot(const std::string& destPath) {
  // Replaces any earlier root and walker; an empty destination means the current folder.
  safeout_walker_free(walker_);
  walker_ = nullptr;
  if (root_ >= 0) ::close(root_);
  std::string p = destPath.empty() ? "." : destPath;
  rootPath_ = p;
  root_ = ::open(p.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (root_ < 0 && errno == ENOENT) {
    // Make the target folder itself (and its parents) as asked.
    std::string cur = p[0] == '/' ? "/" : "";
    for (const auto& c : components(p)) {
      cur += c;
      if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) break;
      cur += "/";
    }
    root_ = ::open(p.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  }
  if (root_ < 0 || !(walker_ = safeout_walker_new(root_))) {
    error_ = "cannot open folder " + p + ": " + std::strerror(errno);
    return ERAR_ECREATE;
  }
  return 0;
}

int ExtractTarget::openFolders(const std::vector<std::string>& folders, bool create) {
  std::vector<const char*> names;
  for (const auto& c : folders) names.push_back(c.c_str());
  int dir = -1, err = 0;
  size_t at = 0;
  // create says whether missing folders are made. On failure, at is the index of the folder where
  // the walk stopped and err holds the errno, as the messages below use them.
  switch (safeout_walk(walker_, names.data(), names.size(), create, &dir, &at, &err)) {
    case SAFEOUT_OK: {
      // The walker's descriptor stays open here; the caller gets its own close-on-exec duplicate
      // and must close it.
      int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) error_ = std::string("cannot open folder: ") + std::strerror(errno);
      return fd;
    }
    case SAFEOUT_THROUGH_LINK: error_ = "path passes through a symbolic link or file: " + folders[at]; break;
    case SAFEOUT_CANNOT_CREATE: error_ = "cannot create folder " + folders[at] + ": " + std::strerror(err); break;
    default:
      error_ = err == ENOTDIR ? "path passes through a symbolic link or file: " + folders[at]
                              : "cannot open folder " + folders[at] + ": " + std::strerror(err);
      break;
  }
  return -1;
}

int ExtractTarget::createFile(const std::string& name, OutputFile& out) {
  // Drops any file still pending in out, so one OutputFile can serve member after member.
  out.discard();
  MemberPath mp;
  if (!splitName(name, mp) || mp.leaf.empty()) {
    error_ = "unsafe name refused: " + name;
    return ERAR_ECREATE;
  }
  int dir = openFolders(mp.folders, true);
  if (dir < 0) return ERAR_ECREATE;
  // From here out owns dir, and commit or discard closes it.
  out.dirFd_ = dir;
  out.leaf_ = mp.leaf;
  out.path_ = rootPath_ + "/" + joined(mp);
  if (createTemp(dir, mp.leaf, out, out.tmp_, out.fd_)) {
    error_ = "cannot create " + name + ": " + std::strerror(errno);
    out.discard();
    return ERAR_ECREATE;
  }
  return 0;
}

int ExtractTarget::createAt(const std::string& fullPath, OutputFile& out) {
  out.discard();
  std::string leaf;
  int dfd = openParent(fullPath, leaf);
  if (dfd < 0) return ERAR_ECREATE;
  out.dirFd_ = dfd;
  out.leaf_ = leaf;
  out.path_ = fullPath;
  if (createTemp(dfd, leaf, out, out.tmp_, out.fd_)) {
    out.discard();
    return ERAR_ECREATE;
  }
  return 0;
}

int ExtractTarget::makeFolder(const std::string& name, unsigned mode, int64_t mtime) {
  MemberPath mp;
  if (!splitName(name, mp)) {
    error_ = "unsafe name refused: " + name;
    return ERAR_ECREATE;
  }
  // The whole name is the folder chain: "a/b" makes "a" and "b" and sets the mode and time of "b".
  if (!mp.leaf.empty()) mp.folders.push_back(mp.leaf);
  int fd = openFolders(mp.folders, true);
  if (fd < 0) return ERAR_ECREATE;
  ::fchmod(fd, (mode & 0777 ? mode & 0777 : 0755) & ~processUmask());
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = time_t(mtime);
  ts[1].tv_nsec = mtime == kNoUnixTime ? UTIME_OMIT : 0;
  ::futimens(fd, ts);
  ::close(fd);
  return 0;
}

namespace {
// The link under a temporary name, then renamed over the name it gets.
int placeSymlink(int dir, const std::string& leaf, const std::string& target) {
  // symlinkat fails with EEXIST on a taken name, which gives another try. The rename then replaces
  // whatever is at leaf in one step.
  for (int i = 0; i < 100; ++i) {
    std::string tmp = tempName(leaf);
    if (::symlinkat(target.c_str(), dir, tmp.c_str()) == 0) {
      if (::renameat(dir, tmp.c_str(), dir, leaf.c_str()) == 0) return 0;
      // errno is restored so the caller's message shows why the rename failed.
      int err = errno;
      ::unlinkat(dir, tmp.c_str(), 0);
      errno = err;
      return ERAR_ECREATE;
    }
    if (errno != EEXIST) break;
  }
  return ERAR_ECREATE;
}
}  // namespace

int ExtractTarget::makeSymlink(const std::string& name, const std::string& target) {
  MemberPath mp;
  if (!splitName(name, mp) || mp.leaf.empty()) {
    error_ = "unsafe name refused: " + name;
    return ERAR_ECREATE;
  }
  // Checked before any folder is made, so a refused link creates nothing. depth counts the folders
  // between the target folder and the link: "a/b/l" gives 2, where symlinkAt passes 0.
  if (!linkStaysInside(target, mp.folders.size())) {
    error_ = "symbolic link pointing outside the target folder refused: " + name + " -> " + target;
    return ERAR_ECREATE;
  }
  int dir = openFolders(mp.folders, true);
  if (dir < 0) return ERAR_ECREATE;
  int rc = placeSymlink(dir, mp.leaf, target);
  if (rc) error_ = "cannot create link " + name + ": " + std::strerror(errno);
  ::close(dir);
  return rc;
}

int ExtractTarget::symlinkAt(const std::string& fullPath, const std::string& target) {
  // The caller's folder stands for the target folder: the link lies at its
  // top, so its target may not climb at all.
  if (!linkStaysInside(target, 0)) {
    error_ = "symbolic link pointing outside the target folder refused: " + fullPath + " -> " + target;
    return ERAR_ECREATE;
  }
  std::string leaf;
  int dir = openParent(fullPath, leaf);
  if (dir < 0) {
    error_ = "cannot create link " + fullPath + ": " + std::strerror(errno);
    return ERAR_ECREATE;
  }
  int rc = placeSymlink(dir, leaf, target);
  if (rc) error_ = "cannot create link " + fullPath + ": " + std::strerror(errno);
  ::close(dir);
  return rc;
}

// A hard link or a copy at dir/leaf of the file targetMember became in this
// run. The file is found where it was written and must still be that very
// file (same device and inode, a regular file).
int ExtractTarget::linkInto(int dir, const std::string& leaf, const std::string& shownName, const std::string& path,
                            const std::string& member, const std::string& targetMember, bool copy, int64_t mtime,
                            WrittenFiles& written) {
  const std::string refused = "link to a file not extracted from this archive refused: " + shownName + " -> " +
                              targetMember;
  const WrittenFiles::File* src = written.find(targetMember);
  if (!src) {
    error_ = refused;
    return ERAR_ECREATE;
  }
  // A copy of the record, since written changes before this call ends.
  const WrittenFiles::File from = *src;
  // O_NOFOLLOW refuses a symbolic link at the recorded path, and O_NONBLOCK keeps a FIFO there
  // from blocking the open. The fstat then requires the very regular file recorded.
  int sfd = ::open(from.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (sfd < 0 || ::fstat(sfd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != from.dev || st.st_ino != from.ino) {
    if (sfd >= 0) ::close(sfd);
    error_ = refused;
    return ERAR_ECREATE;
  }
  if (copy) {
    // A copy is a file of its own: changing one leaves the other alone.
    OutputFile out;
    // A duplicate is needed because out closes its folder descriptor in commit or discard, while
    // the caller still closes dir.
    out.dirFd_ = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    out.leaf_ = leaf;
    out.path_ = path;
    if (out.dirFd_ < 0 || createTemp(out.dirFd_, leaf, out, out.tmp_, out.fd_)) {
      error_ = "cannot create " + shownName + ": " + std::strerror(errno);
      ::close(sfd);
      return ERAR_ECREATE;
    }
    uint64_t copied = 0;
    bool plain = false;  // copy_file_range not available here: read and write
    int rc = 0;
    for (;;) {
      if (!plain) {
        ssize_t n = ::copy_file_range(sfd, nullptr, out.fd_, nullptr, 1 << 30, 0);
        if (n > 0) {
          copied += uint64_t(n);
          continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        // Read and write take over only before any byte was copied, and only for errors saying the
        // call cannot serve these files; any other error fails the copy.
        if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
          plain = true;
          continue;
        }
        rc = ERAR_EWRITE;
        break;
      }
      char buf[64 * 1024];
      ssize_t n = ::read(sfd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) rc = ERAR_EREAD;
      if (n <= 0) break;
      if (out.put(buf, size_t(n))) {
        rc = ERAR_EWRITE;
        break;
      }
    }
    ::close(sfd);
    if (rc) {
      error_ = "cannot copy " + targetMember + " to " + shownName + ": " + std::strerror(errno);
      out.discard();
      return rc;
    }
    // Bytes from copy_file_range bypassed put, so size_ is raised here for commit's ftruncate:
    // 5000 copied bytes give size_ 5000.
    out.size_ += copied;
    if (int c = out.commit(st.st_mode & 0777, mtime, 0)) {
      error_ = "cannot create " + shownName + ": " + std::strerror(errno);
      return c;
    }
    written.add(member, out);
    return 0;
  }
  ::close(sfd);
  int rc = ERAR_ECREATE;
  for (int i = 0; i < 100 && rc; ++i) {
    std::string tmp = tempName(leaf);
    // The link is made from the recorded path under a temporary name. EEXIST tries another name,
    // and any other error gives up.
    if (::linkat(AT_FDCWD, from.path.c_str(), dir, tmp.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // The name may have been pointed at another file meanwhile: the new
    // link must be the file this run wrote.
    struct stat made {};
    if (::fstatat(dir, tmp.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || made.st_dev != from.dev ||
        made.st_ino != from.ino || !S_ISREG(made.st_mode)) {
      ::unlinkat(dir, tmp.c_str(), 0);
      error_ = refused;
      return ERAR_ECREATE;
    }
    if (::renameat(dir, tmp.c_str(), dir, leaf.c_str()) == 0) rc = 0;
    else ::unlinkat(dir, tmp.c_str(), 0);
    break;
  }
  if (rc) {
    error_ = "cannot create link " + shownName + " -> " + targetMember;
    return rc;
  }
  // Recorded with the target's device and inode but its own path, so later links may name this
  // member as their target.
  written.add(member, WrittenFiles::File{from.dev, from.ino, path});
  return 0;
}

int ExtractTarget::makeHardlink(const std::string& name, const std::string& targetMember, bool copy, int64_t mtime,
                                WrittenFiles& written) {
  MemberPath mp, tp;
  // The target's parts serve only this check; linkInto finds the target through WrittenFiles::key.
  if (!splitName(name, mp) || mp.leaf.empty() || !splitName(targetMember, tp) || tp.leaf.empty()) {
    error_ = "unsafe link refused: " + name + " -> " + targetMember;
    return ERAR_ECREATE;
  }
  int dir = openFolders(mp.folders, true);
  if (dir < 0) return ERAR_ECREATE;
  int rc = linkInto(dir, mp.leaf, name, rootPath_ + "/" + joined(mp), name, targetMember, copy, mtime, written);
  ::close(dir);
  return rc;
}

int ExtractTarget::hardlinkAt(const std::string& fullPath, const std::string& member, const std::string& targetMember,
                              bool copy, int64_t mtime, WrittenFiles& written) {
  // member is the archive name the result is recorded under; fullPath is shown in messages and
  // recorded as its path.
  MemberPath tp;
  if (!splitName(targetMember, tp) || tp.leaf.empty()) {
    error_ = "unsafe link refused: " + fullPath + " -> " + targetMember;
    return ERAR_ECREATE;
  }
  std::string leaf;
  int dir = openParent(fullPath, leaf);
  if (dir < 0) {
    error_ = "cannot create link " + fullPath + ": " + std::strerror(errno);
    return ERAR_ECREATE;
  }
  int rc = linkInto(dir, leaf, fullPath, fullPath, member, targetMember, copy, mtime, written);
  ::close(dir);
  return rc;
}

}  // namespace unrar
