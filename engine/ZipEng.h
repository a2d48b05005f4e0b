#pragma once
// TZipEngine: the ZIP engine component. It reads the central directory of the
// archive named by ZipFileName itself and reports through numbered messages
// from its catalogue. It has no windows: events are std::function members,
// raised only when assigned, and message boxes go through tovrik::prompts().
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Drives.h"
#include "OptSet.h"
#include "ZipDir.h"
#include "ZipEngError.h"

class ZipInput;

enum CodePageOpts { cpAuto, cpNone, cpOEM };

enum AddOptsEnum {
  AddDirNames,
  AddRecurseDirs,
  AddMove,
  AddFreshen,
  AddUpdate,
  AddZipTime,
  AddForceDOS,
  AddHiddenFiles,
  AddArchiveOnly,
  AddResetArchive,
  AddEncrypt,
  AddSeparateDirs,
  AddDiskSpan,
  AddDiskSpanErase,
};
using AddOpts = OptSet<AddOptsEnum>;

class TZipEngine;
using TNotifyEvent = std::function<void(TZipEngine* sender)>;
using TNewNameEvent = std::function<void(TZipEngine* sender, int SeqNo, const ZipDirEntry& ZipEntry)>;
using TMessageEvent = std::function<void(TZipEngine* sender, int ErrCode, const QString& Message)>;

class TZipEngine {
 public:
  TZipEngine();
  virtual ~TZipEngine();
  TZipEngine(const TZipEngine&) = delete;
  TZipEngine& operator=(const TZipEngine&) = delete;

  // ---- Options ----
  bool Unattended = false;     // no message boxes; messages still reach OnMessage
  CodePageOpts CodePage = cpAuto;
  AddOpts AddOptions;
  int64_t MaxVolumeSize = 0;    // largest volume written, 0 for no limit
  int64_t KeepFreeOnDisk1 = 0;  // bytes left free on the first volume
  int Tag = 0;                  // free for the owner

  // The OEM code page used for names stored that way (an iconv name such as
  // "CP437", "CP850", "CP866"). Process-wide; IBM437 unless changed.
  QString OemCodePage() const;
  void setOemCodePage(const QString& iconvName);

  // ---- Events ----
  TNotifyEvent OnDirUpdate;     // end of every List
  TNewNameEvent OnNewName;      // each entry while List reads, SeqNo from 1
  TMessageEvent OnMessage;      // every message reported

  // ---- The archive and its directory ----
  const QString& ZipFileName() const { return zipFileName_; }
  // Stores the name and reads its directory (also an unchanged or empty name).
  void setZipFileName(const QString& name);
  // Re-reads the directory of ZipFileName; always ends with OnDirUpdate.
  void List();

  int EntryCount() const;
  const std::vector<ZipDirEntry>& DirEntries() const { return entries_; }
  const QString& ArchiveComment() const { return archiveComment_; }
  int64_t ZipStartOffset() const { return zipStartOffset_; }
  int LastDisk() const { return lastDisk_; }
  bool IsSpanned() const { return isSpanned_; }
  bool StructureError() const { return structureError_; }
  int64_t PhysicalSize() const { return physicalSize_; }
  int64_t LogicalSize() const { return logicalSize_; }
  const QString& DriveRoot() const { return driveRoot_; }
  const QString& VolumeLabel() const { return volumeLabel_; }
  int64_t DiskSize() const { return diskSize_; }
  int64_t FreeOnDisk() const { return freeOnDisk_; }
  int LastErrorCode() const { return lastErrorCode_; }
  const QString& LastMessage() const { return lastMessage_; }

  // ---- Reporting ----
  // Catalogue text of id with append added: kept as LastMessage, shown in a
  // message box unless Unattended, then passed to OnMessage.
  void ShowZipMessage(int id, const QString& append = QString());
  // Reports an engine exception the same way; shown only when it asks to be.
  void ShowEngineError(const EZipEngine& e);

  // ---- Steps shared with the conversions and multi-volume sets ----
  // Opens InFileName and finds its end record. Strict: failures raise
  // EZipEngine; otherwise they give false.
  bool LocateEndRecord(zipdir::EndRecord& record, bool strict);
  // Whether the drive of DriveRoot can be read; fills VolumeLabel and sizes.
  bool CheckDrive();
  // Free (1), total (2) or both (3) bytes of DriveRoot into FreeOnDisk/DiskSize.
  void DiskSpace(int which);
  // A stored name or comment as text, by the CodePage rule for its host.
  QString ConvertOemName(const QByteArray& text, uint8_t hostSystem, uint8_t versionMadeBy) const;
  // Closes the input and opens volume n of the set (numbered files on fixed
  // and network drives; on removable drives the user is asked for the disk).
  virtual void OpenVolume(int n);
  // Asks for the next disk where one is needed; returns the drive type.
  tovrik::DriveType AskForDisk();
  // Whether the disk in the drive (or the numbered file) is volume CurrentDisk.
  bool IsRightVolume(tovrik::DriveType type);

 protected:
  void raiseDirUpdate();
  void raiseMessage(int errCode, const QString& text);

  // State of the reader, shared with the other operations of the component.
  QString zipFileName_;
  std::vector<ZipDirEntry> entries_;
  QString archiveComment_;
  int64_t zipStartOffset_ = 0;
  int lastDisk_ = 0;
  bool isSpanned_ = false;
  bool structureError_ = false;
  int64_t physicalSize_ = 0;
  int64_t logicalSize_ = 0;
  QString inFileName_;
  std::unique_ptr<ZipInput> inHandle_;
  QString driveRoot_;
  QString volumeLabel_;
  int64_t diskSize_ = 0;
  int64_t freeOnDisk_ = 0;
  int currentDisk_ = 0;
  bool newDiskNeeded_ = false;
  bool zipBusy_ = false;
  int lastErrorCode_ = 0;
  QString lastMessage_;
  // A ZIP64 end record found in front of the end record, and the bytes it
  // and its locator take between the directory and the end record.
  std::optional<zipdir::Zip64End> zip64End_;
  int64_t zip64Bytes_ = 0;

 private:
  void readZip64End(int64_t endRecordPos);
  void readDirectory(uint64_t totalEntries, int64_t directoryPos);
  bool readCentralHeader(unsigned char* header);
};
