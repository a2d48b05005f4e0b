// A stand-in libunrar.so whose "archives" are text files that script what
// the library answers, so that the component's paths the real archives
// cannot reach (a file create error in the middle, a header that fails after
// some entries, a volume that never comes) are tested. It also keeps a log
// of the calls it received, read with FakeUnrarLog().
//
// Script lines (one per line, blank and '#' lines ignored):
//   open CODE                 the open result
//   comment TEXT              the archive comment
//   headerpass PASSWORD       headers are encrypted: the password is asked
//                             through the callback at the open
//   entry NAME SIZE RESULT [PASSWORD]
//                             an entry of SIZE bytes; processing it (test or
//                             extract) returns RESULT; with a password the
//                             entry is encrypted and fails with 24 (22 when
//                             none was set) unless that password is set
//   headerfail CODE           the next header read returns CODE
//   volume NAME               the next header lies in volume NAME: the
//                             volume procedure is asked for it until it
//                             exists (or the procedure returns 0)
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unrar.h"

namespace {

struct Step {
  std::string kind, name, password;
  unsigned long long size = 0;
  int result = 0;
};

struct Arc {
  std::vector<Step> steps;
  size_t next = 0;
  int openMode = 0;
  const Step* current = nullptr;
  std::string password;
  CHANGEVOLPROC volProc = nullptr;
  PROCESSDATAPROC dataProc = nullptr;
  UNRARCALLBACK callback = nullptr;
  LPARAM userData = 0;
};

std::string& log() {
  static std::string text;
  return text;
}

void note(const std::string& s) { log() += s + "\n"; }

bool readScript(const char* path, Arc& arc, int& openResult, std::string& comment, std::string& headerPass) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    Step s;
    ls >> s.kind;
    if (s.kind.empty() || s.kind[0] == '#') continue;
    if (s.kind == "open") {
      ls >> openResult;
    } else if (s.kind == "comment") {
      std::getline(ls >> std::ws, comment);
    } else if (s.kind == "headerpass") {
      ls >> headerPass;
    } else if (s.kind == "entry") {
      ls >> s.name >> s.size >> s.result >> s.password;
      arc.steps.push_back(s);
    } else if (s.kind == "headerfail") {
      ls >> s.result;
      arc.steps.push_back(s);
    } else if (s.kind == "volume") {
      ls >> s.name;
      arc.steps.push_back(s);
    }
  }
  return true;
}

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

extern "C" {

const char* FakeUnrarLog() { return log().c_str(); }
void FakeUnrarClearLog() { log().clear(); }

HANDLE PASCAL RAROpenArchiveEx(RAROpenArchiveDataEx* d) {
  note(std::string("open ") + (d->Callback ? "callback" : "nocallback"));
  auto* arc = new Arc;
  int openResult = 0;
  std::string comment, headerPass;
  if (!readScript(d->ArcName, *arc, openResult, comment, headerPass)) openResult = ERAR_EOPEN;
  arc->openMode = static_cast<int>(d->OpenMode);
  arc->callback = d->Callback;
  arc->userData = d->UserData;
  if (openResult == 0 && !headerPass.empty()) {
    char buf[128] = {0};
    if (!d->Callback || d->Callback(UCM_NEEDPASSWORD, d->UserData, reinterpret_cast<LPARAM>(buf), sizeof buf) == -1 ||
        !*buf)
      openResult = ERAR_MISSING_PASSWORD;
    else if (headerPass != buf) openResult = ERAR_BAD_PASSWORD;
    else arc->password = buf;
  }
  d->OpenResult = static_cast<unsigned>(openResult);
  if (openResult != 0) {
    delete arc;
    return nullptr;
  }
  if (!comment.empty() && d->CmtBuf) {
    std::snprintf(d->CmtBuf, d->CmtBufSize, "%s", comment.c_str());
    d->CmtSize = static_cast<unsigned>(std::strlen(d->CmtBuf) + 1);
    d->CmtState = 1;
  }
  return arc;
}

HANDLE PASCAL RAROpenArchive(RAROpenArchiveData*) { return nullptr; }

int PASCAL RARCloseArchive(HANDLE h) {
  note("close");
  delete static_cast<Arc*>(h);
  return 0;
}

int PASCAL RARReadHeaderEx(HANDLE h, RARHeaderDataEx* hd) {
  auto* arc = static_cast<Arc*>(h);
  while (arc->next < arc->steps.size()) {
    const Step& s = arc->steps[arc->next++];
    if (s.kind == "headerfail") return s.result;
    if (s.kind == "volume") {
      int asks = 0;
      while (!exists(s.name)) {
        if (!arc->volProc || ++asks > 50) return ERAR_EOPEN;
        std::vector<char> name(1024, 0);
        std::snprintf(name.data(), name.size(), "%s", s.name.c_str());
        note("volume " + s.name);
        if (arc->volProc(name.data(), RAR_VOL_ASK) == 0) return ERAR_EOPEN;
      }
      continue;
    }
    std::memset(hd->FileName, 0, sizeof hd->FileName);
    std::snprintf(hd->FileName, sizeof hd->FileName, "%s", s.name.c_str());
    hd->UnpSize = static_cast<unsigned>(s.size & 0xFFFFFFFFu);
    hd->UnpSizeHigh = static_cast<unsigned>(s.size >> 32);
    hd->PackSize = hd->UnpSize;
    hd->PackSizeHigh = hd->UnpSizeHigh;
    hd->Flags = s.password.empty() ? 0 : RHDF_ENCRYPTED;
    hd->FileTime = (44u << 25) | (3u << 21) | (15u << 16) | (10u << 11);
    arc->current = &s;
    return 0;
  }
  return ERAR_END_ARCHIVE;
}

int PASCAL RARReadHeader(HANDLE, RARHeaderData*) { return ERAR_BAD_ARCHIVE; }

int PASCAL RARProcessFile(HANDLE h, int op, char* destPath, char*) {
  auto* arc = static_cast<Arc*>(h);
  const Step* s = arc->current;
  arc->current = nullptr;
  if (!s) return ERAR_BAD_ARCHIVE;
  note((op == RAR_SKIP   ? "skip "
        : op == RAR_TEST ? "test "
                         : "extract ") +
       s->name + (op == RAR_EXTRACT && destPath ? std::string(" to ") + destPath : std::string()));
  if (op == RAR_SKIP) return 0;
  if (!s->password.empty()) {
    if (arc->password.empty() && arc->callback) {
      char buf[128] = {0};
      if (arc->callback(UCM_NEEDPASSWORD, arc->userData, reinterpret_cast<LPARAM>(buf), sizeof buf) != -1)
        arc->password = buf;
    }
    if (arc->password.empty()) return ERAR_MISSING_PASSWORD;
    if (arc->password != s->password) return ERAR_BAD_PASSWORD;
  }
  if (s->result != 0) return s->result;
  std::vector<unsigned char> block(65536, 'x');
  FILE* out = nullptr;
  if (op == RAR_EXTRACT) {
    const std::string path = std::string(destPath ? destPath : ".") + "/" + s->name;
    out = std::fopen(path.c_str(), "wb");
    if (!out) return ERAR_ECREATE;
  }
  for (unsigned long long done = 0; done < s->size;) {
    const size_t n = static_cast<size_t>(std::min<unsigned long long>(block.size(), s->size - done));
    if (out) std::fwrite(block.data(), 1, n, out);
    done += n;
    // The data procedure's published stop value is 0.
    if (op == RAR_EXTRACT && arc->dataProc && arc->dataProc(block.data(), static_cast<int>(n)) == 0) {
      std::fclose(out);
      return ERAR_UNKNOWN;
    }
  }
  if (out) std::fclose(out);
  return 0;
}

void PASCAL RARSetChangeVolProc(HANDLE h, CHANGEVOLPROC p) {
  note("setvolproc");
  static_cast<Arc*>(h)->volProc = p;
}

void PASCAL RARSetProcessDataProc(HANDLE h, PROCESSDATAPROC p) {
  note("setdataproc");
  static_cast<Arc*>(h)->dataProc = p;
}

void PASCAL RARSetPassword(HANDLE h, char* password) {
  note(std::string("password ") + password);
  static_cast<Arc*>(h)->password = password;
}

int PASCAL RARGetDllVersion() { return RAR_DLL_VERSION; }

}  // extern "C"
