/*
 * Writes a file so that readers see either the old content or the complete new one. open() makes
 * an unnamed file (O_TMPFILE) in the target's folder, or a named temporary there when that is
 * refused, and write() fills it. commit() then sets the mode, flushes, names the file and renames
 * it over the target, and flushes the folder. discard() runs from the destructor and from each
 * failing commit step: it closes the descriptor and unlinks any temporary name. replaceContent
 * reads the old mode with modeFor before it commits.
 */
#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray folderOf(const QString& target) { return QFile::encodeName(QFileInfo(target).absolutePath()); }

// Reads errno when called, so each caller calls it right after the failing call or after setting
// errno itself. A null error skips only the text.
void setError(QString* error, const QString& what) {
  if (error) *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Flushing the folder makes the rename itself durable. A folder that cannot be opened is skipped
// without an error.
void syncFolder(const QByteArray& folder) {
  const int d = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

}  // namespace

AtomicFile::AtomicFile(const QString& target) : target_(target) {}

AtomicFile::~AtomicFile() { discard(); }

mode_t AtomicFile::defaultMode() {
  mode_t mask = 022;
  // umask() can only be read by setting it, so the Umask line of the kernel's status file is read
  // instead. When that line is missing, 022 stays. Example: Umask 0027 gives 0666 & ~027 = 0640.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    std::fclose(f);
  }
  return 0666 & ~mask;
}

mode_t AtomicFile::modeFor(const QString& target) {
  struct stat st {};
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type. stat follows
  // links, so this is the mode of the file a link leads to.
  if (::stat(QFile::encodeName(target).constData(), &st) == 0) return st.st_mode & 07777;
  return defaultMode();
}

bool AtomicFile::replaceContent(const QString& target, const QByteArray& data, QString* error) {
  AtomicFile f(target);
  // Short-circuits, and the mode is read before the rename replaces the old file. On any failure,
  // f's destructor removes the temporary file.
  return f.open(error) && f.write(data.constData(), size_t(data.size()), error) && f.commit(modeFor(target), error);
}

QString AtomicFile::resolveLinks(const QString& target, QString* error) {
  // The kernel's own limit for one path, so that a loop ends here as it
  // would in open().
  constexpr int kMaxLinks = 40;
  QByteArray path = QFile::encodeName(QFileInfo(target).absoluteFilePath());
  bool followed = false;
  // Makes up to 41 lstat calls, so at most 40 links are followed before ELOOP.
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
      if (errno == ENOENT) return followed ? QFile::decodeName(path) : target;
      setError(error, QStringLiteral("Cannot write %1").arg(target));
      return QString();
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!followed) return target;
      if (S_ISREG(st.st_mode)) return QFile::decodeName(path);
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      setError(error, QStringLiteral("Cannot write %1").arg(target));
      return QString();
    }
    // st_size + 1 bytes lets a full buffer show that the link grew after lstat. A size of 0 gets
    // 4096.
    QByteArray link(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
    const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
    if (n < 0 || n >= link.size()) {
      if (n >= 0) errno = ENAMETOOLONG;
      setError(error, QStringLiteral("Cannot write %1").arg(target));
      return QString();
    }
    link.resize(n);
    // A relative link is joined to its own folder without cleaning. A link /home/u/.cfg holding
    // ../dots/cfg becomes /home/u/../dots/cfg.
    if (!link.startsWith('/')) link = folderOf(QFile::decodeName(path)) + '/' + link;
    path = link;
    followed = true;
  }
  errno = ELOOP;
  setError(error, QStringLiteral("Cannot write %1").arg(target));
  return QString();
}

bool AtomicFile::open(QString* error) {
  // Drops any earlier temporary file, so reopening starts empty.
  discard();
  const QByteArray folder = folderOf(target_);
  fd_ = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  // These errors mean the kernel or the file system lacks O_TMPFILE. Any other error, such as a
  // missing folder or no permission, is reported as it is.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    setError(error, QStringLiteral("Cannot create a file in %1").arg(QFile::decodeName(folder)));
    return false;
  }
  QByteArray tmpl = folder + "/.tovrikXXXXXX";
  // mkostemp fills in the XXXXXX of tmpl in place, so tmpl then holds the real name to rename or
  // unlink.
  fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd_ < 0) {
    setError(error, QStringLiteral("Cannot create a file in %1").arg(QFile::decodeName(folder)));
    return false;
  }
  namedTemp_ = tmpl;
  return true;
}

bool AtomicFile::write(const void* data, size_t len, QString* error) {
  const char* p = static_cast<const char*>(data);
  // Loops because write may take fewer bytes than asked. An interrupted call is retried.
  while (len > 0) {
    const ssize_t n = ::write(fd_, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, QStringLiteral("Cannot write %1").arg(target_));
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::commit(mode_t mode, QString* error) {
  if (fd_ < 0) {
    errno = EBADF;
    setError(error, QStringLiteral("Cannot write %1").arg(target_));
    return false;
  }
  const QByteArray folder = folderOf(target_);
  const QByteArray dest = QFile::encodeName(QFileInfo(target_).absoluteFilePath());
  // The mode and the data are flushed before any name points to the file. The file is created 0600
  // until this fchmod.
  if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) {
    setError(error, QStringLiteral("Cannot write %1").arg(target_));
    discard();
    return false;
  }
  if (namedTemp_.isEmpty()) {
    // Give the unnamed file a temporary name first: linkat cannot replace.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd_);
    for (int attempt = 0;; ++attempt) {
      QByteArray name = folder + "/.tovrik" + QByteArray::number(::getpid()) + "-" + QByteArray::number(attempt);
      // AT_SYMLINK_FOLLOW on the /proc descriptor link names the unnamed file. The names
      // .tovrik<pid>-0, -1, and so on are tried while they exist, up to attempt 101.
      if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
        namedTemp_ = name;
        break;
      }
      if (errno != EEXIST || attempt > 100) {
        setError(error, QStringLiteral("Cannot write %1").arg(target_));
        discard();
        return false;
      }
    }
  }
  // close can report a write error the file system deferred, so it is checked before the rename.
  // fd_ is cleared first so that discard only unlinks.
  if (::close(fd_) != 0) {
    fd_ = -1;
    setError(error, QStringLiteral("Cannot write %1").arg(target_));
    discard();
    return false;
  }
  fd_ = -1;
  // dest is target_ itself, so a symbolic link there is replaced rather than followed.
  if (::rename(namedTemp_.constData(), dest.constData()) != 0) {
    setError(error, QStringLiteral("Cannot write %1").arg(target_));
    discard();
    return false;
  }
  // The temporary name is now the target. Clearing it keeps discard and the destructor from
  // unlinking the result.
  namedTemp_.clear();
  syncFolder(folder);
  return true;
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!namedTemp_.isEmpty()) ::unlink(namedTemp_.constData());
  namedTemp_.clear();
}
