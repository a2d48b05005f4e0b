// libFuzzer target: open, list and test an arbitrary archive through the
// library's interface (the bytes go to a file: the interface takes names).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "unrar.h"

namespace {

// Passwords are refused: key derivation is slow by design and would only
// slow the search down.
int CALLBACK callback(UINT msg, LPARAM, LPARAM, LPARAM p2) {
  if (msg == UCM_NEEDPASSWORDW || msg == UCM_NEEDPASSWORD) return -1;
  if (msg == UCM_CHANGEVOLUMEW || msg == UCM_CHANGEVOLUME) return p2 == RAR_VOL_ASK ? -1 : 1;
  return 1;
}

std::string tempPath() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/tmp/unrar-fuzz-%d.rar", int(getpid()));
  return buf;
}

// The input file goes when the fuzzer exits.
struct TempFile {
  std::string path = tempPath();
  ~TempFile() { unlink(path.c_str()); }
};

void walk(const std::string& path, unsigned mode, int op) {
  RAROpenArchiveDataEx od;
  std::memset(&od, 0, sizeof od);
  std::string name = path;
  od.ArcName = name.data();
  od.OpenMode = mode;
  static char cmt[4096];
  od.CmtBuf = cmt;
  od.CmtBufSize = sizeof cmt;
  od.Callback = callback;
  HANDLE h = RAROpenArchiveEx(&od);
  if (!h) return;
  static RARHeaderDataEx hd;
  for (int i = 0; i < 1000 && RARReadHeaderEx(h, &hd) == 0; ++i) RARProcessFile(h, op, nullptr, nullptr);
  RARCloseArchive(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TempFile file;
  const std::string& path = file.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  walk(path, RAR_OM_LIST, RAR_SKIP);
  walk(path, RAR_OM_EXTRACT, RAR_TEST);
  return 0;
}
