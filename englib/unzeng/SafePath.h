// Keeping extraction inside the extraction folder.
//
// A member name is split into folder components; absolute names, drive
// prefixes, ".." components and embedded zero bytes are refused, and a
// backslash counts as a separator (so "..\x" is refused too).  Folders are
// then opened one component at a time with O_NOFOLLOW starting from the
// extraction folder, so no file is ever written through a symbolic link,
// whoever made it.
#pragma once

#include "File.h"

#include <string>
#include <vector>

namespace englib {

struct MemberPath {
  std::vector<std::string> folders; // folder components, outermost first
  std::string leaf;                 // file name; empty for a folder entry
};

// false when the name is unsafe.
bool splitMemberName(const std::string &name, MemberPath &out);

// true when a symbolic link with this target, placed in a folder `depth`
// levels below the extraction folder, points inside that folder: the
// target is relative, and any ".." come first and climb at most `depth`.
bool linkTargetStaysInside(const std::string &target, size_t depth);

class FolderWalker {
public:
  enum class Result { Ok, ThroughLink, Error };
  // The extraction folder is the current folder at construction.
  FolderWalker();
  bool ready() const { return root_.valid(); }
  // Opens (and with create, makes) the folder; on Ok dirFd is valid until
  // the next call.
  Result open(const std::vector<std::string> &folders, bool create, int &dirFd, std::string &error);

private:
  Fd root_;
  Fd cached_;
  std::string cachedPath_;
};

} // namespace englib
