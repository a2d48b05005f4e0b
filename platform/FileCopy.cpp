#include "FileCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "AtomicFile.h"

#include <algorithm>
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

FileCopyStepFn& stepHook() {
  static FileCopyStepFn fn;
  return fn;
}

void step(const char* name) {
  if (stepHook()) stepHook()(name);
}

// A name beside target that no other file has, starting with a dot so file
// managers hide it while the copy runs. Only where the file system has no
// unnamed files (O_TMPFILE).
QByteArray tempNameFor(const QString& target) {
  const QFileInfo fi(target);
  const QString name = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".part-") +
                       QString::number(QRandomGenerator::global()->generate(), 16);
  return QFile::encodeName(name);
}

void syncFolder(const QString& target) {
  const int d = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

// Copies the bytes of in into out and gives out the mode and times of st,
// flushed. Ok, Cancelled, or Failed with error set.
CopyResult copyBody(int in, int out, const struct stat& st, const CopyProgress& progress, QString* error) {
  static constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kBlock]);
  int64_t done = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, errnoText(errno));
      return CopyResult::Failed;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.get() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        setError(error, errnoText(errno));
        return CopyResult::Failed;
      }
      off += w;
    }
    done += n;
    step("block-written");
    if (progress && !progress(done, st.st_size)) return CopyResult::Cancelled;
  }
  ::fchmod(out, st.st_mode & 07777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
  if (::fsync(out) != 0) {
    setError(error, errnoText(errno));
    return CopyResult::Failed;
  }
  return CopyResult::Ok;
}

// The copy as an unnamed file in the target's folder, linked under the
// target's name only when complete: linkat never replaces, and a kill at any
// point leaves nothing behind. NotSupported when the file system has no
// unnamed files.
enum class Unnamed { Done, NotSupported };
Unnamed copyUnnamedNoReplace(int in, const struct stat& st, const QString& to, const CopyProgress& progress,
                             QString* error, CopyResult& result) {
  const QByteArray folder = QFile::encodeName(QFileInfo(to).absolutePath());
  const int out = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (out < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Unnamed::NotSupported;
    setError(error, errnoText(errno));
    result = CopyResult::Failed;
    return Unnamed::Done;
  }
  result = copyBody(in, out, st, progress, error);
  if (result == CopyResult::Ok) {
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(out);
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, QFile::encodeName(to).constData(), AT_SYMLINK_FOLLOW) != 0) {
      setError(error, errnoText(errno));
      result = CopyResult::Failed;
    } else {
      step("linked");
    }
  }
  // Flushed before the link: a late close error cannot make the file wrong.
  ::close(out);
  if (result == CopyResult::Ok) syncFolder(to);
  return Unnamed::Done;
}

// The same through a named temporary file, for file systems without
// unnamed files.
CopyResult copyNamedNoReplace(int in, const struct stat& st, const QString& to, const CopyProgress& progress,
                              QString* error) {
  const QByteArray tmp = tempNameFor(to);
  const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    setError(error, errnoText(errno));
    return CopyResult::Failed;
  }
  CopyResult r = copyBody(in, out, st, progress, error);
  if (::close(out) != 0 && r == CopyResult::Ok) {
    setError(error, errnoText(errno));
    r = CopyResult::Failed;
  }
  if (r == CopyResult::Ok && realRenameNoReplace(tmp, QFile::encodeName(to)) != 0) {
    setError(error, errnoText(errno));
    r = CopyResult::Failed;
  }
  if (r != CopyResult::Ok) ::unlink(tmp.constData());
  return r;
}

// The copy replacing what is at to, through AtomicFile.
CopyResult copyReplacing(int in, const struct stat& st, const QString& to, const CopyProgress& progress,
                         QString* error) {
  AtomicFile out(to);
  if (!out.open(error)) return CopyResult::Failed;
  const CopyResult r = copyBody(in, out.fd(), st, progress, error);
  if (r != CopyResult::Ok) return r;  // discarded with out
  return out.commit(st.st_mode & 07777, error) ? CopyResult::Ok : CopyResult::Failed;
}

}  // namespace

int64_t copyRange(int in, int64_t* offset, int out, size_t n, std::vector<char>& buf) {
  static constexpr size_t kBlock = 1024 * 1024;
  size_t done = 0;
  static bool kernelCopy = true;
  while (done < n) {
    if (kernelCopy) {
      loff_t off = *offset;
      const ssize_t got = ::copy_file_range(in, &off, out, nullptr, n - done, 0);
      if (got > 0) {
        *offset = off;
        done += size_t(got);
        continue;
      }
      if (got == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return -1;
      kernelCopy = false;
    }
    if (buf.empty()) buf.resize(kBlock);
    const size_t want = std::min(n - done, buf.size());
    const ssize_t got = ::pread(in, buf.data(), want, *offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t written = 0;
    while (written < size_t(got)) {
      const ssize_t w = ::write(out, buf.data() + written, size_t(got) - written);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return -1;
      written += size_t(w);
    }
    *offset += got;
    done += size_t(got);
  }
  return int64_t(done);
}

void startWriteBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

void installRenameNoReplace(RenameNoReplaceFn fn) { renameHook() = std::move(fn); }

void installFileCopyStepHook(FileCopyStepFn fn) { stepHook() = std::move(fn); }

bool sameFile(const QString& a, const QString& b) {
  struct stat sa {
  }, sb{};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

CopyResult copyFileAtomic(const QString& from, const QString& to, bool replace, const CopyProgress& progress,
                          QString* error) {
  const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
  // O_NONBLOCK: a named pipe under the name must not block the open; the
  // type is checked next and only a regular file is read.
  const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    setError(error, errnoText(errno));
    return CopyResult::Failed;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    ::close(in);
    setError(error, S_ISREG(st.st_mode) ? errnoText(e) : QStringLiteral("Not a regular file"));
    return CopyResult::Failed;
  }
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  // Copying a file onto itself would truncate it before reading.
  struct stat dt {};
  if (::stat(dst.constData(), &dt) == 0 && dt.st_dev == st.st_dev && dt.st_ino == st.st_ino) {
    ::close(in);
    setError(error, QStringLiteral("Source and target are the same file"));
    return CopyResult::Failed;
  }
  CopyResult r = CopyResult::Failed;
  if (replace) r = copyReplacing(in, st, to, progress, error);
  else if (copyUnnamedNoReplace(in, st, to, progress, error, r) == Unnamed::NotSupported)
    r = copyNamedNoReplace(in, st, to, progress, error);
  ::close(in);
  return r;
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
