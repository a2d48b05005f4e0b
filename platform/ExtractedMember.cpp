#include "ExtractedMember.h"

#include "safeout.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace tovrik {

namespace {

// The extraction's own name rules (safeout.h): no empty name, no NUL, no
// absolute name, no drive prefix, no ".." component, each also with "\" read
// as a separator; the name is split on "/" only. False for a refused name;
// leaf is empty for a folder entry.
bool splitStoredName(const std::string& name, std::vector<std::string>& folders, std::string& leaf) {
  folders.clear();
  leaf.clear();
  safeout_name n{};
  if (safeout_split_name(name.data(), name.size(), 0, &n) != 1) return false;
  for (size_t i = 0; i < n.count; ++i) folders.emplace_back(n.parts[i]);
  if (!n.is_dir && !folders.empty()) {
    leaf = folders.back();
    folders.pop_back();
  }
  safeout_name_free(&n);
  return true;
}

}  // namespace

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
  std::vector<std::string> folders;
  std::string leaf;
  if (!splitStoredName(QFile::encodeName(storedName).toStdString(), folders, leaf) || leaf.empty()) return m;
  int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return m;
  QString path = folder;
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  for (const std::string& f : folders) {
    const int sub = ::openat(dir, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (sub < 0) return m;
    dir = sub;
    path += '/' + QFile::decodeName(f.c_str());
  }
  // O_NONBLOCK: a FIFO planted under the member's name must not block us.
  const int fd = ::openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return m;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return m;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m.fd_ = fd;
  m.path_ = path + '/' + QFile::decodeName(leaf.c_str());
  m.mode_ = st.st_mode;
  m.size_ = st.st_size;
  return m;
}

}  // namespace tovrik
