// Drives the engine libraries through their parameter records, recording
// every callback and answering the questions from a script.
#pragma once

#include "EngineLib.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;

struct Event {
  int action;
  int error;
  uint32_t size;
  std::string text;
};

struct Script {
  std::deque<std::string> passwords;  // answers to code 8; empty text = no password
  int overwriteAnswer = -1;           // code 10: -1 leaves the library's default
  int crcAnswer = 2;                  // code 9: value written to the error field
  int cancelAtFileBegin = -1;         // return -1 at the n-th code 1 (from 0)
  int cancelAtKeepAlive = -1;         // the same at the n-th code 0
  // Called with every callback as it happens: a test acts on the files
  // there while the library is at a known point of its work.
  std::function<void(const Event&)> onEvent;
};

class Recorder {
 public:
  Script script;
  std::vector<Event> events;
  int32_t handle(EngineCallbackInfo* info);
  std::vector<Event> of(int action) const;
  std::string messages() const;  // all code-4 texts, one per line
  int fileBegins = 0;
  int keepAlives = 0;
};

struct AddRequest {
  std::string archive;
  std::vector<std::string> specs;
  std::vector<std::string> excludes;
  int level = 6;
  std::string password;
  const char* storeSuffixes = nullptr;
  const char* comment = nullptr;
  const char* tempDir = nullptr;
  bool encrypt = false, hidden = false, dirEntries = false, keepDirNames = true, recurse = false;
  bool forceDos = false, move = false, update = false, freshen = false, archiveTime = false;
  bool deleting = false;
  int aesStrength = 0;  // with encrypt: WinZip AES
};

struct ExtractRequest {
  std::string archive;
  std::vector<std::string> specs;
  std::string password;
  int passwordRequests = 0;
  bool test = false, update = false, freshen = false, dirNames = true, overwrite = false;
};

int32_t runZip(const AddRequest& r, Recorder& rec);
int32_t runUnzip(const ExtractRequest& r, Recorder& rec);

// A fresh folder made current for the test's lifetime.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_, previous_;
};

void writeFile(const fs::path& p, const std::string& data);
std::string readFile(const fs::path& p);
// Deterministic test data: text-like (compressible) or random-looking.
std::string textData(size_t n, unsigned seed = 1);
std::string noiseData(size_t n, unsigned seed = 1);
// Runs a shell command; returns its exit status.
int sh(const std::string& command);
// Names of the files (relative, sorted) below a folder.
std::vector<std::string> listTree(const fs::path& root);
bool toolAvailable(const char* tool);

}  // namespace enginetest
