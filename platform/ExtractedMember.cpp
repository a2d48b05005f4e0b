#include "ExtractedMember.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "PathRules.h"

namespace tovrik {

ExtractedMember::~ExtractedMember() {
  if (fd_ >= 0) ::close(fd_);
}

ExtractedMember::ExtractedMember(ExtractedMember&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), mode_(o.mode_), size_(o.size_) {}

ExtractedMember& ExtractedMember::operator=(ExtractedMember&& o) noexcept {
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
  pathrules::MemberPath parts;
  // The same split as the extraction's: names read from DOS archives already
  // use "/", so a backslash is a character (and still refused where it would
  // make the name unsafe read as a separator).
  if (storedName.isEmpty() || !pathrules::splitMemberName(QFile::encodeName(storedName).toStdString(), parts, false) ||
      parts.leaf.empty())
    return m;
  int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return m;
  QString path = folder;
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  for (const std::string& f : parts.folders) {
    const int sub = ::openat(dir, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (sub < 0) return m;
    dir = sub;
    path += '/' + QFile::decodeName(f.c_str());
  }
  // O_NONBLOCK: a FIFO planted under the member's name must not block us.
  const int fd = ::openat(dir, parts.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return m;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return m;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m.fd_ = fd;
  m.path_ = path + '/' + QFile::decodeName(parts.leaf.c_str());
  m.mode_ = st.st_mode;
  m.size_ = st.st_size;
  return m;
}

}  // namespace tovrik
