/*
 * Loads libzipeng.so or libunzeng.so with dlopen, looks up its exec and version exports by name,
 * and keeps the handle and both addresses in one static Library per kind. LibraryUse guards one
 * operation: it reuses a library that is already loaded, or else loads it and unloads on
 * destruction only what it loaded itself. Each failure is reported through the engine's
 * ShowZipMessage, and a library lacking either export is closed again.
 */
#include "EngineLibrary.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>

#include "UserPaths.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"

namespace enginelib {
namespace {

struct Names {
  const char* file;
  const char* exec;
  const char* version;
  int loadedMsg, execMissingMsg, versionMissingMsg, notFoundMsg;
};

const Names& names(Kind kind) {
  static const Names zip{"libzipeng.so",       ENGINE_ZIP_EXEC_NAME,   ENGINE_ZIP_VERSION_NAME,
                         zipmsg::ZipLibLoaded, zipmsg::ZipExecMissing, zipmsg::ZipVersionMissing,
                         zipmsg::ZipLibMissing};
  static const Names unzip{"libunzeng.so",         ENGINE_UNZIP_EXEC_NAME,   ENGINE_UNZIP_VERSION_NAME,
                           zipmsg::UnzipLibLoaded, zipmsg::UnzipExecMissing, zipmsg::UnzipVersionMissing,
                           zipmsg::UnzipLibMissing};
  return kind == Kind::Zip ? zip : unzip;
}

// DLLDirectory first, then the program's folder and ../lib/tovrik of an
// installed layout, then the system's search.
QString pathToLoad(const TZipEngine& engine, Kind kind) {
  const QString file = QString::fromLatin1(names(kind).file);
  // An empty DLLDirectory, or a missing file there, falls through; the bare name at the end leaves
  // the search to dlopen.
  if (!engine.DLLDirectory().isEmpty()) {
    const QString inDir = engine.DLLDirectory() + u'/' + file;
    if (QFileInfo(inDir).isFile()) return inDir;
  }
  const QString shipped = tovrik::findShippedFile(tovrik::programFolder(), file);
  if (!shipped.isEmpty()) return shipped;
  return file;
}

void unload(Library& lib) {
  if (lib.handle) dlclose(lib.handle);
  // Assigning a default Library also resets both addresses, so loaded() turns false.
  lib = Library{};
}

bool load(TZipEngine& engine, Kind kind) {
  const Names& n = names(kind);
  Library& lib = library(kind);
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here; RTLD_LOCAL
  // keeps the library's symbols out of lookups made for other libraries.
  lib.handle = dlopen(QFile::encodeName(pathToLoad(engine, kind)).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) {
    engine.ShowZipMessage(n.notFoundMsg);
    return false;
  }
  if (engine.Trace) engine.ShowZipMessage(n.loadedMsg);
  lib.exec = dlsym(lib.handle, n.exec);
  if (!lib.exec) engine.ShowZipMessage(n.execMissingMsg);
  lib.version = dlsym(lib.handle, n.version);
  if (!lib.version) engine.ShowZipMessage(n.versionMissingMsg);
  // Both lookups run before this check, so that both missing exports are reported.
  if (!lib.exec || !lib.version) {
    unload(lib);
    return false;
  }
  return true;
}

}  // namespace

Library& library(Kind kind) {
  static Library zip, unzip;
  return kind == Kind::Zip ? zip : unzip;
}

QString fileName(Kind kind) { return QString::fromLatin1(names(kind).file); }

QString appFolder() { return tovrik::programFolder(); }

LibraryUse::LibraryUse(TZipEngine& engine, Kind kind) : kind_(kind) {
  // A library that is already loaded stays with the use that loaded it; this use neither loads nor
  // frees it.
  if (library(kind).loaded()) {
    ok_ = true;
  } else {
    ok_ = load(engine, kind);
    loadedHere_ = ok_;
  }
}

LibraryUse::~LibraryUse() {
  if (loadedHere_) unload(library(kind_));
}

int LibraryUse::version() const {
  if (!ok_) return 0;
  if (kind_ == Kind::Zip) return reinterpret_cast<GetZipEngVersionFn>(library(kind_).version)();
  return reinterpret_cast<GetUnzEngVersionFn>(library(kind_).version)();
}

}  // namespace enginelib
