/*
 * Drives libunrar's C interface for the tests. run opens an archive, walks its headers, processes
 * each member with an operation chosen from Options, and records what came back in a Session. The
 * callback reaches the same Options and Session through a Context passed as user data: it answers
 * volume, password and data messages and logs them. TempDir and HangGuard are scoped helpers whose
 * destructors undo their setup, and tree and crcOfFile inspect what extraction left on disk.
 */
#include "Helpers.h"

#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace unrartest {

std::string fixture(const std::string& name) { return std::string(TOVRIK_RAR_FIXTURES) + "/" + name; }

TempDir::TempDir() {
  char t[] = "/tmp/unrar-test-XXXXXX";
  // mkdtemp rewrites the X's in place, so the template must be a writable array and not a string
  // literal.
  path = mkdtemp(t);
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, for example when a test already
  // removed the folder.
  fs::remove_all(path, ec);
}

namespace {

void onHang(int) {
  static const char msg[] = "unrar test: the walk did not return (hang)\n";
  // Only async-signal-safe calls are allowed here, hence write and _exit; exit code 3 marks a
  // hang.
  ssize_t w = write(2, msg, sizeof msg - 1);
  (void)w;
  _exit(3);
}

}  // namespace

HangGuard::HangGuard(unsigned seconds) {
  signal(SIGALRM, onHang);
  alarm(seconds);
}
// alarm(0) cancels a pending alarm, so a walk that finished in time never triggers onHang.
HangGuard::~HangGuard() { alarm(0); }

namespace {

// UTF-8 to wide characters (the test strings are valid UTF-8).
std::wstring wide(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, and the mask keeps its payload bits: for "é" (0xC3
    // 0xA9), n is 2, v starts as 0xC3 & 0x1f = 3, then (3 << 6) | 0x29 = 0xE9.
    int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    uint32_t v = n == 1 ? c : c & (0x3f >> (n - 1));
    // The bound on i + k stops a truncated sequence at the end of the string.
    for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
      v = (v << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3f);
    out += wchar_t(v);
    i += size_t(n);
  }
  return out;
}

struct Context {
  const Options* o;
  Session* s;
};

int CALLBACK callback(UINT msg, LPARAM user, LPARAM p1, LPARAM p2) {
  auto* c = reinterpret_cast<Context*>(user);
  switch (msg) {
    case UCM_CHANGEVOLUMEW: {
      auto* name = reinterpret_cast<wchar_t*>(p1);
      std::string n;
      // Each wide character is narrowed by truncation.
      for (const wchar_t* w = name; *w; ++w) n += char(*w);
      c->s->volumeCalls.emplace_back(n, int(p2));
      // A notify only reports the next volume; returning 1 lets the walk continue.
      if (p2 == RAR_VOL_NOTIFY) return 1;
      if (!c->o->askRename.empty()) {
        size_t i = 0;
        // The rewrite is capped at 1023 characters so the terminator written after it stays within
        // 1024.
        for (; i < c->o->askRename.size() && i < 1023; ++i) name[i] = wchar_t(c->o->askRename[i]);
        name[i] = 0;
      }
      return c->o->askAnswer;
    }
    case UCM_CHANGEVOLUME: return p2 == RAR_VOL_NOTIFY ? 1 : c->o->askAnswer;
    case UCM_NEEDPASSWORDW: {
      ++c->s->passwordAsks;
      // The ask is counted before a refusal, so refused asks show in passwordAsks too.
      if (c->o->callbackPassword.empty()) return -1;
      auto* buf = reinterpret_cast<wchar_t*>(p1);
      std::wstring w = wide(c->o->callbackPassword);
      size_t i = 0;
      // p2 is the buffer size in characters; i + 1 < p2 keeps room for the terminator, e.g. p2 = 4
      // with "secret" stores "sec".
      for (; i < w.size() && i + 1 < size_t(p2); ++i) buf[i] = w[i];
      buf[i] = 0;
      return 1;
    }
    case UCM_NEEDPASSWORD: return -1;
    // p2 is the block's byte count; dataAnswer -1 asks the library to stop.
    case UCM_PROCESSDATA: c->s->dataBytes += uint64_t(p2); return c->o->dataAnswer;
  }
  return 0;
}

}  // namespace

Session run(const std::string& archive, const Options& o) {
  Session s;
  Context ctx{&o, &s};
  RAROpenArchiveDataEx od;
  std::memset(&od, 0, sizeof od);
  // A copy, since ArcName takes a non-const char*.
  std::string name = archive;
  od.ArcName = name.data();
  od.OpenMode = o.mode;
  std::vector<char> cmt(65536, 0);
  od.CmtBuf = cmt.data();
  // One byte short of the buffer, so cmt always ends in a zero the library never writes.
  od.CmtBufSize = 65535;
  if (o.useCallback) {
    od.Callback = callback;
    od.UserData = reinterpret_cast<LPARAM>(&ctx);
  }
  HANDLE h = RAROpenArchiveEx(&od);
  s.openResult = int(od.OpenResult);
  // On a failed open only openResult is filled.
  if (!h) return s;
  s.arcFlags = od.Flags;
  s.cmtState = od.CmtState;
  if (od.CmtState == 1) s.comment = cmt.data();
  if (!o.password.empty()) RARSetPassword(h, const_cast<char*>(o.password.c_str()));
  auto hd = std::make_unique<RARHeaderDataEx>();
  std::vector<wchar_t> redir(1024);
  for (;;) {
    // The memset also clears RedirName, so the buffer pointer and size are set again for each
    // header.
    std::memset(hd.get(), 0, sizeof *hd);
    hd->RedirName = redir.data();
    hd->RedirNameSize = unsigned(redir.size());
    int rc = RARReadHeaderEx(h, hd.get());
    // Any nonzero code, ERAR_END_ARCHIVE or an error, ends the walk and is kept in end.
    if (rc) {
      s.end = rc;
      break;
    }
    Member m;
    m.name = hd->FileName;
    // High and low halves are joined: high 1, low 0 gives 4 GiB.
    m.size = uint64_t(hd->UnpSizeHigh) << 32 | hd->UnpSize;
    m.packed = uint64_t(hd->PackSizeHigh) << 32 | hd->PackSize;
    m.crc = hd->FileCRC;
    m.flags = hd->Flags;
    m.method = hd->Method;
    m.hostOS = hd->HostOS;
    m.attr = hd->FileAttr;
    m.fileTime = hd->FileTime;
    m.redirType = hd->RedirType;
    for (const wchar_t* w = redir.data(); *w; ++w) m.redirName += char(*w);
    int op = o.opFor ? o.opFor(m) : o.op;
    std::string dest = o.dest;
    m.result = RARProcessFile(h, op, dest.empty() ? nullptr : dest.data(), nullptr);
    s.members.push_back(m);
    // A cap so a header stream that never ends still returns.
    if (s.members.size() > 100000) break;
  }
  RARCloseArchive(h);
  return s;
}

uint32_t crcOfFile(const std::string& path) {
  std::string d = readFile(path);
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
}

std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // On an iteration error the paths gathered so far are returned.
    if (ec) break;
    out.push_back(fs::relative(it->path(), root).string());
  }
  // Sorting makes the list independent of directory order, so tests can compare whole vectors.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace unrartest
