/*
 * Turns the caller's specs into the source files to add, each with its stored name. A spec with
 * wildcards in its last part is matched inside its folder; a plain spec is stat'ed and, if it is a
 * folder, walked with "*". scan must come first, since it sets the output that addPath appends to.
 * Names taken and folders visited are remembered across all specs.
 */
#include "FileScanner.h"

#include "Text.h"
#include "Wildcard.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace englib {

namespace {

// Makes an 8.3 component: letters become upper case; control, non-ASCII and reserved characters
// become '_'. The base is cut to 8 characters and the extension, after the last dot, to 3, so "my
// file.html" gives "MY_FILE.HTM".
std::string dosComponent(const std::string& c) {
  auto clean = [](std::string s, size_t max) {
    std::string r;
    for (char ch : s) {
      if (r.size() == max) break;
      unsigned char u = static_cast<unsigned char>(ch);
      if (u >= 'a' && u <= 'z') ch = char(u - 'a' + 'A');
      else if (u < 0x20 || u >= 0x80 || std::string_view(" .\"*+,/:;<=>?[\\]|").find(ch) != std::string_view::npos)
        ch = '_';
      r.push_back(ch);
    }
    return r;
  };
  size_t dot = c.find_last_of('.');
  std::string base = dot == std::string::npos ? c : c.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : c.substr(dot + 1);
  std::string r = clean(base, 8);
  if (r.empty()) r = "_";
  std::string e = clean(ext, 3);
  return e.empty() ? r : r + "." + e;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// Normalises a path into a member name. Empty and "." parts go, and ".." removes the part before
// it, so "/a/./b/../c" gives "a/c" and a leading slash never reaches the name.
std::string storedName(const std::string& path, bool dropDirNames, bool forceDos) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string c = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (dropDirNames && parts.size() > 1) parts.erase(parts.begin(), parts.end() - 1);
  std::string out;
  for (auto& c : parts) {
    if (!out.empty()) out += '/';
    out += forceDos ? dosComponent(c) : c;
  }
  return out;
}

FileScanner::FileScanner(const ZipOptions& options, Reporter& reporter, dev_t skipDev, ino_t skipIno)
    : o_(options), r_(reporter), skipDev_(skipDev), skipIno_(skipIno) {}

bool FileScanner::scan(std::vector<SourceFile>& out) {
  out_ = &out;
  for (const auto& spec : o_.specs)
    if (!addSpec(spec)) return false;
  return true;
}

bool FileScanner::excluded(const std::string& name, const std::string& base) const {
  for (const auto& x : o_.excludes) {
    if (wildcardMatch(x, name)) return true;
    if (x.find('/') == std::string::npos && wildcardMatch(x, base)) return true;
  }
  return false;
}

bool FileScanner::addSpec(const std::string& spec) {
  size_t slash = spec.find_last_of('/');
  std::string last = slash == std::string::npos ? spec : spec.substr(slash + 1);
  if (hasWildcards(last)) {
    // The folder is "." when there is no slash, "/" for a spec directly under the root, and
    // otherwise the part before the last slash.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : spec.substr(0, slash);
    size_t before = out_->size();
    if (!walk(dir, last, o_.recurse)) return false;
    // A wildcard that matched nothing is only a warning; the scan goes on when the message call
    // returns true.
    if (out_->size() == before) return r_.message(ENGINE_ERR_WARNING, "name not matched: " + spec);
    return true;
  }
  std::string path = spec;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return r_.message(ENGINE_ERR_WARNING, "name not matched: " + spec + " (" + errnoText(errno) + ")");
  if (S_ISDIR(st.st_mode)) {
    if (!addPath(path, true)) return false;
    return walk(path, "*", o_.recurse);
  }
  return addPath(path, true);
}

bool FileScanner::walk(const std::string& dir, const std::string& pattern, bool recurse) {
  struct stat dst {};
  // A folder already walked (same device and inode, as through a link loop) or one that cannot be
  // stat'ed is skipped quietly.
  if (::stat(dir.c_str(), &dst) != 0 || !visitedDirs_.insert({dst.st_dev, dst.st_ino}).second) return !r_.cancelled();
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return r_.message(ENGINE_ERR_OPEN, "cannot read folder " + dir + ": " + errnoText(errno));
  // Only folders walked for every name are recorded; the add removes these after a move.
  if (dir != "." && pattern == "*") folders_.push_back(dir);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n[0] == '.' && !o_.hidden) continue;
    names.push_back(std::move(n));
  }
  d.reset();
  std::sort(names.begin(), names.end());
  std::vector<std::string> subdirs;
  for (const auto& n : names) {
    std::string path = joinPath(dir, n);
    struct stat lst {};
    // Because this is lstat, a link to a folder is not walked; addPath follows the link and may
    // still add it as a folder entry.
    if (::lstat(path.c_str(), &lst) != 0) continue;
    bool isDir = S_ISDIR(lst.st_mode);
    if (isDir) {
      if (recurse) subdirs.push_back(path);
      continue;
    }
    if (wildcardMatch(pattern, n) && !addPath(path, false)) return false;
  }
  for (const auto& sub : subdirs) {
    if (pattern == "*" && !addPath(sub, false)) return false;
    if (!walk(sub, pattern, true)) return false;
  }
  return !r_.cancelled();
}

bool FileScanner::addPath(const std::string& path, bool named) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return r_.message(ENGINE_ERR_OPEN, "cannot open " + path + ": " + errnoText(errno));
  }
  bool isDir = S_ISDIR(st.st_mode);
  if (!isDir && !S_ISREG(st.st_mode)) return r_.message(ENGINE_ERR_WARNING, "not a regular file, skipped: " + path);
  if (st.st_dev == skipDev_ && st.st_ino == skipIno_) return !r_.cancelled();  // the archive itself
  if (isDir && (o_.noDirEntries || o_.dropDirNames)) return !r_.cancelled();
  SourceFile f;
  f.path = path;
  f.name = storedName(path, o_.dropDirNames, o_.forceDos);
  if (f.name.empty()) return !r_.cancelled();  // the current folder itself
  if (isDir) f.name += '/';
  // base is the last name part. For "a/b/" the search starts before the trailing slash, giving
  // "b/", whose slash is then removed; for "x" the search finds nothing and base is "x".
  std::string base = f.name.substr(f.name.find_last_of('/', f.name.size() - 2) + 1);
  if (isDir) base.pop_back();
  if (excluded(f.name, base)) return !r_.cancelled();
  // The first path to claim a stored name keeps it. A later one is dropped, with a warning only
  // when it was named directly and is a different path.
  auto [it, isNew] = names_.emplace(f.name, path);
  if (!isNew) {
    if (named && it->second != path)
      return r_.message(ENGINE_ERR_WARNING, "duplicate name " + f.name + ", left out: " + path);
    return !r_.cancelled();
  }
  f.isDir = isDir;
  f.size = isDir ? 0 : uint64_t(st.st_size);
  f.mtime = st.st_mtime;
  f.mode = st.st_mode;
  struct stat lst {};
  // The stat above followed links, so lstat tells whether the path itself is a symbolic link.
  f.viaLink = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  out_->push_back(std::move(f));
  return !r_.cancelled();
}

}  // namespace englib
