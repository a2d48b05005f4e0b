#include "RarArchive.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "UserPaths.h"

// ---------------------------------------------------------------- name list

qsizetype TRarNameList::lowerBound(const QString& name) const {
  qsizetype lo = 0, hi = items_.size();
  while (lo < hi) {
    const qsizetype mid = (lo + hi) / 2;
    if (QString::compare(items_[mid], name, Qt::CaseInsensitive) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void TRarNameList::Add(const QString& name) {
  const qsizetype at = lowerBound(name);
  if (at < items_.size() && QString::compare(items_[at], name, Qt::CaseInsensitive) == 0) return;
  items_.insert(at, name);
}

bool TRarNameList::Contains(const QString& name) const {
  const qsizetype at = lowerBound(name);
  return at < items_.size() && QString::compare(items_[at], name, Qt::CaseInsensitive) == 0;
}

void TRarNameList::Assign(const QStringList& names) {
  items_.clear();
  for (const QString& n : names) Add(n);
}

// ---------------------------------------------------------------- records

QString RarEntryName(const RARHeaderDataEx& h) {
  const size_t wideLen = wcsnlen(h.FileNameW, sizeof h.FileNameW / sizeof(wchar_t));
  if (wideLen > 0) return QString::fromWCharArray(h.FileNameW, static_cast<qsizetype>(wideLen));
  return QString::fromUtf8(h.FileName, static_cast<qsizetype>(strnlen(h.FileName, sizeof h.FileName)));
}

bool TRarEntryPoints::complete() const {
  return OpenArchive && CloseArchive && ReadHeader && ProcessFile && SetChangeVolProc && SetProcessDataProc &&
         SetPassword && OpenArchiveEx && ReadHeaderEx;
}

// ---------------------------------------------------------------- process-wide state

namespace rarlib {
namespace {
TRAR*& current() {
  static TRAR* component = nullptr;
  return component;
}
bool& busy() {
  static bool running = false;
  return running;
}
}  // namespace

QString appFolder() { return tovrik::programFolder(); }

void setAppFolder(const QString& folder) { tovrik::setProgramFolder(folder); }

TRarEntryPoints& entryPoints() {
  static TRarEntryPoints table;
  return table;
}

TRAR* currentComponent() { return current(); }
}  // namespace rarlib

// ---------------------------------------------------------------- creation

namespace {

QString libraryToLoad(const QString& libraryFolder) {
  const QString file = QString::fromLatin1(rarlib::kLibraryName);
  if (!libraryFolder.isEmpty()) {
    QString dir = libraryFolder;
    if (!dir.endsWith(u'/')) dir += u'/';
    if (QFileInfo(dir + file).isFile()) return dir + file;
  }
  // Beside the program, then in ../lib/tovrik of an installed layout.
  if (!rarlib::appFolder().isEmpty()) {
    for (const char* sub : {"", "../lib/tovrik/"}) {
      const QString candidate = rarlib::appFolder() + QLatin1String(sub) + file;
      if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).absoluteFilePath();
    }
  }
  return file;
}

template <typename Fn>
void lookUp(void* module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(module, name));
}

// The archive path as the library takes it.
QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// Holds an open archive and closes it on every path out.
class OpenArchive {
 public:
  OpenArchive(const TRarEntryPoints& e, HANDLE h) : e_(e), h_(h) {}
  ~OpenArchive() {
    if (h_) e_.CloseArchive(h_);
  }
  HANDLE get() const { return h_; }

 private:
  const TRarEntryPoints& e_;
  HANDLE h_;
};

// Marks the process's one RAR operation as running.
class BusyScope {
 public:
  BusyScope() { rarlib::busy() = true; }
  ~BusyScope() { rarlib::busy() = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

}  // namespace

TRAR::TRAR(const QString& libraryFolder) {
  TRarEntryPoints& table = rarlib::entryPoints();
  table = TRarEntryPoints{};
  const QString path = libraryToLoad(libraryFolder);
  module_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) return;
  libraryPath_ = path;
  lookUp(module_, "RAROpenArchive", entry_.OpenArchive);
  lookUp(module_, "RARCloseArchive", entry_.CloseArchive);
  lookUp(module_, "RARReadHeader", entry_.ReadHeader);
  lookUp(module_, "RARProcessFile", entry_.ProcessFile);
  lookUp(module_, "RARSetChangeVolProc", entry_.SetChangeVolProc);
  lookUp(module_, "RARSetProcessDataProc", entry_.SetProcessDataProc);
  lookUp(module_, "RARSetPassword", entry_.SetPassword);
  lookUp(module_, "RAROpenArchiveEx", entry_.OpenArchiveEx);
  lookUp(module_, "RARReadHeaderEx", entry_.ReadHeaderEx);
  table = entry_;
  loaded_ = entry_.complete();
}

TRAR::~TRAR() {
  if (rarlib::current() == this) rarlib::current() = nullptr;
  // The process-wide table no longer points into a module that goes away.
  TRarEntryPoints& table = rarlib::entryPoints();
  if (table.OpenArchive == entry_.OpenArchive) table = TRarEntryPoints{};
  if (module_) dlclose(module_);
}

bool TRAR::Busy() { return rarlib::busy(); }

// ---------------------------------------------------------------- texts

QString TRAR::ErrorText(int code) {
  switch (code) {
    case ERAR_END_ARCHIVE: return QStringLiteral("End of archive");
    case ERAR_NO_MEMORY: return QStringLiteral("Not enough memory to initialize data structures");
    case ERAR_BAD_DATA: return QStringLiteral("CRC error, data damaged");
    case ERAR_BAD_ARCHIVE: return QStringLiteral("File is not valid RAR archive");
    case ERAR_UNKNOWN_FORMAT: return QStringLiteral("Unknown comment format");
    case ERAR_EOPEN: return QStringLiteral("File open error");
    case ERAR_ECREATE: return QStringLiteral("File create error");
    case ERAR_ECLOSE: return QStringLiteral("File close error");
    case ERAR_EREAD: return QStringLiteral("Read error");
    case ERAR_EWRITE: return QStringLiteral("Write error");
    case ERAR_SMALL_BUF: return QStringLiteral("Buffer is too small for comment");
    case ERAR_MISSING_PASSWORD: return QStringLiteral("Password required");
    case ERAR_BAD_PASSWORD: return QStringLiteral("Wrong password");
    case ErrLibraryMissing: return QStringLiteral("UNRAR.dll not found");
    case ErrBusy: return QStringLiteral("Another RAR operation is running");
    default: return QStringLiteral("Unknown error");
  }
}

// ---------------------------------------------------------------- callbacks

int PASCAL TRAR::changeVolProc(char* arcName, int mode) {
  TRAR* self = rarlib::current();
  if (!self || !self->OnVolumeChange) return 1;
  const QString name = QString::fromUtf8(arcName, static_cast<qsizetype>(strnlen(arcName, 1024)));
  return self->OnVolumeChange(self, name, mode);
}

// The data procedure stops the library with 0 (its published stop value).
int PASCAL TRAR::processDataProc(unsigned char* addr, int size) {
  TRAR* self = rarlib::current();
  if (!self || !self->OnProcessData) return 1;
  // A stop asked for while a long file is unpacked ends that file too,
  // also one asked for while the handler let the window work (a Cancel
  // click): the handler's own answer does not know of it.
  if (self->Stop) return 0;
  self->bytesDone_ += size;
  const int answer = self->OnProcessData(self, addr, size, self->bytesDone_);
  return self->Stop ? 0 : answer;
}

int TRAR::askPassword(QString& answer) {
  RARHeaderDataEx h{};
  const QByteArray arc = nativePath(ArchiveName).left(sizeof h.ArcName - 1);
  std::memcpy(h.ArcName, arc.constData(), static_cast<size_t>(arc.size()));
  const qsizetype wideLen = std::min<qsizetype>(ArchiveName.size(), sizeof h.ArcNameW / sizeof(wchar_t) - 1);
  ArchiveName.left(wideLen).toWCharArray(h.ArcNameW);
  answer.clear();
  OnReqPassword(this, h, answer);
  answer = answer.left(MaxPasswordLength);
  return answer.isEmpty() ? -1 : 0;
}

int CALLBACK TRAR::libraryCallback(UINT msg, LPARAM, LPARAM p1, LPARAM p2) {
  TRAR* self = rarlib::current();
  if (!self) return -1;
  const bool wide = msg == UCM_NEEDPASSWORDW;
  if (msg != UCM_NEEDPASSWORD && !wide) {
    self->emptyWideAnswer_ = false;
    // A missing volume with nobody to ask (no OnVolumeChange): the library
    // would look for it again for ever. It fails instead.
    if ((msg == UCM_CHANGEVOLUME || msg == UCM_CHANGEVOLUMEW) && p2 == RAR_VOL_ASK && !self->OnVolumeChange) return -1;
    return 0;  // volumes and data go through their own procedures
  }
  // A file's password is asked by OnReqPassword before the file is
  // processed; a request from inside the processing is refused, so the file
  // fails with the library's missing-password code instead of asking twice.
  if (self->inProcessFile_ || !self->OnReqPassword || p1 == 0 || p2 <= 0) return -1;
  // The library asks for the narrow form right after an empty wide answer:
  // the user has answered already.
  if (!wide && self->emptyWideAnswer_) {
    self->emptyWideAnswer_ = false;
    return -1;
  }
  QString answer;
  if (self->askPassword(answer) != 0) {
    self->emptyWideAnswer_ = wide;
    return -1;
  }
  self->emptyWideAnswer_ = false;
  self->headerPassword_ = answer;
  if (wide) {
    auto* buf = reinterpret_cast<wchar_t*>(p1);
    const qsizetype room = static_cast<qsizetype>(p2) - 1;
    const QString cut = answer.left(room);
    const qsizetype n = cut.toWCharArray(buf);
    buf[std::min(n, room)] = L'\0';
  } else {
    auto* buf = reinterpret_cast<char*>(p1);
    QByteArray utf8 = answer.toUtf8();
    if (utf8.size() > p2 - 1) utf8.truncate(static_cast<qsizetype>(p2 - 1));
    std::memcpy(buf, utf8.constData(), static_cast<size_t>(utf8.size()));
    buf[utf8.size()] = '\0';
  }
  return 1;
}

// ---------------------------------------------------------------- operations

void TRAR::raiseError(int code) {
  if (OnError) OnError(this, code);
}

void TRAR::List() { run(Op::List); }
bool TRAR::Extract() { return run(Op::Extract); }
bool TRAR::Test() { return run(Op::Test); }

bool TRAR::run(Op op) {
  if (!loaded_) {
    raiseError(ErrLibraryMissing);
    return false;
  }
  // One operation at a time in the process: the callbacks find their
  // component through one reference, and a handler that started another
  // operation would close the archive under the running one.
  if (Busy()) {
    raiseError(ErrBusy);
    return false;
  }
  Stop = false;
  if (op != Op::List && ArchiveName.isEmpty()) {
    raiseError(ERAR_BAD_ARCHIVE);
    return false;
  }
  BusyScope busy;
  rarlib::current() = this;
  inProcessFile_ = false;
  emptyWideAnswer_ = false;
  headerPassword_.clear();
  bool result = true;

  std::vector<char> comment(CommentBufferSize, 0);
  QByteArray arcName = nativePath(ArchiveName);
  std::vector<wchar_t> arcNameW(static_cast<size_t>(ArchiveName.size()) * 2 + 1, L'\0');
  ArchiveName.toWCharArray(arcNameW.data());
  RAROpenArchiveDataEx od{};
  od.ArcName = arcName.data();
  od.ArcNameW = arcNameW.data();
  od.OpenMode = op == Op::List ? RAR_OM_LIST : RAR_OM_EXTRACT;
  od.CmtBuf = comment.data();
  od.CmtBufSize = CommentBufferSize - 1;
  if (OnReqPassword) {
    od.Callback = &TRAR::libraryCallback;
    od.UserData = 0;
  }
  OpenArchive arc(entry_, entry_.OpenArchiveEx(&od));
  if (od.OpenResult != 0 || !arc.get()) {
    raiseError(od.OpenResult != 0 ? static_cast<int>(od.OpenResult) : ERAR_EOPEN);
    return false;
  }
  if (od.CmtState == 1 && OnComment) {
    TComment c;
    c.CmtSize = od.CmtSize;
    c.CmtBuf = QByteArray(comment.data(), static_cast<qsizetype>(strnlen(comment.data(), od.CmtBufSize)));
    OnComment(this, c);
  }
  if (OnVolumeChange) entry_.SetChangeVolProc(arc.get(), &TRAR::changeVolProc);
  if (op == Op::Extract && OnProcessData) entry_.SetProcessDataProc(arc.get(), &TRAR::processDataProc);

  // The password given while the encrypted headers were read is the
  // archive's: it is set for the files too, and they are not asked for again.
  std::vector<char> passwordBuf;
  auto setPassword = [&](const QString& pw) {
    const QByteArray utf8 = pw.left(MaxPasswordLength).toUtf8();
    passwordBuf.assign(utf8.begin(), utf8.end());
    passwordBuf.push_back('\0');
    entry_.SetPassword(arc.get(), passwordBuf.data());
  };
  if (!headerPassword_.isEmpty()) setPassword(headerPassword_);

  const TRarNameList& selected = op == Op::Extract ? filesToExtract_ : filesToTest_;
  QByteArray target = TargetDir.isEmpty() ? QByteArray() : nativePath(TargetDir);
  QString password;  // the answer of the last OnReqPassword of this call

  auto header = std::make_unique<RARHeaderDataEx>();
  auto readHeader = [&] {
    std::memset(header.get(), 0, sizeof *header);
    header->CmtBuf = comment.data();
    header->CmtBufSize = CommentBufferSize - 1;
    return entry_.ReadHeaderEx(arc.get(), header.get());
  };

  int read = readHeader();
  while (read == 0) {
    if (op == Op::List) {
      if (OnListFile) OnListFile(this, *header);
      if (Stop) {
        Stop = false;
        return true;
      }
      if (header->CmtState == 1 && OnComment) {
        TComment c;
        c.CmtSize = header->CmtSize;
        c.CmtBuf = QByteArray(comment.data(), static_cast<qsizetype>(strnlen(comment.data(), header->CmtBufSize)));
        OnComment(this, c);
      }
      inProcessFile_ = true;
      const int code = entry_.ProcessFile(arc.get(), RAR_SKIP, nullptr, nullptr);
      inProcessFile_ = false;
      if (code != 0) {
        raiseError(code);
        return false;
      }
    } else {
      const QString name = RarEntryName(*header);
      if (Stop) {
        Stop = false;
        return result;
      }
      if (!selected.isEmpty() && !selected.Contains(name)) {
        inProcessFile_ = true;
        const int code = entry_.ProcessFile(arc.get(), RAR_SKIP, target.isEmpty() ? nullptr : target.data(), nullptr);
        inProcessFile_ = false;
        if (code != 0) {
          raiseError(code);
          return false;
        }
      } else {
        const bool extract = op == Op::Extract;
        if (extract && OnExtracting) OnExtracting(this, *header);
        if (!extract && OnTesting) OnTesting(this, *header);
        if (extract) bytesDone_ = 0;
        if ((header->Flags & RHDF_ENCRYPTED) && OnReqPassword && headerPassword_.isEmpty()) {
          OnReqPassword(this, *header, password);
          password = password.left(MaxPasswordLength);
          if (!password.isEmpty()) setPassword(password);
        }
        inProcessFile_ = true;
        const int code = extract ? entry_.ProcessFile(arc.get(), RAR_EXTRACT,
                                                      target.isEmpty() ? nullptr : target.data(), nullptr)
                                 : entry_.ProcessFile(arc.get(), RAR_TEST, nullptr, nullptr);
        inProcessFile_ = false;
        if (code != 0 && Stop) {
          // Stopped inside the file: the library dropped what it had written.
          Stop = false;
          return false;
        }
        if (extract && OnExtract) OnExtract(this, *header, code == 0);
        if (!extract && OnTested) OnTested(this, *header, code == 0);
        if (code != 0) {
          result = false;
          raiseError(code);
          if (code != ERAR_ECREATE && code != ERAR_BAD_DATA) return false;
        }
      }
    }
    read = readHeader();
  }
  // Only the end of the archive ends the walk normally; a header that could
  // not be read (damaged, truncated, wrong password) is a failure.
  if (read != ERAR_END_ARCHIVE) {
    raiseError(read);
    return false;
  }
  return result;
}
