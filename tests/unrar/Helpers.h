#pragma once
// Driving libunrar.so's interface from the tests: open, walk the headers,
// process each member, and record what came back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "unrar.h"
#include "TestFiles.h"

namespace unrartest {

namespace fs = std::filesystem;

std::string fixture(const std::string& name);

struct TempDir {
  fs::path path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& s) const { return (path / s).string(); }
};

// Ends the test process when a walk has not returned after `seconds`: a
// guard against a hang, not a measure of speed.
struct HangGuard {
  explicit HangGuard(unsigned seconds);
  ~HangGuard();
};

struct Member {
  std::string name;
  uint64_t size = 0, packed = 0;
  uint32_t crc = 0, flags = 0, method = 0, hostOS = 0, attr = 0, fileTime = 0;
  uint32_t redirType = 0;
  std::string redirName;
  int result = 0;  // of RARProcessFile
};

struct Session {
  int openResult = -1;
  unsigned arcFlags = 0;
  unsigned cmtState = 0;
  std::string comment;
  std::vector<Member> members;
  int end = 0;                                           // the header read that ended the walk
  std::vector<std::pair<std::string, int>> volumeCalls;  // name, mode
  int passwordAsks = 0;
  uint64_t dataBytes = 0;
};

struct Options {
  unsigned mode = RAR_OM_EXTRACT;
  int op = RAR_TEST;
  std::string dest;              // RAR_EXTRACT folder (empty: none)
  std::string password;          // RARSetPassword after open (empty: none)
  std::string callbackPassword;  // answered to UCM_NEEDPASSWORDW (empty: refuse)
  bool useCallback = true;
  // Answer to RAR_VOL_ASK: return value and name rewrite (empty: keep).
  int askAnswer = -1;
  std::string askRename;
  int dataAnswer = 1;                       // UCM_PROCESSDATA result
  std::function<int(const Member&)> opFor;  // per-member operation
};

Session run(const std::string& archive, const Options& o = {});

uint32_t crcOfFile(const std::string& path);
using testfiles::readFile;
using testfiles::writeFile;
// Every path under root (relative), sorted.
std::vector<std::string> tree(const std::string& root);

}  // namespace unrartest
