/*
 * Deletes a folder tree through directory file descriptors. Each folder is opened with openat and
 * O_NOFOLLOW from its parent's descriptor, and its entries are unlinked relative to that
 * descriptor. The walk stops at the first failure and records that entry's path for the caller.
 */
#include "DelTree.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empties the folder open as fd; path is its name for the failure report.
bool emptyFolder(int fd, const std::string& path, std::string& failed) {
  // fdopendir takes over fd, which closedir closes later; on failure fd is closed here, so the
  // caller never closes it.
  DIR* d = fdopendir(fd);
  if (!d) {
    ::close(fd);
    failed = path;
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = path + '/' + name;
    struct stat st {};
    // A symbolic link stats as a link, not a folder, so it is unlinked below rather than entered.
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !emptyFolder(sub, child, failed) || unlinkat(dirfd(d), name.c_str(), AT_REMOVEDIR) != 0) {
        // A failure deeper in the recursion has already recorded its own path; only a failed open
        // or rmdir of this child is recorded here.
        if (failed.empty()) failed = child;
        ok = false;
        break;
      }
    } else if (unlinkat(dirfd(d), name.c_str(), 0) != 0) {
      failed = child;
      ok = false;
      break;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

QString DeleteTree(const QString& folder, bool removeFolder) {
  const std::string path = QFile::encodeName(folder).toStdString();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A folder that does not exist counts as deleted. Any other open failure, including the folder
  // itself being a link, returns the folder.
  if (fd < 0) return errno == ENOENT ? QString() : folder;
  std::string failed;
  if (!emptyFolder(fd, path, failed)) return QFile::decodeName(failed.c_str());
  if (removeFolder && rmdir(path.c_str()) != 0) return folder;
  return QString();
}
