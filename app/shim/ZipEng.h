/*
 * Declares the ZIP directory entry record and an engine holding the archive file name, its
 * directory entries and a caller-set Tag; assigning a name stores it before the OnDirUpdate
 * callback, if set, runs with the engine.
 */
#pragma once
// Stand-in for the engine header until the directory reader lands.
#include <QString>
#include <functional>
#include <vector>
#include <cstdint>
struct ZipDirEntry { uint8_t VersionMadeBy=0, HostSystem=0; uint16_t VersionNeeded=0, GeneralFlags=0, Method=0; uint32_t DosDateTime=0, Crc=0, PackedSize=0, UnpackedSize=0; QString Name, Comment; bool IsEncrypted=false; };
class TZipEngine { public:
  QString ZipFileName() const { return n_; }
  void setZipFileName(const QString& n) { n_ = n; if (OnDirUpdate) OnDirUpdate(this); }
  int EntryCount() const { return 0; }
  const std::vector<ZipDirEntry>& DirEntries() const { return e_; }
  int Tag = 0;
  std::function<void(TZipEngine*)> OnDirUpdate;
 private: QString n_; std::vector<ZipDirEntry> e_; };
