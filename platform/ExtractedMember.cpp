#include "ExtractedMember.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace tovrik {

namespace {

// The extraction's name rules: no empty name, no NUL, no absolute name, no
// drive prefix, no ".." component, each also with "\" read as a separator
// (so "..\x" is refused); the name is then split on "/" only, as names read
// from DOS archives already use "/". "." and empty components are left out.
// False for a refused name; leaf is empty for a folder entry.
bool splitStoredName(const std::string& name, std::vector<std::string>& folders, std::string& leaf) {
  folders.clear();
  leaf.clear();
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::string slashed = name;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  if (slashed[0] == '/') return false;
  if (slashed.size() >= 2 && slashed[1] == ':' &&
      ((slashed[0] >= 'A' && slashed[0] <= 'Z') || (slashed[0] >= 'a' && slashed[0] <= 'z')))
    return false;
  auto components = [](const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
      const size_t slash = path.find('/', start);
      const std::string c = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (!c.empty() && c != ".") out.push_back(c);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return out;
  };
  for (const std::string& c : components(slashed))
    if (c == "..") return false;
  folders = components(name);
  if (name.back() != '/' && !folders.empty()) {
    leaf = folders.back();
    folders.pop_back();
  }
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
