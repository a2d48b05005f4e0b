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

bool TDirNavigator::Walk(const QString& start, bool recursive, const QByteArray& pattern,
                         std::vector<SearchResult>& results) {
  Error.clear();
  FoldersVisited = 0;
  QByteArray path = QFile::encodeName(start);
  if (!path.endsWith('/')) path += '/';
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + start;
    return false;
  }
  if (BeforeNavigate) BeforeNavigate(this);
  visit(fd, path, recursive, pattern, results);
  if (!aborted_ && AfterNavigate) AfterNavigate(this);
  return true;
}

// Takes over dirfd.
void TDirNavigator::visit(int dirfd, const QByteArray& path, bool recursive, const QByteArray& pattern,
                          std::vector<SearchResult>& results) {
  if (aborted_) {
    ::close(dirfd);
    return;
  }
  ++FoldersVisited;
  if (OnRecurse) OnRecurse(this, QFile::decodeName(path));
  if (aborted_) {
    ::close(dirfd);
    return;
  }
  DIR* dir = ::fdopendir(dirfd);
  if (!dir) {
    ::close(dirfd);
    return;
  }
  std::vector<QByteArray> subfolders;
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.') continue;  // ".", ".." and hidden entries
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (recursive) subfolders.emplace_back(name);
      continue;
    }
    if ((type != DT_REG && type != DT_LNK) || !MatchWildcard(pattern.constData(), name)) continue;
    struct stat st {};
    // A link to a file counts as that file; a link to a folder is no file.
    if (::fstatat(dirfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    SearchResult r;
    r.path = QFile::decodeName(path + name);
    r.size = st.st_size;
    r.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    results.push_back(std::move(r));
  }
  // Subfolders are opened relative to this folder, which stays open while
  // they are walked: one open folder per level of the tree.
  for (const QByteArray& sub : subfolders) {
    if (aborted_) break;
    const int fd = ::openat(dirfd, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) visit(fd, path + sub + '/', recursive, pattern, results);
  }
  ::closedir(dir);
}
