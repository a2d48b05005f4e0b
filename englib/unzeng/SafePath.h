// Keeping extraction inside the extraction folder.
//
// Member names are split by the shared rules of PathRules.h. Folders are
// then opened one component at a time with O_NOFOLLOW starting from the
// extraction folder, so no file is ever written through a symbolic link,
// whoever made it.
#pragma once

#include "File.h"
#include "PathRules.h"

#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace englib {

using pathrules::linkTargetStaysInside;
using pathrules::MemberPath;
using pathrules::splitMemberName;

// Opens folders below the extraction folder one component at a time with
// O_NOFOLLOW. It stays in the last folder it opened and moves from there to
// the next one, up through ".." (checked to be the very folder it came down
// from) and down again, so a run of members in nested folders costs a few
// system calls each, however deep they are.
class FolderWalker {
public:
  enum class Result { Ok, ThroughLink, Error };
  // The extraction folder is the current folder at construction.
  FolderWalker();
  bool ready() const { return root_.valid(); }
  // Opens (and with create, makes) the folder; on Ok dirFd is valid until
  // the next call.
  Result open(const std::vector<std::string> &folders, bool create, int &dirFd, std::string &error);
  // Whether the folder open() returned last was made by this walker.
  bool madeHere() const;

private:
  struct Level {
    std::string name;
    dev_t dev;
    ino_t ino;
  };
  int current() const { return cur_.valid() ? cur_.get() : root_.get(); }
  bool up();
  void reset();

  Fd root_;
  dev_t rootDev_ = 0;
  ino_t rootIno_ = 0;
  Fd cur_;                   // the folder of path_; root_ when path_ is empty
  std::vector<Level> path_;  // components from the extraction folder down
  std::set<std::pair<dev_t, ino_t>> made_;
};

} // namespace englib
