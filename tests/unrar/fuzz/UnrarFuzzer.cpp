// libFuzzer target: open, list and test an arbitrary archive through the
// library's interface (the bytes go to a file: the interface takes names).
// A member that tests OK must have handed out data whose CRC32 is the one
// its header shows: the header comes from the block walk and the data from
// libarchive, so a member whose name and checksum were put on another
// member's data (the two paired wrongly) stops the run.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "unrar.h"

namespace {

// Passwords are refused: key derivation is slow by design and would only
// slow the search down.
// CRC32 of the data handed out for the member being processed.
uLong dataCrc = 0;

int CALLBACK callback(UINT msg, LPARAM, LPARAM p1, LPARAM p2) {
  if (msg == UCM_NEEDPASSWORDW || msg == UCM_NEEDPASSWORD) return -1;
  if (msg == UCM_CHANGEVOLUMEW || msg == UCM_CHANGEVOLUME) return p2 == RAR_VOL_ASK ? -1 : 1;
  if (msg == UCM_PROCESSDATA && p2 > 0) dataCrc = crc32(dataCrc, reinterpret_cast<const Bytef*>(p1), uInt(p2));
  return 1;
}

// Members whose header CRC32 is of their plain data: files (no folder, no
// link), not encrypted (RAR 5 may key the checksum with the password).
bool plainCrc(const RARHeaderDataEx& h) {
  return h.HashType == RAR_HASH_CRC32 && h.RedirType == 0 && !(h.Flags & (RHDF_DIRECTORY | RHDF_ENCRYPTED));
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
  for (int i = 0; i < 1000 && RARReadHeaderEx(h, &hd) == 0; ++i) {
    dataCrc = crc32(0, nullptr, 0);
    const int rc = RARProcessFile(h, op, nullptr, nullptr);
    if (op == RAR_TEST && rc == 0 && plainCrc(hd) && uint32_t(dataCrc) != hd.FileCRC) {
      std::fprintf(stderr, "member %s tested OK with data of CRC %08x, its header says %08x\n", hd.FileName,
                   unsigned(dataCrc), unsigned(hd.FileCRC));
      std::abort();
    }
  }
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
