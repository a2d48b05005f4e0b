#include "FileCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovrik {
namespace {

RenameNoReplaceFn& renameHook() {
  static RenameNoReplaceFn fn;
  return fn;
}

// renameat2 with RENAME_NOREPLACE; where the file system does not support
// the flag, link + unlink gives the same refusal of an existing target.
int realRenameNoReplace(const QByteArray& from, const QByteArray& to) {
  const long r = ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
  if (r == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.constData(), to.constData()) != 0) return -1;
  ::unlink(from.constData());
  return 0;
}

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (renameHook()) return renameHook()(from, to);
  return realRenameNoReplace(from, to);
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

// A name beside target that no other file has, starting with a dot so file
// managers hide it while the copy runs.
QByteArray tempNameFor(const QString& target) {
  const QFileInfo fi(target);
  const QString name = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".part-") +
                       QString::number(QRandomGenerator::global()->generate(), 16);
  return QFile::encodeName(name);
}

// Copies the bytes and the mode and times of in into a new file at tmp.
CopyResult copyInto(int in, const struct stat& st, const QByteArray& tmp, const CopyProgress& progress,
                    QString* error) {
  const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    setError(error, errnoText(errno));
    return CopyResult::Failed;
  }
  auto fail = [&](int e) {
    ::close(out);
    ::unlink(tmp.constData());
    setError(error, errnoText(e));
    return CopyResult::Failed;
  };
  static constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kBlock]);
  int64_t done = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.get() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      off += w;
    }
    done += n;
    if (progress && !progress(done, st.st_size)) {
      ::close(out);
      ::unlink(tmp.constData());
      return CopyResult::Cancelled;
    }
  }
  ::fchmod(out, st.st_mode & 07777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
  if (::fsync(out) != 0) return fail(errno);
  if (::close(out) != 0) {
    const int e = errno;
    ::unlink(tmp.constData());
    setError(error, errnoText(e));
    return CopyResult::Failed;
  }
  return CopyResult::Ok;
}

}  // namespace

void installRenameNoReplace(RenameNoReplaceFn fn) { renameHook() = std::move(fn); }

bool sameFile(const QString& a, const QString& b) {
  struct stat sa{}, sb{};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

CopyResult copyFileAtomic(const QString& from, const QString& to, bool replace, const CopyProgress& progress,
                          QString* error) {
  const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
  const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    setError(error, errnoText(errno));
    return CopyResult::Failed;
  }
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    ::close(in);
    setError(error, S_ISREG(st.st_mode) ? errnoText(e) : QStringLiteral("Not a regular file"));
    return CopyResult::Failed;
  }
  // Copying a file onto itself would truncate it before reading.
  struct stat dt{};
  if (::stat(dst.constData(), &dt) == 0 && dt.st_dev == st.st_dev && dt.st_ino == st.st_ino) {
    ::close(in);
    setError(error, QStringLiteral("Source and target are the same file"));
    return CopyResult::Failed;
  }
  const QByteArray tmp = tempNameFor(to);
  const CopyResult r = copyInto(in, st, tmp, progress, error);
  ::close(in);
  if (r != CopyResult::Ok) return r;
  const int renamed = replace ? ::rename(tmp.constData(), dst.constData())
                              : realRenameNoReplace(tmp, dst);
  if (renamed != 0) {
    const int e = errno;
    ::unlink(tmp.constData());
    setError(error, errnoText(e));
    return CopyResult::Failed;
  }
  return CopyResult::Ok;
}

bool moveFileNoReplace(const QString& from, const QString& to, QString* error) {
  const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
  if (renameNoReplace(src, dst) == 0) return true;
  if (errno != EXDEV) {
    setError(error, errnoText(errno));
    return false;
  }
  // Another file system: copy, then remove the original once the copy is in
  // place under its final name.
  if (copyFileAtomic(from, to, false, CopyProgress(), error) != CopyResult::Ok) return false;
  if (::unlink(src.constData()) != 0) {
    const int e = errno;
    ::unlink(dst.constData());
    setError(error, errnoText(e));
    return false;
  }
  return true;
}

}  // namespace tovrik
