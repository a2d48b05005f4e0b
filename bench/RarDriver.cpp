// A small command-line driver over libunrar.so's published interface, for
// the RAR benchmark and for trying archives by hand.
//   rar-driver l ARCHIVE            list: size, packed, CRC, name
//   rar-driver t ARCHIVE            test every member
//   rar-driver x ARCHIVE [FOLDER]   extract every member
// -p PASSWORD before the command sets a password.
#include "unrar.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string password;
  int a = 1;
  if (argc > 2 && std::strcmp(argv[1], "-p") == 0) {
    password = argv[2];
    a = 3;
  }
  if (argc - a < 2) {
    std::fprintf(stderr, "usage: rar-driver [-p PASSWORD] l|t|x ARCHIVE [FOLDER]\n");
    return 2;
  }
  char cmd = argv[a][0];
  RAROpenArchiveDataEx od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = argv[a + 1];
  od.OpenMode = cmd == 'l' ? RAR_OM_LIST : RAR_OM_EXTRACT;
  static char cmt[65536];
  od.CmtBuf = cmt;
  od.CmtBufSize = sizeof cmt;
  HANDLE h = RAROpenArchiveEx(&od);
  if (!h) {
    std::fprintf(stderr, "open failed: %u\n", od.OpenResult);
    return 1;
  }
  if (od.CmtState == 1) std::printf("comment: %s\n", cmt);
  if (!password.empty()) RARSetPassword(h, password.data());
  char* dest = argc - a > 2 ? argv[a + 2] : nullptr;
  static RARHeaderDataEx hd;
  int rc, failures = 0;
  while ((rc = RARReadHeaderEx(h, &hd)) == 0) {
    unsigned long long size = (unsigned long long)hd.UnpSizeHigh << 32 | hd.UnpSize;
    unsigned long long packed = (unsigned long long)hd.PackSizeHigh << 32 | hd.PackSize;
    int op = cmd == 'x' ? RAR_EXTRACT : cmd == 't' ? RAR_TEST : RAR_SKIP;
    int r = RARProcessFile(h, op, dest, nullptr);
    if (cmd == 'l') std::printf("%12llu %12llu %08x %02x %s\n", size, packed, hd.FileCRC, hd.Flags, hd.FileName);
    else if (r) std::printf("%s: error %d\n", hd.FileName, r);
    if (r) ++failures;
  }
  RARCloseArchive(h);
  if (rc != ERAR_END_ARCHIVE) {
    std::fprintf(stderr, "header read failed: %d\n", rc);
    return 1;
  }
  return failures ? 1 : 0;
}
