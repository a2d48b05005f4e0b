// englib-driver: runs the engine libraries through their parameter records,
// for the benchmarks and for trying things by hand.
//   englib-driver a ARCHIVE [-0..-9] [-r] [-j] [-D] [-e PASSWORD] FILES...
//   englib-driver x ARCHIVE [-o] [-j] [-p PASSWORD] [SPECS...]   (into the current folder)
//   englib-driver t ARCHIVE [-p PASSWORD]
//   englib-driver d ARCHIVE SPECS...
// Prints the libraries' messages to standard error; exit 0 on success,
// 1 when the library's count is 0.
#include "EngineLib.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int32_t ENGINE_CALL report(EngineCallbackInfo* info) {
  if (info->ActionCode == ENGINE_ACT_MESSAGE) std::fprintf(stderr, "%s\n", info->Text);
  if (info->ActionCode == ENGINE_ACT_SKIPPED) std::fprintf(stderr, "skipped (%d): %s\n", info->Size, info->Text);
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: englib-driver a|x|t|d ARCHIVE [options] [names...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string op = argv[1];
  const char* archive = argv[2];
  int level = 6;
  bool recurse = false, junk = false, overwrite = false, dirEntries = false;
  std::string password;
  std::vector<std::string> names;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9') level = a[1] - '0';
    else if (a == "-r") recurse = true;
    else if (a == "-j") junk = true;
    else if (a == "-o") overwrite = true;
    else if (a == "-D") dirEntries = true;
    else if ((a == "-e" || a == "-p") && i + 1 < argc) password = argv[++i];
    else names.push_back(a);
  }
  char pw[ENGINE_PASSWORD_MAX + 1] = {};
  std::strncpy(pw, password.c_str(), ENGINE_PASSWORD_MAX);
  int32_t result = 0;
  if (op == "a" || op == "d") {
    std::vector<ZipFileSpec> specs(names.size());
    for (size_t i = 0; i < names.size(); ++i) specs[i] = ZipFileSpec{names[i].c_str(), {}};
    ZipExecParams p;
    std::memset(&p, 0, sizeof p);
    p.Version = ENGINE_LIB_VERSION;
    p.Callback = report;
    p.Password = pw;
    p.Encrypt = !password.empty() ? -1 : 0;
    p.NoDirEntries = dirEntries ? 0 : -1;
    p.Reserved56 = -1;
    p.Level = level;
    p.DropDirNames = junk ? -1 : 0;
    p.Recurse = recurse ? -1 : 0;
    p.AddOperation = op == "a" ? -1 : 0;
    p.DeleteEntries = op == "d" ? -1 : 0;
    p.SpecCount = int32_t(specs.size());
    p.ArchiveName = archive;
    p.Specs = specs.data();
    p.RecordEnd = ENGINE_RECORD_END_MARK;
    result = ZipEngExec(&p);
  } else if (op == "x" || op == "t") {
    std::vector<UnzipFileSpec> specs(names.size());
    for (size_t i = 0; i < names.size(); ++i) specs[i] = UnzipFileSpec{names[i].c_str(), {}};
    UnzipExecParams p;
    std::memset(&p, 0, sizeof p);
    p.Version = ENGINE_LIB_VERSION;
    p.Callback = report;
    p.Password = pw;
    p.Test = op == "t" ? -1 : 0;
    p.Reserved40 = -1;
    p.DirNames = junk ? 0 : -1;
    p.Overwrite = overwrite ? -1 : 0;
    p.SpecCount = int32_t(specs.size());
    p.ArchiveName = archive;
    p.Specs = specs.data();
    p.PasswordReqCount = 0;
    p.RecordEnd = ENGINE_RECORD_END_MARK;
    result = UnzEngExec(&p);
  } else {
    return usage();
  }
  std::printf("%d\n", result);
  return result > 0 ? 0 : 1;
}
