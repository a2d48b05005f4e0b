// Keeping extraction inside the extraction folder.
//
// Member names are split by the shared rules of PathRules.h. Folders are
// then opened one component at a time with O_NOFOLLOW starting from the
// extraction folder (the walk of safeout.h), so no file is ever written
// through a symbolic link, whoever made it.
#pragma once

#include "File.h"
#include "PathRules.h"

#include <string>
#include <vector>

struct safeout_walker;

namespace englib {

using pathrules::linkTargetStaysInside;
using pathrules::MemberPath;
using pathrules::splitMemberName;

// The shared folder walk, with the engine's messages. It stays in the last
// folder it opened and moves from there to the next one, so a run of
// members in nested folders costs a few system calls each.
class FolderWalker {
 public:
  enum class Result { Ok, ThroughLink, Error };
  // The extraction folder is the current folder at construction.
  FolderWalker();
  ~FolderWalker();
  FolderWalker(const FolderWalker&) = delete;
  FolderWalker& operator=(const FolderWalker&) = delete;
  bool ready() const { return walker_ != nullptr; }
  // Opens (and with create, makes) the folder; on Ok dirFd is valid until
  // the next call.
  Result open(const std::vector<std::string>& folders, bool create, int& dirFd, std::string& error);
  // Whether the folder open() returned last was made by this walker.
  bool madeHere() const;

 private:
  safeout_walker* walker_ = nullptr;
  std::vector<const char*> names_;  // the components of the current call
};

}  // namespace englib
