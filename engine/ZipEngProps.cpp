// Properties of the engine operations with rules on setting, the library
// versions, and the component's own file removal.
#include "EngineLibrary.h"
#include "Shell.h"
#include "ZipEng.h"

void TZipEngine::setPassword(const QString& p) { password_ = p.left(255); }

void TZipEngine::setDLLDirectory(const QString& dir) {
  dllDirectory_ = dir.endsWith(u'/') ? dir.chopped(1) : dir;
}

void TZipEngine::setPasswordReqCount(unsigned n) { passwordReqCount_ = n > 15 ? 15 : n; }

int TZipEngine::ZipLibraryVersion() {
  const enginelib::LibraryUse lib(*this, enginelib::Kind::Zip);
  return lib.version();
}

int TZipEngine::UnzipLibraryVersion() {
  const enginelib::LibraryUse lib(*this, enginelib::Kind::Unzip);
  return lib.version();
}

int TZipEngine::RemoveFile(const QString& name, DeleteOpts how) {
  return tovrik::shellRemoveFile(name, how == htdAllowUndo);
}
