/*
 * Looks up one extracted file by the member's stored name. The name is split with safeout, the
 * folders before its last part are walked from the extraction folder with a safeout walker, and
 * the last part is opened from the final folder without following a link. Only a regular file
 * found this way is kept open in the object. The object owns that descriptor: moves hand it over
 * and leave -1 behind, and the destructor closes it.
 */
#include "ExtractedMember.h"

#include "safeout.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tovrik {

namespace {

// A split member name, released with the object.
struct SplitName {
  // Freed by the destructor, so every early return in find releases the split parts.
  safeout_name n{};
  ~SplitName() { safeout_name_free(&n); }
};

}  // namespace

ExtractedMember::~ExtractedMember() {
  if (fd_ >= 0) ::close(fd_);
}

ExtractedMember::ExtractedMember(ExtractedMember&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), mode_(o.mode_), size_(o.size_) {}

ExtractedMember& ExtractedMember::operator=(ExtractedMember&& o) noexcept {
  // Without this check a self-move would close fd_ and then take back the closed descriptor.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    mode_ = o.mode_;
    size_ = o.size_;
  }
  return *this;
}

ExtractedMember ExtractedMember::find(const QString& folder, const QString& storedName) {
  ExtractedMember m;
  // The extraction's own name rules and folder walk (safeout.h): names are
  // split on "/" only, "\" still counting for the check.
  const QByteArray name = QFile::encodeName(storedName);
  SplitName split;
  if (safeout_split_name(name.constData(), size_t(name.size()), 0, &split.n) != 1 || split.n.is_dir ||
      split.n.count == 0)
    return m;
  // With count parts, the first count-1 are walked as folders and the last is opened as the file.
  const size_t folders = split.n.count - 1;
  const char* leaf = split.n.parts[folders];

  const int root = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return m;
  safeout_walker* walker = safeout_walker_new(root);
  ::close(root);
  if (!walker) return m;
  int dir = -1, err = 0;
  size_t failedAt = 0;
  // O_NONBLOCK: a FIFO planted under the member's name must not block us.
  const int fd = safeout_walk(walker, split.n.parts, folders, 0, &dir, &failedAt, &err) == SAFEOUT_OK
                     ? ::openat(dir, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                     : -1;
  safeout_walker_free(walker);
  if (fd < 0) return m;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return m;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  QString path = folder;
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  for (size_t i = 0; i <= folders; ++i) path += '/' + QFile::decodeName(split.n.parts[i]);
  m.fd_ = fd;
  m.path_ = path;
  m.mode_ = st.st_mode;
  m.size_ = st.st_size;
  return m;
}

}  // namespace tovrik
