#pragma once
// The two engine libraries, libzipeng.so (add, delete) and libunzeng.so
// (extract, test). A loaded library and the addresses of its exports are
// held once per process; the operation that loads a library frees it again
// at its end.
#include <QString>

#include "EngineLib.h"

class TZipEngine;

namespace enginelib {

enum class Kind { Zip, Unzip };

struct Library {
  void* handle = nullptr;
  void* exec = nullptr;     // ZipEngExec or UnzEngExec
  void* version = nullptr;  // GetZipEngVersion or GetUnzEngVersion
  bool loaded() const { return handle != nullptr; }
};

// The process-wide state of one library.
Library& library(Kind kind);

// File name searched for: "libzipeng.so" or "libunzeng.so".
QString fileName(Kind kind);

// The folder searched after DLLDirectory: the running program's folder,
// ending in "/" (tovrik::programFolder, which tests point elsewhere).
QString appFolder();

// One operation's use of a library: loads it when it is not loaded yet
// (reporting through the engine's messages) and frees it at the end only
// when this use loaded it.
class LibraryUse {
 public:
  LibraryUse(TZipEngine& engine, Kind kind);
  ~LibraryUse();
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;

  bool ok() const { return ok_; }
  int version() const;
  ZipEngExecFn zipExec() const { return reinterpret_cast<ZipEngExecFn>(library(kind_).exec); }
  UnzEngExecFn unzipExec() const { return reinterpret_cast<UnzEngExecFn>(library(kind_).exec); }

 private:
  Kind kind_;
  bool ok_ = false;
  bool loadedHere_ = false;
};

}  // namespace enginelib
