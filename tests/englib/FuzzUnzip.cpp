// libFuzzer target: any byte string as an archive, tested and extracted
// by the extract library.  Must never crash, hang, leak or write outside
// its folder.
#include "EngineLib.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace {

int32_t ENGINE_CALL answer(EngineCallbackInfo* info) {
  if (info->ActionCode == ENGINE_ACT_PASSWORD) {
    std::strcpy(info->Text, "pw");
    info->ErrorCode = 1;
  }
  return 0;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

struct Place {
  std::string root, archive, out;
  int home = -1;  // the fuzzer's own folder, restored after every run
  Place() {
    home = ::open(".", O_DIRECTORY | O_RDONLY);
    char tmpl[] = "/tmp/englibfuzzXXXXXX";
    root = ::mkdtemp(tmpl);
    archive = root + "/in.zip";
    out = root + "/out";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Place place;
  FILE* f = std::fopen(place.archive.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ::mkdir(place.out.c_str(), 0700);
  if (::chdir(place.out.c_str()) != 0) return 0;
  for (int test = 1; test >= 0; --test) {
    UnzipExecParams p;
    std::memset(&p, 0, sizeof p);
    p.Version = ENGINE_LIB_VERSION;
    p.Callback = answer;
    p.Password = "";
    p.Test = test ? -1 : 0;
    p.DirNames = -1;
    p.Overwrite = -1;
    p.ArchiveName = place.archive.c_str();
    p.PasswordReqCount = 1;
    p.RecordEnd = ENGINE_RECORD_END_MARK;
    UnzEngExec(&p);
  }
  if (::fchdir(place.home) != 0) std::abort();
  ::nftw(place.out.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
