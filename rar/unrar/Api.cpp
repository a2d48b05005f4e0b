// The published C interface over libarchive: handles, header records,
// processing of members, callbacks and passwords.

// First, so that the interface's functions are declared with default
// visibility (everything else in the library is hidden).
#pragma GCC visibility push(default)
#include "unrar.h"
#pragma GCC visibility pop

#include "ArcView.h"
#include "Names.h"
#include "RarCrypto.h"
#include "SafeOutput.h"
#include "VolumeNames.h"
#include "VolumeReader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace unrar {
namespace {

constexpr size_t kPasswordChars = 128;  // 127 characters and the terminator

int mapArchiveError(struct archive* a) {
  const char* s = archive_error_string(a);
  std::string msg = s ? s : "";
  auto has = [&](const char* w) { return msg.find(w) != std::string::npos; };
  if (has("Unrecognized archive format")) return ERAR_BAD_ARCHIVE;
  if (has("CRC") || has("hecksum") || has("runcated") || has("Premature") || has("Damaged") || has("Invalid") ||
      has("invalid") || has("Bad"))
    return ERAR_BAD_DATA;
  if (has("nsupported") || has("not supported") || has("Unknown") || has("version")) return ERAR_UNKNOWN_FORMAT;
  if (archive_errno(a) == ENOMEM) return ERAR_NO_MEMORY;
  return ERAR_BAD_DATA;
}

struct Archive final : KeySource {
  std::string firstName;
  unsigned openMode = RAR_OM_LIST;
  UNRARCALLBACK callback = nullptr;
  LPARAM userData = 0;
  CHANGEVOLPROC volProc = nullptr;
  PROCESSDATAPROC dataProc = nullptr;

  std::string password;
  bool passwordFromCallback = false;
  std::map<std::pair<std::string, std::string>, crypto::Rar3Key> keys3;
  std::map<std::tuple<std::string, std::string, unsigned>, crypto::Rar5Keys> keys5;

  std::unique_ptr<VolumeReader> reader;
  std::unique_ptr<ArcView> view;
  struct archive* la = nullptr;
  size_t consumed = 0;         // libarchive entries read so far
  bool headerPending = false;  // a header was read and not yet processed
  bool broken = false;         // libarchive gave up: reopen before the next header
  bool outOfStep = false;      // libarchive's entries and the walk's records parted
  int sticky = 0;              // end or failure code repeated on later reads
  bool everOpened = false;
  EntryInfo current;
  std::string currentLink;
  bool currentIsLink = false, currentIsHardlink = false;
  // What this open archive extracted: hard-link and file-copy entries may
  // name only these.
  WrittenFiles written;

  ~Archive() override { closeReader(); }

  void closeReader() {
    if (la) archive_read_free(la);
    la = nullptr;
    view.reset();
    reader.reset();
  }

  // ---- callbacks to the caller ----
  int changeVolume(std::string& name, int mode) {
    bool stop = false;
    if (callback) {
      std::wstring w = names::toWide(name);
      std::vector<wchar_t> wbuf(2048, 0);
      names::copyCutWide(wbuf.data(), wbuf.size(), w);
      if (callback(UCM_CHANGEVOLUMEW, userData, LPARAM(wbuf.data()), mode) == -1) {
        stop = true;
      } else {
        std::string changed = names::fromWide(wbuf.data());
        if (changed != name) {
          name = changed;
        } else {
          std::vector<char> abuf(2048, 0);
          names::copyCut(abuf.data(), abuf.size(), name);
          if (callback(UCM_CHANGEVOLUME, userData, LPARAM(abuf.data()), mode) == -1) stop = true;
          else name = abuf.data();
        }
      }
    }
    if (!stop && volProc) {
      std::vector<char> abuf(2048, 0);
      names::copyCut(abuf.data(), abuf.size(), name);
      int r = volProc(abuf.data(), mode);
      if (r == 0 || r == -1) stop = true;
      else name = abuf.data();
    }
    if (stop) return -1;
    if (!callback && !volProc && mode == RAR_VOL_ASK) return -1;
    return 1;
  }

  // false: stop asked for. The callback stops with -1; the data procedure
  // with 0, and with -1 as well (the callback's value, and the volume
  // procedure's other stop value: a caller that gives it means stop).
  bool processData(const void* data, size_t n) {
    if (callback && callback(UCM_PROCESSDATA, userData, LPARAM(data), LPARAM(n)) == -1) return false;
    if (dataProc) {
      const int r = dataProc(static_cast<unsigned char*>(const_cast<void*>(data)), int(n));
      if (r == 0 || r == -1) return false;
    }
    return true;
  }

  // The whole of an entry that goes on into later volumes: the walk has seen
  // only its first part when libarchive hands out its header, so the
  // headers of the following volumes are read ahead (without asking for
  // one that is missing) for the packed size of all parts and the last
  // part's checksum.
  void completeSplit(EntryInfo& info) {
    VolumeReader ahead;
    if (!ahead.open(info.volume)) return;
    ArcView scan(ahead, *this);
    EntryInfo whole;
    bool found = false;
    scan.scanSplitEntry(info.name, whole, found);
    if (!found || whole.packSize < info.packSize) return;
    info.packSize = whole.packSize;
    if (!(whole.flags & RHDF_SPLITAFTER)) {
      info.crc = whole.crc;
      info.hasCrc = whole.hasCrc;
      if (whole.hashType == RAR_HASH_BLAKE2) {
        info.hashType = RAR_HASH_BLAKE2;
        std::memcpy(info.hash, whole.hash, sizeof info.hash);
      }
    }
  }

  // ---- KeySource ----
  int currentPassword(std::string& pw) {
    if (!password.empty()) {
      pw = password;
      return 0;
    }
    if (callback) {
      std::vector<wchar_t> w(kPasswordChars, 0);
      if (callback(UCM_NEEDPASSWORDW, userData, LPARAM(w.data()), LPARAM(w.size())) != -1) {
        w.back() = 0;
        pw = names::fromWide(w.data());
      }
      if (pw.empty()) {
        std::vector<char> a(kPasswordChars * 4, 0);
        if (callback(UCM_NEEDPASSWORD, userData, LPARAM(a.data()), LPARAM(a.size())) != -1) {
          a.back() = 0;
          pw = a.data();
        }
      }
      if (!pw.empty()) {
        password = pw;
        passwordFromCallback = true;
        return 0;
      }
    }
    return ERAR_MISSING_PASSWORD;
  }

  int rar3(const uint8_t salt[8], crypto::Rar3Key& out) override {
    std::string pw;
    if (int rc = currentPassword(pw)) return rc;
    auto key = std::make_pair(pw, std::string(reinterpret_cast<const char*>(salt), 8));
    auto it = keys3.find(key);
    if (it == keys3.end()) it = keys3.emplace(key, crypto::deriveRar3(pw, salt)).first;
    out = it->second;
    return 0;
  }

  int rar5(const EncRecord& rec, crypto::Rar5Keys& out) override {
    std::string pw;
    if (int rc = currentPassword(pw)) return rc;
    auto key = std::make_tuple(pw, std::string(reinterpret_cast<const char*>(rec.salt), 16), rec.kdfCount);
    auto it = keys5.find(key);
    if (it == keys5.end()) {
      crypto::Rar5Keys k;
      if (!crypto::deriveRar5(pw, rec.salt, rec.kdfCount, k)) return ERAR_BAD_DATA;
      it = keys5.emplace(key, k).first;
    }
    if (rec.hasCheck && crypto::validCheckRecord(rec.check) && !crypto::matchesCheck(it->second, rec.check)) {
      rejected();
      return ERAR_BAD_PASSWORD;
    }
    out = it->second;
    return 0;
  }

  bool rar5Known(const EncRecord& rec, crypto::Rar5Keys& out) override {
    if (password.empty()) return false;
    auto key = std::make_tuple(password, std::string(reinterpret_cast<const char*>(rec.salt), 16), rec.kdfCount);
    auto it = keys5.find(key);
    if (it == keys5.end()) {
      crypto::Rar5Keys k;
      if (!crypto::deriveRar5(password, rec.salt, rec.kdfCount, k)) return false;
      it = keys5.emplace(key, k).first;
    }
    if (rec.hasCheck && crypto::validCheckRecord(rec.check) && !crypto::matchesCheck(it->second, rec.check))
      return false;
    out = it->second;
    return true;
  }

  bool rar3Known(const uint8_t salt[8], crypto::Rar3Key& out) override {
    if (password.empty()) return false;
    auto key = std::make_pair(password, std::string(reinterpret_cast<const char*>(salt), 8));
    auto it = keys3.find(key);
    if (it == keys3.end()) it = keys3.emplace(key, crypto::deriveRar3(password, salt)).first;
    out = it->second;
    return true;
  }

  void rejected() override {
    if (passwordFromCallback) {
      password.clear();
      passwordFromCallback = false;
    }
  }

  // ---- libarchive ----
  static la_ssize_t readCb(struct archive* a, void* self, const void** buf) {
    auto* A = static_cast<Archive*>(self);
    long r = A->view->read(buf);
    if (r < 0) {
      archive_set_error(a, EIO, "RAR layer: failure %d", A->view->error());
      return -1;
    }
    return r;
  }
  static la_int64_t skipCb(struct archive*, void* self, la_int64_t n) {
    return static_cast<Archive*>(self)->view->skip(n);
  }

  // 0 or an ERAR_ code.
  int openReader(bool notify) {
    closeReader();
    reader = std::make_unique<VolumeReader>();
    if (!reader->open(firstName)) return ERAR_EOPEN;
    reader->setNotify(notify);
    reader->setChangeVolume([this](std::string& n, int m) { return changeVolume(n, m); });
    view = std::make_unique<ArcView>(*reader, *this);
    view->cutPadding(openMode == RAR_OM_EXTRACT);
    la = archive_read_new();
    archive_read_support_format_rar(la);
    archive_read_support_format_rar5(la);
    archive_read_set_read_callback(la, readCb);
    archive_read_set_skip_callback(la, skipCb);
    archive_read_set_callback_data(la, this);
    if (archive_read_open1(la) != ARCHIVE_OK) return failCode();
    return 0;
  }

  int failCode() { return view && view->error() ? view->error() : la ? mapArchiveError(la) : ERAR_BAD_DATA; }

  // Reads the current entry's header once more, now that its password is
  // known (the view then shows its data without the cipher padding).
  int rereadCurrent() {
    size_t index = consumed - 1;
    consumed = index;
    if (int rc = reopen()) return rc;
    struct archive_entry* e;
    if (archive_read_next_header(la, &e) < ARCHIVE_WARN) return failCode();
    consumed = index + 1;
    if (index < view->entries().size()) {
      current.paddedView = view->entries()[index].paddedView;
      current.servedRaw = view->entries()[index].servedRaw;
    }
    // A link's target read with the header is right only now.
    if (currentIsLink || currentIsHardlink) {
      const char* t = currentIsLink ? archive_entry_symlink_utf8(e) : archive_entry_hardlink_utf8(e);
      if (t) currentLink = t;
    }
    return 0;
  }

  // Reopens after a fatal failure and skips the entries already handed out.
  int reopen() {
    size_t skipTo = consumed;
    if (int rc = openReader(false)) return rc;
    reader->setNotify(false);
    struct archive_entry* e;
    for (size_t i = 0; i < skipTo; ++i) {
      int r = archive_read_next_header(la, &e);
      if (r == ARCHIVE_EOF) return ERAR_END_ARCHIVE;
      if (r < ARCHIVE_WARN) return failCode();
    }
    reader->setNotify(true);
    broken = false;
    return 0;
  }
};

Archive* fromHandle(HANDLE h) { return static_cast<Archive*>(h); }

// Whole seconds since 1970 of a time in 100 ns units since 1601.
int64_t unixFromWinTime(uint64_t t) { return int64_t(t / 10000000) - 11644473600LL; }

// A packed comment is unpacked by libarchive from a one-member archive made
// of its header (turned into a file header) and data. 0 or an ERAR_ code.
int unpackComment(const ArchiveInfo& info, std::string& text) {
  Bytes arc;
  if (info.rar5) {
    const uint8_t sig[8] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};
    arc.assign(sig, sig + 8);
    const uint8_t mainBlock[] = {0, 0, 0, 0, 3, 1, 0, 0};  // size 3: type 1, no flags, archive flags 0
    Bytes m(mainBlock, mainBlock + sizeof mainBlock);
    put32(m.data(), crc32(0, m.data() + 4, m.size() - 4));
    arc.insert(arc.end(), m.begin(), m.end());
  } else {
    const uint8_t sig[7] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
    arc.assign(sig, sig + 7);
    Bytes m = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    put16(m.data(), uint16_t(crc32(0, m.data() + 2, m.size() - 2) & 0xffff));
    arc.insert(arc.end(), m.begin(), m.end());
  }
  arc.insert(arc.end(), info.commentHeader.begin(), info.commentHeader.end());
  arc.insert(arc.end(), info.comment.begin(), info.comment.end());
  // An end-of-archive block: without it the RAR 5 reader hands out nothing.
  if (info.rar5) {
    Bytes end = {0, 0, 0, 0, 3, 5, 0, 0};
    put32(end.data(), crc32(0, end.data() + 4, end.size() - 4));
    arc.insert(arc.end(), end.begin(), end.end());
  } else {
    Bytes end = {0, 0, 0x7b, 0x00, 0x40, 7, 0};
    put16(end.data(), uint16_t(crc32(0, end.data() + 2, end.size() - 2) & 0xffff));
    arc.insert(arc.end(), end.begin(), end.end());
  }
  struct archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  int rc = ERAR_UNKNOWN_FORMAT;
  struct archive_entry* e;
  if (archive_read_open_memory(a, arc.data(), arc.size()) == ARCHIVE_OK &&
      archive_read_next_header(a, &e) == ARCHIVE_OK) {
    text.clear();
    char buf[16384];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, size_t(n));
    rc = n < 0 ? ERAR_BAD_DATA : 0;
  }
  archive_read_free(a);
  return rc;
}

void fillComment(const ArchiveInfo& info, char* buf, unsigned size, unsigned& cmtSize, unsigned& state) {
  cmtSize = 0;
  state = 0;
  if (!info.hasComment || !buf || size == 0) return;
  std::string text;
  if (info.commentStored) {
    text = info.comment;
  } else if (info.commentPacked) {
    if (int rc = unpackComment(info, text)) {
      state = unsigned(rc);
      return;
    }
  } else {
    state = ERAR_UNKNOWN_FORMAT;
    return;
  }
  if (text.size() + 1 > size) {
    std::memcpy(buf, text.data(), size - 1);
    buf[size - 1] = 0;
    cmtSize = size;
    state = ERAR_SMALL_BUF;
    return;
  }
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = 0;
  cmtSize = unsigned(text.size() + 1);
  state = 1;
}

int readHeader(Archive& A, RARHeaderDataEx* d) {
  if (A.sticky) return A.sticky;
  A.headerPending = false;
  if (!A.la || A.broken) {
    int rc = A.everOpened ? A.reopen() : A.openReader(true);
    A.everOpened = true;
    if (rc) return A.sticky = rc;
  }
  struct archive_entry* e = nullptr;
  int r = archive_read_next_header(A.la, &e);
  if (r == ARCHIVE_EOF) {
    int rc = A.view->error();
    // Stopped at bytes that were no block: libarchive may take a zeroed
    // header for the end, the archive is damaged all the same.
    if (!rc && A.view->damagedEnd()) rc = ERAR_BAD_DATA;
    return A.sticky = rc ? rc : ERAR_END_ARCHIVE;
  }
  if (r < ARCHIVE_WARN) {
    // libarchive repeats a failed header without moving on for some damaged
    // archives; nothing after it can be trusted, so the walk ends here.
    int rc = A.failCode();
    return A.sticky = rc ? rc : ERAR_BAD_DATA;
  }
  size_t idx = A.consumed++;
  const auto& list = A.view->entries();
  EntryInfo info;
  // Entries are matched by order, and a record is the entry's only when the
  // names agree: a name that differs means the walk and libarchive went
  // apart (a size that agrees proves nothing), and from then on
  // libarchive's own view of each entry is taken, so that a name is never
  // put on another entry's data. libarchive cannot give every name in
  // every locale (RAR 4 Unicode names in the C locale); such an entry is
  // held to its size (a file's: libarchive gives links none).
  std::string laName;
  bool laNamed = true;
  if (const char* n = archive_entry_pathname_utf8(e)) {
    laName = n;
  } else if (const wchar_t* w = archive_entry_pathname_w(e)) {
    laName = names::fromWide(w);
  } else {
    laNamed = false;
    if (const char* raw = archive_entry_pathname(e)) laName = raw;
  }
  // The walk's names are valid UTF-8 with '/' for '\\' (RAR 4 names and
  // those of a Windows RAR 5 archive); libarchive may give either as stored.
  // libarchive keeps names as C strings, so a name with a zero byte in it
  // reaches it cut there: the walk's whole name is the one the safety rules
  // must see (and refuse).
  auto sameName = [&](const EntryInfo& r) {
    const std::string walked = r.name.substr(0, r.name.find('\0'));
    if (walked == laName) return true;
    return walked == names::validUtf8(!r.rar5 || r.hostOS == 2 ? names::backslashes(laName) : laName);
  };
  if (idx >= list.size() || (laNamed ? !sameName(list[idx])
                                     : archive_entry_filetype(e) == AE_IFREG && archive_entry_size_is_set(e) &&
                                           uint64_t(archive_entry_size(e)) != list[idx].unpSize))
    A.outOfStep = true;
  if (!A.outOfStep) {
    info = list[idx];
    if (info.flags & RHDF_SPLITAFTER) A.completeSplit(info);
  } else {  // not matched: take what libarchive knows
    info.name = laName;
    info.unpSize = info.packSize = uint64_t(archive_entry_size(e));
    info.isDir = archive_entry_filetype(e) == AE_IFDIR;
    if (info.isDir) info.flags |= RHDF_DIRECTORY;
    if (archive_entry_mtime_is_set(e)) {
      info.dosTime = dosTimeFromUnix(archive_entry_mtime(e));
      info.mtime = winTimeFromUnix(archive_entry_mtime(e), uint32_t(archive_entry_mtime_nsec(e)));
    }
    info.volume = A.reader->currentName();
  }
  A.currentIsLink = archive_entry_filetype(e) == AE_IFLNK || info.redirType == FSREDIR_UNIXSYMLINK ||
                    info.redirType == FSREDIR_WINSYMLINK || info.redirType == FSREDIR_JUNCTION;
  A.currentIsHardlink = !A.currentIsLink && (archive_entry_hardlink(e) != nullptr ||
                                             info.redirType == FSREDIR_HARDLINK || info.redirType == FSREDIR_FILECOPY);
  A.currentLink.clear();
  if (A.currentIsLink) {
    const char* t = archive_entry_symlink_utf8(e);
    if (!t) t = archive_entry_symlink(e);
    A.currentLink = t ? t : info.redirName;
    if (!info.redirType) info.redirType = FSREDIR_UNIXSYMLINK;
    if (info.redirName.empty()) info.redirName = A.currentLink;
  } else if (A.currentIsHardlink) {
    const char* t = archive_entry_hardlink_utf8(e);
    if (!t) t = archive_entry_hardlink(e);
    A.currentLink = t ? t : info.redirName;
    if (!info.redirType) info.redirType = FSREDIR_HARDLINK;
    if (info.redirName.empty()) info.redirName = A.currentLink;
  }
  A.current = info;
  A.headerPending = true;

  names::copyCut(d->ArcName, sizeof d->ArcName, info.volume);
  names::copyCutWide(d->ArcNameW, 1024, names::toWide(info.volume));
  names::copyCut(d->FileName, sizeof d->FileName, info.name);
  names::copyCutWide(d->FileNameW, 1024, names::toWide(info.name));
  d->Flags = info.flags;
  d->PackSize = uint32_t(info.packSize);
  d->PackSizeHigh = uint32_t(info.packSize >> 32);
  d->UnpSize = uint32_t(info.unpSize);
  d->UnpSizeHigh = uint32_t(info.unpSize >> 32);
  d->HostOS = info.hostOS;
  d->FileCRC = info.crc;
  d->FileTime = info.dosTime;
  d->UnpVer = info.unpVer;
  d->Method = info.method;
  d->FileAttr = info.attr;
  d->CmtSize = 0;
  d->CmtState = 0;
  d->DictSize = info.dictKB;
  d->HashType = info.hashType;
  std::memset(d->Hash, 0, sizeof d->Hash);
  if (info.hashType == RAR_HASH_BLAKE2) std::memcpy(d->Hash, info.hash, 32);
  d->RedirType = info.redirType;
  if (d->RedirName && d->RedirNameSize)
    names::copyCutWide(d->RedirName, d->RedirNameSize, names::toWide(info.redirName));
  d->DirTarget = info.dirTarget;
  d->MtimeLow = uint32_t(info.mtime);
  d->MtimeHigh = uint32_t(info.mtime >> 32);
  d->CtimeLow = uint32_t(info.ctime);
  d->CtimeHigh = uint32_t(info.ctime >> 32);
  d->AtimeLow = uint32_t(info.atime);
  d->AtimeHigh = uint32_t(info.atime >> 32);
  return 0;
}

// Reads the current member's data, handing each block to the callbacks and
// to out (when extracting). 0 or an ERAR_ code.
int readData(Archive& A, OutputFile* out) {
  const EntryInfo& e = A.current;
  // Our own checksum as well: libarchive checks none for stored RAR 5
  // members, cannot check keyed CRCs, and stops short of an encrypted
  // member's padding. Split members are checked by libarchive alone.
  bool ownCrc = e.hasCrc && !(e.flags & (RHDF_SPLITBEFORE | RHDF_SPLITAFTER));
  uint32_t crc = 0;
  int64_t written = 0;
  int stalls = 0;
  uint64_t lastPos = A.view->position();
  static const char zeros[4096] = {};
  for (;;) {
    const void* buf;
    size_t size;
    la_int64_t offset;
    int r = archive_read_data_block(A.la, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      int rc = A.failCode();
      if (r == ARCHIVE_FATAL || rc) A.broken = true;
      // An encrypted member's padding after its last block upsets
      // libarchive once the whole member is out: that is its end, and our
      // checksum below decides.
      if (ownCrc && !A.view->error() && e.unpSizeKnown && uint64_t(written) == e.unpSize) break;
      return rc ? rc : ERAR_BAD_DATA;
    }
    // A decoder that neither hands out data nor reads input is stuck.
    if (size == 0) {
      if (A.view->position() == lastPos && ++stalls > 64) {
        A.broken = true;
        // An encrypted member's padding after its last block stalls
        // libarchive once the whole member is out: that is its end.
        if (ownCrc && e.unpSizeKnown && uint64_t(written) == e.unpSize) break;
        return ERAR_BAD_DATA;
      }
      lastPos = A.view->position();
      continue;
    }
    stalls = 0;
    lastPos = A.view->position();
    while (offset > written) {  // a hole: zeros
      size_t k = size_t(std::min<int64_t>(offset - written, sizeof zeros));
      if (!A.processData(zeros, k)) return ERAR_UNKNOWN;
      if (ownCrc) crc = crc32(crc, zeros, k);
      if (out && out->write(zeros, k)) return ERAR_EWRITE;
      written += int64_t(k);
    }
    if (!A.processData(buf, size)) return ERAR_UNKNOWN;
    if (ownCrc) crc = crc32(crc, buf, size);
    if (out && out->write(buf, size)) return ERAR_EWRITE;
    written += int64_t(size);
  }
  // Fewer bytes than the header promised: a missing volume or cut data.
  if (e.unpSizeKnown && uint64_t(written) != e.unpSize) {
    A.broken = true;
    return A.view->error() ? A.view->error() : ERAR_BAD_DATA;
  }
  if (ownCrc) {
    uint32_t expect = crc;
    if (e.enc.rar5 && e.enc.tweaked) {
      crypto::Rar5Keys k;
      if (int rc = A.rar5(e.enc, k)) return rc;
      expect = crypto::macCrc32(k, crc);
    }
    if (expect != e.crc) return ERAR_BAD_DATA;
  }
  return 0;
}

int processFile(Archive& A, int op, const std::string* destPath, const std::string* destName) {
  if (A.sticky) return A.sticky;
  if (!A.headerPending) return ERAR_UNKNOWN;
  A.headerPending = false;
  if (A.openMode != RAR_OM_EXTRACT || op == RAR_SKIP) return 0;
  if (op != RAR_TEST && op != RAR_EXTRACT) return ERAR_UNKNOWN;
  const EntryInfo& e = A.current;
  bool extract = op == RAR_EXTRACT;

  if (e.isDir) {
    if (!extract) return 0;
    if (destName) return ::mkdir(destName->c_str(), 0777) == 0 || errno == EEXIST ? 0 : ERAR_ECREATE;
    ExtractTarget t;
    if (int rc = t.openRoot(destPath ? *destPath : std::string())) return rc;
    // A folder without a time is dated the moment it is made.
    return t.makeFolder(e.name, 0777, e.mtime ? unixFromWinTime(e.mtime) : int64_t(::time(nullptr)));
  }
  if (e.encrypted && !e.enc.supported) return ERAR_UNKNOWN_FORMAT;
  if (e.encrypted) {
    // Settle the password before any data is read.
    int rc;
    if (e.enc.rar5) {
      crypto::Rar5Keys k;
      rc = A.rar5(e.enc, k);
    } else {
      crypto::Rar3Key k;
      rc = A.rar3(e.enc.salt, k);
    }
    if (rc) return rc;
    size_t idx = A.consumed - 1;
    bool raw = idx < A.view->entries().size() && A.view->entries()[idx].servedRaw;
    if (e.paddedView || raw) {
      if (int rr = A.rereadCurrent()) return rr;
      if (A.current.servedRaw) return ERAR_BAD_DATA;
    }
  }
  if (A.currentIsLink || A.currentIsHardlink) {
    if (!extract) return 0;
    // A file copy gets bytes of its own; a hard link another name. Either
    // names a file this run extracted, wherever the caller put it.
    const bool copy = e.redirType == FSREDIR_FILECOPY;
    const int64_t mtime = unixFromDosTime(e.dosTime);
    ExtractTarget t;
    if (destName) {
      // The caller chose the path; a symbolic link placed there still may
      // not lead out of the folder it lands in.
      return A.currentIsLink ? t.symlinkAt(*destName, A.currentLink)
                             : t.hardlinkAt(*destName, e.name, A.currentLink, copy, mtime, A.written);
    }
    if (int rc = t.openRoot(destPath ? *destPath : std::string())) return rc;
    return A.currentIsLink ? t.makeSymlink(e.name, A.currentLink)
                           : t.makeHardlink(e.name, A.currentLink, copy, mtime, A.written);
  }

  if (!extract) return readData(A, nullptr);
  OutputFile out;
  ExtractTarget t;
  if (destName) {
    if (int rc = ExtractTarget::createAt(*destName, out)) return rc;
  } else {
    if (int rc = t.openRoot(destPath ? *destPath : std::string())) return rc;
    if (int rc = t.createFile(e.name, out)) return rc;
  }
  if (int rc = readData(A, &out)) {
    out.discard();
    return rc;
  }
  unsigned mode = 0644;
  if (e.hostOS == 3) mode = e.attr & 07777;
  else if (e.attr & 0x01) mode = 0444;
  // An entry without a modification time keeps the time of its writing:
  // a made-up date would be a wrong one.
  const int rc = e.mtime ? out.commit(mode, unixFromWinTime(e.mtime), long(e.mtime % 10000000) * 100)
                         : out.commit(mode, 0, UTIME_OMIT);
  if (rc) return rc;
  A.written.add(e.name, out);
  return 0;
}

}  // namespace
}  // namespace unrar

using unrar::Archive;

extern "C" {

HANDLE PASCAL RAROpenArchiveEx(struct RAROpenArchiveDataEx* d) {
  if (!d) return nullptr;
  std::string name = d->ArcNameW && *d->ArcNameW ? unrar::names::fromWide(d->ArcNameW) : d->ArcName ? d->ArcName : "";
  d->Flags = 0;
  d->CmtSize = 0;
  d->CmtState = 0;
  auto A = std::make_unique<Archive>();
  A->openMode = d->OpenMode == RAR_OM_EXTRACT ? RAR_OM_EXTRACT : RAR_OM_LIST;
  A->callback = d->Callback;
  A->userData = d->UserData;
  A->firstName = name;
  std::string first = unrar::volumes::firstVolume(name);
  struct stat st {};
  if (first != name && ::stat(first.c_str(), &st) == 0) A->firstName = first;

  unrar::VolumeReader probe;
  if (!probe.open(A->firstName)) {
    d->OpenResult = ERAR_EOPEN;
    return nullptr;
  }
  unrar::ArcView scan(probe, *A);
  scan.collectComment(true);
  int rc = scan.scanToFirstEntry();
  const unrar::ArchiveInfo& info = scan.info();
  // Encrypted headers and no way to ask: the password may still come with
  // RARSetPassword before the first header is read.
  if (rc == ERAR_MISSING_PASSWORD && !A->callback) rc = 0;
  if (rc) {
    d->OpenResult = rc;
    return nullptr;
  }
  unsigned flags = 0;
  if (info.volume) flags |= ROADF_VOLUME;
  if (info.hasComment) flags |= ROADF_COMMENT;
  if (info.locked) flags |= ROADF_LOCK;
  if (info.solid) flags |= ROADF_SOLID;
  if (info.newNumbering) flags |= ROADF_NEWNUMBERING;
  if (info.signedArc) flags |= ROADF_SIGNED;
  if (info.recovery) flags |= ROADF_RECOVERY;
  if (info.encHeaders) flags |= ROADF_ENCHEADERS;
  if (!info.volume || info.firstVolume) flags |= ROADF_FIRSTVOLUME;
  d->Flags = flags;
  unrar::fillComment(info, d->CmtBuf, d->CmtBufSize, d->CmtSize, d->CmtState);
  d->OpenResult = 0;
  return A.release();
}

HANDLE PASCAL RAROpenArchive(struct RAROpenArchiveData* d) {
  if (!d) return nullptr;
  RAROpenArchiveDataEx ex;
  std::memset(&ex, 0, sizeof ex);
  ex.ArcName = d->ArcName;
  ex.OpenMode = d->OpenMode;
  ex.CmtBuf = d->CmtBuf;
  ex.CmtBufSize = d->CmtBufSize;
  HANDLE h = RAROpenArchiveEx(&ex);
  d->OpenResult = ex.OpenResult;
  d->CmtSize = ex.CmtSize;
  d->CmtState = ex.CmtState;
  return h;
}

int PASCAL RARCloseArchive(HANDLE h) {
  delete unrar::fromHandle(h);
  return 0;
}

int PASCAL RARReadHeaderEx(HANDLE h, struct RARHeaderDataEx* d) {
  if (!h || !d) return ERAR_BAD_DATA;
  return unrar::readHeader(*unrar::fromHandle(h), d);
}

int PASCAL RARReadHeader(HANDLE h, struct RARHeaderData* d) {
  if (!h || !d) return ERAR_BAD_DATA;
  auto ex = std::make_unique<RARHeaderDataEx>();
  std::memset(ex.get(), 0, sizeof *ex);
  int rc = unrar::readHeader(*unrar::fromHandle(h), ex.get());
  if (rc) return rc;
  unrar::names::copyCut(d->ArcName, sizeof d->ArcName, ex->ArcName);
  unrar::names::copyCut(d->FileName, sizeof d->FileName, ex->FileName);
  d->Flags = ex->Flags;
  d->PackSize = ex->PackSize;
  d->UnpSize = ex->UnpSize;
  d->HostOS = ex->HostOS;
  d->FileCRC = ex->FileCRC;
  d->FileTime = ex->FileTime;
  d->UnpVer = ex->UnpVer;
  d->Method = ex->Method;
  d->FileAttr = ex->FileAttr;
  d->CmtSize = 0;
  d->CmtState = 0;
  return 0;
}

int PASCAL RARProcessFile(HANDLE h, int op, char* destPath, char* destName) {
  if (!h) return ERAR_UNKNOWN;
  std::string p = destPath ? destPath : "", n = destName ? destName : "";
  return unrar::processFile(*unrar::fromHandle(h), op, destPath && *destPath ? &p : nullptr,
                            destName && *destName ? &n : nullptr);
}

int PASCAL RARProcessFileW(HANDLE h, int op, wchar_t* destPath, wchar_t* destName) {
  if (!h) return ERAR_UNKNOWN;
  std::string p = unrar::names::fromWide(destPath), n = unrar::names::fromWide(destName);
  return unrar::processFile(*unrar::fromHandle(h), op, destPath && *destPath ? &p : nullptr,
                            destName && *destName ? &n : nullptr);
}

void PASCAL RARSetCallback(HANDLE h, UNRARCALLBACK cb, LPARAM userData) {
  if (!h) return;
  unrar::fromHandle(h)->callback = cb;
  unrar::fromHandle(h)->userData = userData;
}

void PASCAL RARSetChangeVolProc(HANDLE h, CHANGEVOLPROC proc) {
  if (h) unrar::fromHandle(h)->volProc = proc;
}

void PASCAL RARSetProcessDataProc(HANDLE h, PROCESSDATAPROC proc) {
  if (h) unrar::fromHandle(h)->dataProc = proc;
}

void PASCAL RARSetPassword(HANDLE h, char* password) {
  if (!h) return;
  Archive* A = unrar::fromHandle(h);
  A->password = password ? password : "";
  A->passwordFromCallback = false;
}

int PASCAL RARGetDllVersion(void) { return RAR_DLL_VERSION; }

}  // extern "C"
