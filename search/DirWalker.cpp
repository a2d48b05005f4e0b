#include "DirWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

const char* skipChar(const char* s) {
  ++s;
  while ((static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
  return s;
}

}  // namespace

bool MatchWildcard(const char* p, const char* n) {
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*n) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      starP = p;
      starN = n;
    } else if (*p == '?') {
      ++p;
      n = skipChar(n);
    } else if (*p && std::tolower(static_cast<unsigned char>(*p)) == std::tolower(static_cast<unsigned char>(*n))) {
      ++p;
      ++n;
    } else if (starP) {
      p = starP;
      n = skipChar(starN);
      starN = n;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

QString CheckSearchPattern(const QString& pattern) {
  if (pattern.contains('/') || pattern.contains(QLatin1String("..")) || pattern.contains(QChar(0)))
    return QStringLiteral("The search pattern must be one file name, without \"/\" or \"..\".");
  return QString();
}

void TDirNavigator::Abort() {
  aborted_ = true;
  if (AfterNavigate) AfterNavigate(this);
}

// One folder of the walk: who it is, and the subfolders still to enter.
struct TDirNavigator::Folder {
  QByteArray path;  // ending in "/"
  dev_t dev = 0;
  ino_t ino = 0;
  std::vector<QByteArray> subfolders;
  size_t next = 0;
};

// Whether fd is open on that folder; closes it when not.
bool TDirNavigator::isFolder(int& fd, const Folder& folder) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == folder.dev && st.st_ino == folder.ino) return true;
  if (fd >= 0) ::close(fd);
  fd = -1;
  return false;
}

void TDirNavigator::skip(const QByteArray& path, int error) {
  Skipped.push_back({QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error))});
}

bool TDirNavigator::Walk(const QString& start, bool recursive, const QByteArray& pattern,
                         std::vector<SearchResult>& results) {
  Error.clear();
  FoldersVisited = 0;
  Skipped.clear();
  QByteArray path = QFile::encodeName(start);
  if (!path.endsWith('/')) path += '/';
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  DIR* cur = fd >= 0 && ::fstat(fd, &st) == 0 ? ::fdopendir(fd) : nullptr;
  if (!cur) {
    Error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + start;
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (BeforeNavigate) BeforeNavigate(this);
  // The folders from the start down to the one open as cur, the only one
  // open: its listing is read at once, and its descriptor opens the next.
  std::vector<Folder> stack(1);
  stack[0].path = path;
  stack[0].dev = st.st_dev;
  stack[0].ino = st.st_ino;
  if (!aborted_ && !scan(cur, stack[0], recursive, pattern, results)) skip(path, errno);
  while (!aborted_ && !stack.empty()) {
    Folder& top = stack.back();
    if (top.next < top.subfolders.size()) {
      const QByteArray& name = top.subfolders[top.next++];
      Folder child;
      child.path = top.path + name + '/';
      const int sub = ::openat(::dirfd(cur), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        // Gone, or replaced by a link or a file since it was listed: nothing
        // to search. Anything else is a folder we could not search.
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) skip(child.path, errno);
        continue;
      }
      DIR* next = ::fstat(sub, &st) == 0 ? ::fdopendir(sub) : nullptr;
      if (!next) {
        skip(child.path, errno);
        ::close(sub);
        continue;
      }
      child.dev = st.st_dev;
      child.ino = st.st_ino;
      ::closedir(cur);
      cur = next;
      if (!scan(cur, child, recursive, pattern, results)) skip(child.path, errno);
      stack.push_back(std::move(child));
      continue;
    }
    stack.pop_back();
    if (stack.empty()) break;
    // Back up to the parent through "..", which must still be the folder we
    // came from.
    int up = ::openat(::dirfd(cur), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!isFolder(up, stack.back())) {
      // The folder was moved out of its parent meanwhile: find the way back
      // by name, to a folder that is still the one we left; those that
      // cannot be found again are not searched further.
      while (!stack.empty()) {
        up = ::open(stack.back().path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (isFolder(up, stack.back())) break;
        const int error = up < 0 ? errno : ENOENT;
        if (stack.back().next < stack.back().subfolders.size()) skip(stack.back().path, error);
        stack.pop_back();
      }
    }
    DIR* parent = up >= 0 ? ::fdopendir(up) : nullptr;
    if (up >= 0 && !parent) {
      ::close(up);
      if (!stack.empty()) skip(stack.back().path, errno);
    }
    ::closedir(cur);
    cur = parent;
    if (!cur) break;
  }
  if (cur) ::closedir(cur);
  if (!aborted_ && AfterNavigate) AfterNavigate(this);
  return true;
}

bool TDirNavigator::scan(DIR* dir, Folder& folder, bool recursive, const QByteArray& pattern,
                         std::vector<SearchResult>& results) {
  ++FoldersVisited;
  if (OnRecurse) OnRecurse(this, QFile::decodeName(folder.path));
  if (aborted_) return true;
  const int dirfd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    const char* name = e->d_name;
    if (name[0] == '.') continue;  // ".", ".." and hidden entries
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (recursive) folder.subfolders.emplace_back(name);
      continue;
    }
    if ((type != DT_REG && type != DT_LNK) || !MatchWildcard(pattern.constData(), name)) continue;
    struct stat st {};
    // A link to a file counts as that file; a link to a folder is no file.
    if (::fstatat(dirfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    SearchResult r;
    r.path = QFile::decodeName(folder.path + name);
    r.size = st.st_size;
    r.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    results.push_back(std::move(r));
  }
  return errno == 0;
}
