/*
 * Splits paths and member names into components and applies the link and umask rules by forwarding
 * to the safeout C functions; splitMemberName turns the library's split into a MemberPath and
 * releases the library's copy.
 */
#include "PathRules.h"

#include "safeout.h"

namespace pathrules {

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  // Running while start equals the size yields one empty piece after a trailing slash, which is
  // dropped: "a//b/" gives "a" and "b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string c = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!c.empty() && c != ".") out.push_back(c);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

bool splitMemberName(const std::string& name, MemberPath& out, bool backslashSeparates) {
  out = MemberPath{};
  safeout_name n;
  int rc = safeout_split_name(name.data(), name.size(), backslashSeparates, &n);
  if (rc < 0) throw std::bad_alloc();
  if (rc == 0) return false;
  struct Release {
    safeout_name& n;
    ~Release() { safeout_name_free(&n); }
  } release{n};
  // The destructor of release frees the library's parts only after they are copied here, whichever
  // return follows.
  out.folders.assign(n.parts, n.parts + n.count);
  if (!n.is_dir && !out.folders.empty()) {
    out.leaf = std::move(out.folders.back());
    out.folders.pop_back();
  }
  return true;
}

bool linkTargetStaysInside(const std::string& target, size_t depth) {
  return safeout_link_stays_inside(target.data(), target.size(), depth) != 0;
}

mode_t processUmask() { return safeout_umask(); }

}  // namespace pathrules
