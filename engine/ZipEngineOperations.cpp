// The engine operations Add, Delete and Extract: checks, library use, the
// parameter record, the call, and the clean-up every operation ends with;
// the library versions.
#include <QDir>
#include <QFile>
#include <unistd.h>
#include <cstdlib>
#include <QFileInfo>

#include "BusyCursor.h"
#include "EngineLibrary.h"
#include "ExecParams.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"

using enginelib::Kind;
using enginelib::LibraryUse;

namespace {

extern "C" int32_t ENGINE_CALL engineCallbackEntry(EngineCallbackInfo* info) {
  return static_cast<TZipEngine*>(info->Caller)->EngineCallback(info);
}

bool isExeName(const QString& name) { return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive); }

bool isExistingFile(const QString& name) { return !name.isEmpty() && QFileInfo(name).isFile(); }

// The parameter record holds 80 bytes of password; a longer one is refused
// rather than cut, which would make any prefix open the archive.
bool passwordFits(const QString& password) { return password.toUtf8().size() <= ENGINE_PASSWORD_MAX; }

}  // namespace

// The library versions: each question loads its library and frees it again,
// as an operation does, unless the library is loaded already.
int TZipEngine::ZipLibraryVersion() {
  const LibraryUse lib(*this, Kind::Zip);
  return lib.version();
}

int TZipEngine::UnzipLibraryVersion() {
  const LibraryUse lib(*this, Kind::Unzip);
  return lib.version();
}

// A new ".exe" archive starts as an empty self-extracting shell: the stub,
// its header and an empty end record, which the library then adds to.
int TZipEngine::makeEmptySfxArchive() {
  MakingEmptySFX = true;
  const int result = ZipToSFX();
  MakingEmptySFX = false;
  return result;
}

void TZipEngine::Add() {
  successCount_ = 0;
  if (FSpecArgs.isEmpty()) return ShowZipMessage(zipmsg::NoFilesToZip);
  if (zipFileName_.isEmpty()) return ShowZipMessage(zipmsg::NoZipFile);
  if (Unattended && AddOptions.contains(AddEncrypt) && password_.isEmpty())
    return ShowZipMessage(zipmsg::UnattendedNoPassword);
  if (AddOptions.contains(AddDiskSpan) || AddOptions.contains(AddDiskSpanErase)) {
    if (AddOptions.contains(AddFreshen) || AddOptions.contains(AddUpdate))
      return ShowZipMessage(zipmsg::SpanFreshenUpdate);
    if (isExeName(zipFileName_)) return ShowZipMessage(zipmsg::SfxCannotSpan);
  }
  if (zipBusy_) return;
  if (!passwordFits(password_)) return ShowZipMessage(zipmsg::PasswordTooLong);
  if (isExeName(zipFileName_) && zipStartOffset_ == 0 && !QFileInfo::exists(zipFileName_)) {
    const int result = makeEmptySfxArchive();
    if (result != 0) return ShowEngineError(EZipEngine(zipmsg::EmptySfxFailed, result));
  }
  LibraryUse lib(*this, Kind::Zip);
  if (!lib.ok()) return;
  zipBusy_ = true;
  Cancel = false;
  if (AddOptions.contains(AddDiskSpan) || AddOptions.contains(AddDiskSpanErase)) return addSpanned(lib);
  runZipLibrary(lib, zipFileName_, false);
}

// A set is written from a new archive the library makes in a temporary
// file; the temporary file goes afterwards, whatever happened.
void TZipEngine::addSpanned(LibraryUse& lib) {
  QString folder = TempDir.isEmpty() ? QDir::tempPath() : TempDir;
  if (!TempDir.isEmpty() && !TempDir.endsWith(u'/')) TempDir += u'/';
  QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zipXXXXXX")));
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    zipBusy_ = false;
    return ShowZipMessage(zipmsg::TempFileFailed);
  }
  ::close(fd);
  ::unlink(pattern.constData());
  const QString temp = QFile::decodeName(pattern);
  if (Verbose && OnMessage) raiseMessage(0, QStringLiteral("Temporary zipfile: ") + temp);
  const QString target = zipFileName_;
  runZipLibrary(lib, temp, false, [&] {
    if (successCount_ > 0 && WriteSpan(temp, target) != 0) successCount_ = 0;
    zipBusy_ = true;
  });
  QFile::remove(temp);
}

void TZipEngine::Delete() {
  successCount_ = 0;
  if (FSpecArgs.isEmpty()) return ShowZipMessage(zipmsg::NoFilesToDelete);
  if (!isExistingFile(zipFileName_)) return ShowZipMessage(zipmsg::NoZipFile);
  if (zipBusy_) return;
  zipBusy_ = true;
  Cancel = false;
  LibraryUse lib(*this, Kind::Zip);
  if (!lib.ok()) {
    zipBusy_ = false;
    return;
  }
  runZipLibrary(lib, zipFileName_, true);
}

void TZipEngine::fillRecordCommon(enginelib::RecordInputCommon& in) {
  in.handle = Unattended ? 0 : WindowHandle;
  in.caller = this;
  in.callback = engineCallbackEntry;
  in.trace = Trace;
  in.verbose = Verbose;
  in.password = password_;
}

void TZipEngine::runZipLibrary(LibraryUse& lib, const QString& archive, bool deleting,
                               const std::function<void()>& afterCall) {
  try {
    BusyCursor busy;
    enginelib::ZipRecordInput in;
    fillRecordCommon(in);
    in.options = AddOptions;
    in.level = AddCompLevel;
    in.storeSuffixes = AddStoreSuffixes;
    in.archive = archive;
    in.tempDir = TempDir;
    in.nameCodePage = usedNameEncoding_;
    in.comment = archiveComment_;
    in.specs = FSpecArgs;
    in.exclusions = FSpecArgsExcl;
    in.deleting = deleting;
    in.aesKeyBits = AesKeyBits;
    in.aesVendorVersion = AesVendorVersion;
    enginelib::ZipRecord record(in, lib.version());
    callbackFailure_ = nullptr;
    successCount_ = lib.zipExec()(record.params());
    if (callbackFailure_) std::rethrow_exception(std::exchange(callbackFailure_, nullptr));
    if (afterCall) afterCall();
  } catch (...) {
    ShowZipMessage(zipmsg::FatalZipLib);
  }
  FSpecArgs.clear();
  FSpecArgsExcl.clear();
  Cancel = false;
  zipBusy_ = false;
  if (successCount_ > 0) List();
}

void TZipEngine::Extract() {
  successCount_ = 0;
  const unsigned savedReqCount = passwordReqCount_;
  if (!isExistingFile(zipFileName_)) return ShowZipMessage(zipmsg::NoZipFile);
  if (unzipBusy_) return;
  if (!passwordFits(password_)) return ShowZipMessage(zipmsg::PasswordTooLong);
  if (Unattended && password_.isEmpty() && !OnPasswordError) {
    passwordReqCount_ = 0;
    ShowZipMessage(zipmsg::UnattendedExtract);
  }
  struct Restore {
    TZipEngine& e;
    unsigned count;
    ~Restore() {
      e.passwordReqCount_ = count;
      e.Cancel = false;
      e.unzipBusy_ = false;
    }
  } restore{*this, savedReqCount};
  unzipBusy_ = true;
  Cancel = false;
  LibraryUse lib(*this, Kind::Unzip);
  if (!lib.ok()) return;
  // A set read from its last volume is joined into one temporary archive
  // first, which goes again when the operation ends.
  QString archive = QFileInfo(zipFileName_).absoluteFilePath();
  struct TempJoin {
    QString name;
    ~TempJoin() {
      if (!name.isEmpty()) QFile::remove(name);
    }
  } joined;
  if (lastDisk_ != 0) {
    QString folder = TempDir.isEmpty() ? QDir::tempPath() : TempDir;
    if (!folder.endsWith(u'/')) folder += u'/';
    if (!TempDir.isEmpty()) TempDir = folder;
    const int r = ReadSpan(archive, folder);
    unzipBusy_ = true;
    if (r != 0) return;
    joined.name = archive = folder;
  }

  // Extracting anywhere but into the folder asked for is never right.
  if (!ExtrBaseDir.isEmpty() && !QDir::setCurrent(ExtrBaseDir))
    return ShowEngineError(EZipEngine(zipmsg::ExtractFolderMissing, ExtrBaseDir));
  try {
    BusyCursor busy;
    enginelib::UnzipRecordInput in;
    fillRecordCommon(in);
    in.placeholderWhenEmpty = Unattended && AddOptions.contains(AddEncrypt);
    in.options = ExtrOptions;
    in.passwordReqCount = passwordReqCount_;
    in.nameCodePage = usedNameEncoding_;
    in.archive = archive;
    in.specs = FSpecArgs;
    enginelib::UnzipRecord record(in, lib.version());
    callbackFailure_ = nullptr;
    successCount_ = lib.unzipExec()(record.params());
    if (callbackFailure_) std::rethrow_exception(std::exchange(callbackFailure_, nullptr));
  } catch (...) {
    ShowZipMessage(zipmsg::FatalUnzipLib);
  }
  FSpecArgs.clear();
}
