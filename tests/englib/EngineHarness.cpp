/*
 * Builds engine parameter records from test requests, runs the zip and unzip libraries, and
 * records every callback they make. runZip and runUnzip copy a request into a zeroed record, pass
 * the Recorder as Caller and set the trampoline as the callback, then return the library's result.
 * Recorder::handle logs each callback as an Event and answers password, overwrite, CRC and cancel
 * questions from its Script, taking passwords from the queue in order. The remaining helpers make
 * a temporary current folder, read and write files, make seeded data, run shell commands and list
 * folder trees for comparisons.
 */
#include "EngineHarness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace enginetest {

namespace {
// The library passes back the Caller pointer it was given, and runZip and runUnzip put the
// Recorder there, so the cast recovers it.
int32_t ENGINE_CALL trampoline(EngineCallbackInfo* info) { return static_cast<Recorder*>(info->Caller)->handle(info); }
}  // namespace

int32_t Recorder::handle(EngineCallbackInfo* info) {
  // The event copies Text before any answer below overwrites that buffer, so the log keeps what
  // the library sent.
  events.push_back({info->ActionCode, info->ErrorCode, uint32_t(info->Size), info->Text});
  // onEvent runs before the answer is chosen, so a test can change files while the library waits
  // on this callback.
  if (script.onEvent) script.onEvent(events.back());
  switch (info->ActionCode) {
    case ENGINE_ACT_NONE:
      // Post-increment counts from 0, so with cancelAtKeepAlive 2 the third code-0 callback
      // returns -1; the default -1 never matches.
      if (keepAlives++ == script.cancelAtKeepAlive) return -1;
      break;
    case ENGINE_ACT_FILE_BEGIN:
      // With cancelAtFileBegin 2, the third file is cancelled before it starts, after two files
      // are done.
      if (fileBegins++ == script.cancelAtFileBegin) return -1;
      break;
    case ENGINE_ACT_PASSWORD: {
      std::string pw;
      // Answers are used once each and in order; an empty queue gives an empty answer.
      if (!script.passwords.empty()) {
        pw = script.passwords.front();
        script.passwords.pop_front();
      }
      std::strncpy(info->Text, pw.c_str(), ENGINE_PASSWORD_MAX);
      // ErrorCode 1 means a password is supplied and 0 means none; an empty answer also clears
      // Size.
      info->ErrorCode = pw.empty() ? 0 : 1;
      if (pw.empty()) info->Size = 0;
      break;
    }
    // In these tests 1 keeps a member with a CRC error, while 0 and the default 2 drop it.
    case ENGINE_ACT_CRC_ERROR: info->ErrorCode = script.crcAnswer; break;
    case ENGINE_ACT_OVERWRITE:
      if (script.overwriteAnswer >= 0) info->Size = script.overwriteAnswer;
      break;
    default: break;
  }
  return 0;
}

// Keeps the recorded order; empty when no event matches.
std::vector<Event> Recorder::of(int action) const {
  std::vector<Event> out;
  for (const auto& e : events)
    if (e.action == action) out.push_back(e);
  return out;
}

std::string Recorder::messages() const {
  std::string s;
  for (const auto& e : of(ENGINE_ACT_MESSAGE)) s += e.text + "\n";
  return s;
}

int32_t runZip(const AddRequest& r, Recorder& rec) {
  // The spec records point into r's strings, so r must outlive the library call.
  std::vector<ZipFileSpec> specs(r.specs.size());
  for (size_t i = 0; i < r.specs.size(); ++i) specs[i].Spec = r.specs[i].c_str();
  std::vector<const char*> excl;
  for (const auto& x : r.excludes) excl.push_back(x.c_str());
  // The zeroed buffer has one byte more than ENGINE_PASSWORD_MAX, so the copy is always
  // terminated; longer passwords are cut to that length.
  char pw[ENGINE_PASSWORD_MAX + 1] = {};
  std::strncpy(pw, r.password.c_str(), ENGINE_PASSWORD_MAX);
  ZipExecParams p;
  // Zeroing leaves every field not set below at 0 or null.
  std::memset(&p, 0, sizeof p);
  p.Caller = &rec;
  p.Version = ENGINE_LIB_VERSION;
  p.Callback = trampoline;
  p.Password = pw;
  p.StoreSuffixes = r.storeSuffixes;
  p.Encrypt = r.encrypt ? -1 : 0;
  p.AesStrength = r.aesStrength;
  p.IncludeHidden = r.hidden ? -1 : 0;
  // The library's flags use -1 for on and 0 for off; NoDirEntries and DropDirNames are inverted
  // against the request's flags.
  p.NoDirEntries = r.dirEntries ? 0 : -1;
  p.Reserved56 = -1;
  p.Level = r.level;
  p.DropDirNames = r.keepDirNames ? 0 : -1;
  p.Recurse = r.recurse ? -1 : 0;
  // deleting turns AddOperation off and DeleteEntries on together.
  p.AddOperation = r.deleting ? 0 : -1;
  p.ForceDOS = r.forceDos ? -1 : 0;
  p.Move = r.move ? -1 : 0;
  p.DeleteEntries = r.deleting ? -1 : 0;
  p.Update = r.update ? -1 : 0;
  p.Freshen = r.freshen ? -1 : 0;
  p.ArchiveTime = r.archiveTime ? -1 : 0;
  p.SpecCount = int32_t(specs.size());
  p.ArchiveName = r.archive.c_str();
  p.TempDir = r.tempDir;
  p.Comment = r.comment;
  p.Specs = specs.data();
  p.ExclCount = int32_t(excl.size());
  p.ExclSpecs = excl.data();
  p.RecordEnd = ENGINE_RECORD_END_MARK;
  return ZipEngExec(&p);
}

int32_t runUnzip(const ExtractRequest& r, Recorder& rec) {
  std::vector<UnzipFileSpec> specs(r.specs.size());
  for (size_t i = 0; i < r.specs.size(); ++i) specs[i].Spec = r.specs[i].c_str();
  UnzipExecParams p;
  std::memset(&p, 0, sizeof p);
  p.Caller = &rec;
  p.Version = ENGINE_LIB_VERSION;
  p.Callback = trampoline;
  // Unlike runZip, the password is passed at full length, so the library can see and refuse one
  // that is too long.
  p.Password = r.password.c_str();
  p.Test = r.test ? -1 : 0;
  p.Reserved40 = -1;
  p.Update = r.update ? -1 : 0;
  p.Freshen = r.freshen ? -1 : 0;
  p.DirNames = r.dirNames ? -1 : 0;
  p.Overwrite = r.overwrite ? -1 : 0;
  p.SpecCount = int32_t(specs.size());
  p.ArchiveName = r.archive.c_str();
  p.Specs = specs.data();
  p.PasswordReqCount = r.passwordRequests;
  p.RecordEnd = ENGINE_RECORD_END_MARK;
  return UnzEngExec(&p);
}

WorkDir::WorkDir() {
  previous_ = fs::current_path();
  std::string tmpl = (fs::temp_directory_path() / "englibXXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the folder.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // Tests use relative paths, so everything they write lands in this folder.
  fs::current_path(dir_);
}

WorkDir::~WorkDir() {
  // The old folder is restored first, so the process is not left inside a removed folder.
  fs::current_path(previous_);
  std::error_code ec;
  // Restoring permissions lets remove_all go into folders a test made unreadable; the error code
  // keeps the destructor from throwing.
  sh("chmod -R u+rwx '" + dir_.string() + "' 2>/dev/null");
  fs::remove_all(dir_, ec);
}

void writeFile(const fs::path& p, const std::string& data) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // A missing file gives an empty string.
  s << in.rdbuf();
  return s.str();
}

// Same seed, same text. Words are appended until n is reached and the last word is cut, e.g. n 10
// from "archive " and "member " gives "archive me".
std::string textData(size_t n, unsigned seed) {
  static const char* words[] = {"archive ", "member ", "deflate ", "the ", "folder\n", "of ", "zip ", "42 "};
  std::mt19937 g(seed);
  std::string s;
  while (s.size() < n) s += words[g() % 8];
  s.resize(n);
  return s;
}

std::string noiseData(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(g());
  return s;
}

int sh(const std::string& command) {
  int rc = std::system(command.c_str());
  // Returns -1 when the shell did not exit normally.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<std::string> listTree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    // Folders get a trailing slash, links to folders do not, and links are not followed; the root
    // itself is not listed.
    out.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
  }
  // Sorting makes results independent of directory order; "sub/" comes before "sub/b.c".
  std::sort(out.begin(), out.end());
  return out;
}

bool toolAvailable(const char* tool) { return sh(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

}  // namespace enginetest
