#pragma once
// TZipEngine: the ZIP engine component. It reads the central directory of the
// archive named by ZipFileName itself and reports through numbered messages
// from its catalogue. It has no windows: events are std::function members,
// raised only when assigned, and message boxes go through tovrik::prompts().
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "Drives.h"
#include "OptSet.h"
#include "ZipDir.h"
#include "ZipEngError.h"

class ZipInput;
class AtomicFile;
struct SpanState;
struct SpanEntryInfo;
struct SpanJoinPlan;
namespace enginelib {
class LibraryUse;
struct RecordInputCommon;
}  // namespace enginelib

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
  AddEncryptAes,  // with AddEncrypt: WinZip AES (AesKeyBits, AesVendorVersion) instead of PKWARE encryption
};
using AddOpts = OptSet<AddOptsEnum>;

class TZipEngine;
using TNotifyEvent = std::function<void(TZipEngine* sender)>;
using TNewNameEvent = std::function<void(TZipEngine* sender, int SeqNo, const ZipDirEntry& ZipEntry)>;
using TMessageEvent = std::function<void(TZipEngine* sender, int ErrCode, const QString& Message)>;

// ---- Types of the engine operations (Add, Delete, Extract) ----
enum ExtrOptsEnum { ExtrDirNames, ExtrOverWrite, ExtrFreshen, ExtrUpdate, ExtrTest };
using ExtrOpts = OptSet<ExtrOptsEnum>;

// File types stored without compression; passed to the library as ".gif:.png:...".
enum AddStoreSuffixEnum {
  assGIF,
  assPNG,
  assZ,
  assZIP,
  assZOO,
  assARC,
  assLZH,
  assARJ,
  assTAZ,
  assTGZ,
  assLHA,
  assEXE,
};
using AddStoreSuffixSet = OptSet<AddStoreSuffixEnum>;

enum OvrOpts { OvrConfirm, OvrAlways, OvrNever };

// What the self-extractor does at run time (its header's flag byte).
enum SFXOptsEnum { SFXAskCmdLine, SFXAskFiles, SFXAutoRun, SFXHideOverWriteBox, SFXCheckSize, SFXNoSuccessMsg };
using SFXOpts = OptSet<SFXOptsEnum>;
enum DeleteOpts { htdFinal, htdAllowUndo };

enum ProgressType { ProgFileBegin, ProgBytes, ProgBatchEnd, ProgFileCount, ProgTotalSize };

// The extract library's one-byte reason for a skipped file, passed through.
using UnZipSkipTypes = uint8_t;

struct EngineCallbackInfo;

using TProgressEvent =
    std::function<void(TZipEngine* sender, ProgressType ProgrType, const QString& Filename, int64_t FileSize)>;
using TSetNewNameEvent = std::function<void(TZipEngine* sender, QString& OldFileName, bool& IsChanged)>;
using TPasswordErrorEvent =
    std::function<void(TZipEngine* sender, QString& NewPassword, const QString& ForFile, unsigned& RepeatCount)>;
using TCRC32ErrorEvent = std::function<void(TZipEngine* sender, const QString& ForFile, uint32_t FoundCRC,
                                            uint32_t ExpectedCRC, bool& DoExtract)>;
using TExtractOverwriteEvent =
    std::function<void(TZipEngine* sender, const QString& ForFile, bool IsOlder, bool& DoOverwrite)>;
using TExtractSkippedEvent =
    std::function<void(TZipEngine* sender, const QString& ForFile, UnZipSkipTypes SkipType, int ExtError)>;

class TZipEngine {
 public:
  TZipEngine();
  virtual ~TZipEngine();
  TZipEngine(const TZipEngine&) = delete;
  TZipEngine& operator=(const TZipEngine&) = delete;

  // ---- Options ----
  bool Unattended = false;  // no message boxes; messages still reach OnMessage
  CodePageOpts CodePage = cpAuto;
  AddOpts AddOptions;
  int64_t MaxVolumeSize = 0;    // largest volume written, 0 for no limit
  int64_t KeepFreeOnDisk1 = 0;  // bytes left free on the first volume
  int Tag = 0;                  // free for the owner

  // The OEM code page used for names stored that way (an iconv name such as
  // "CP437", "CP850", "CP866"). Process-wide; IBM437 unless changed.
  QString OemCodePage() const;
  void setOemCodePage(const QString& iconvName);
  // The code page of names without the UTF-8 flag: empty for the CodePage
  // rule above, "auto" to guess it from the names when a directory is read,
  // or an iconv name ("CP866", "SHIFT_JIS") for every such name (unzip's -O).
  QString NameEncoding;
  // The code page the last directory read used for such names (the guess, or
  // NameEncoding); empty when the CodePage rule read them. Extraction writes
  // the names in it, so they come out as listed.
  const QString& UsedNameEncoding() const { return usedNameEncoding_; }

  // ---- Events ----
  TNotifyEvent OnDirUpdate;  // end of every List
  TNewNameEvent OnNewName;   // each entry while List reads, SeqNo from 1
  TMessageEvent OnMessage;   // every message reported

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
  // A text of the file steps (trash, replacing a file) reported the same way.
  void ShowFileMessage(const QString& text);

  // ---- Steps shared with the conversions and multi-volume sets ----
  // Opens InFileName and finds its end record. Strict: failures raise
  // EZipEngine; otherwise they give false.
  bool LocateEndRecord(zipformat::EndRecord& record, bool strict);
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

  // ======== Engine operations: Add, Delete, Extract through the libraries ========
  // Options. Unattended (above) also withholds the window handle.
  bool Verbose = false;
  bool Trace = false;    // library traces; implies verbose in the records
  int AddCompLevel = 9;  // 0 (store) to 9
  // WinZip AES (AddEncryptAes): 128, 192 or 256-bit keys (anything else:
  // 256), and the form: 2 (AE-2, no CRC stored, the authentication code
  // alone checks the data) or 1 (AE-1: every member keeps its CRC as well).
  int AesKeyBits = 256;
  int AesVendorVersion = 2;
  QString ExtrBaseDir;  // made the current folder by Extract when it exists
  ExtrOpts ExtrOptions;
  QStringList FSpecArgs;      // what the next operation works on; emptied by it
  QStringList FSpecArgsExcl;  // left out of Add (library 160 and later)
  QString TempDir;            // empty: the system's temporary folder
  DeleteOpts HowToDelete = htdAllowUndo;
  AddStoreSuffixSet AddStoreSuffixes = defaultStoreSuffixes();
  OvrOpts SFXOverWriteMode = OvrConfirm;
  uintptr_t WindowHandle = 0;  // the owner window's id, given to the libraries unless Unattended
  bool Cancel = false;         // set by the caller to stop the running operation

  static constexpr AddStoreSuffixSet defaultStoreSuffixes() { return AddStoreSuffixSet::fromBits((1u << assEXE) - 1); }

  const QString& Password() const { return password_; }
  void setPassword(const QString& p);  // at most 255 characters kept
  const QString& DLLDirectory() const { return dllDirectory_; }
  void setDLLDirectory(const QString& dir);  // one trailing "/" is dropped
  unsigned PasswordReqCount() const { return passwordReqCount_; }
  void setPasswordReqCount(unsigned n);  // above 15 becomes 15
  QString VersionInfo() const { return QStringLiteral("1.60"); }

  // Events of the operations, raised only when assigned.
  TProgressEvent OnProgress;
  TSetNewNameEvent OnSetNewName;
  TPasswordErrorEvent OnPasswordError;
  TCRC32ErrorEvent OnCRC32Error;
  TExtractOverwriteEvent OnExtractOverwrite;
  TExtractSkippedEvent OnExtractSkipped;

  // Adds what FSpecArgs names to ZipFileName; re-reads the directory after success.
  void Add();
  // Deletes the members FSpecArgs names; re-reads the directory after success.
  void Delete();
  // Extracts (with ExtrTest: tests) the members FSpecArgs names (all when empty).
  void Extract();
  // The library's result of the last operation; 0 when it failed or did not run.
  int SuccessCount() const { return successCount_; }
  bool ZipBusy() const { return zipBusy_; }
  bool UnzipBusy() const { return unzipBusy_; }
  // Version reported by each library, 0 when it cannot be loaded.
  int ZipLibraryVersion();
  int UnzipLibraryVersion();
  // Deletes one file (to the trash with htdAllowUndo); -1 when it does not exist.
  int RemoveFile(const QString& name, DeleteOpts how);

  // Password questions of the libraries when no OnPasswordError handler is set.
  QString AskAddPassword();
  QString AskExtractPassword();

  // Serves one callback of a library; returns -1 to cancel.
  int32_t EngineCallback(EngineCallbackInfo* info);

  // ======== Multi-volume sets (ZipSpan.cpp, SpanWrite.cpp, SpanJoin.cpp) ========
  int64_t MinFreeVolumeSize = 65536;  // a volume with less room is refused
  bool ConfirmErase = true;           // the user starts and closes each format
  int DriveNumber = 0;                // the drive RunFormat formats (kept for the record)
  // Formats the removable disk at root with the label; returns -2 when the
  // user cancelled, -1 when it failed, anything else when it was formatted.
  // The program shows its format dialog here; unassigned, the disk is
  // formatted through the platform's drive services without a dialog.
  std::function<int(TZipEngine* sender, const QString& root, const QString& label, bool confirmErase)> OnFormatDisk;
  // Copies the archive source into a set named by target: 0, or -7 (engine
  // error), -8 (out of memory), -9 (any other error), each reported.
  int WriteSpan(const QString& source, const QString& target);
  // The volumes the last WriteSpan completed, in order: the files, or the
  // labels ("PKBACK# 001") of removable disks. After a failure or a cancel
  // the files of that run are removed again and listed in
  // SpanVolumesRemoved; SpanVolumes then holds the disks of the incomplete set.
  QStringList SpanVolumes;
  QStringList SpanVolumesRemoved;
  // Joins the set whose last volume is lastVolume into one archive; target is
  // a file name or a folder ending in "/" and holds the name written, or is
  // emptied after an error. Results as for WriteSpan.
  int ReadSpan(const QString& lastVolume, QString& target);
  // The steps of writing and joining (volume by volume, block by block).
  void WriteSplit(const void* block, size_t length, int64_t minRoom);
  void CopySplit(int64_t length, int errorId);
  void WriteJoin(const void* block, size_t length, int errorId);
  void CopyJoin(int64_t length, int errorId);
  int RunFormat();

 protected:
  void raiseDirUpdate();
  void raiseMessage(int errCode, const QString& text);

  // State of the reader, shared with the other operations of the component.
  QString zipFileName_;
  std::vector<ZipDirEntry> entries_;
  QString archiveComment_;
  int64_t zipStartOffset_ = 0;
  QString usedNameEncoding_;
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
  std::optional<zipformat::Zip64End> zip64End_;
  int64_t zip64Bytes_ = 0;
  int64_t endRecordPos_ = 0;  // file position of the end record LocateEndRecord chose

  // State of the engine operations.
  QString password_;
  QString dllDirectory_;
  unsigned passwordReqCount_ = 1;
  int successCount_ = 0;
  bool unzipBusy_ = false;
  std::exception_ptr callbackFailure_;  // thrown by a handler inside a callback
  std::unique_ptr<SpanState> span_;     // while a set is written or joined

 public:
  // ======== Self-extracting conversion (SfxConvert.cpp) ========
  QString SFXPath = QStringLiteral("ZipStub.bin");  // the stub program copied in front
  SFXOpts SFXOptions{SFXCheckSize};
  QString SFXCaption = QStringLiteral("Self-extracting Archive");
  QString SFXDefaultDir, SFXCommandLine, SFXMessage;  // at most 255 bytes each (UTF-8)
  QByteArray SFXIcon;                                 // an icon file's bytes; empty for none
  bool MakingEmptySFX = false;                        // set by Add around building an empty shell
  bool ReportCopyProgress = false;
  // ZipFileName (".zip") to a self-extracting ".exe" and back; 0 on success,
  // then ZipFileName names (and lists) the new file and the old one is removed.
  int ZipToSFX();
  int SFXToZip();
  // Rewrites the current self-extracting archive with the stub and header
  // that stand in front of its ZIP data now (caption, folder, options and
  // icon kept). Only when those cannot be read is the contents of imageFile
  // (a stub with a default header) put there instead, and usedImage set.
  // The archive is replaced only when the new file is complete. keepGoing is
  // asked before every block; false stops and leaves the archive as it was.
  // 0 on success, 1 when stopped, negative on an error (message in
  // errorText when given).
  int RebuildSFX(const QString& imageFile, const std::function<bool()>& keepGoing, QString* errorText = nullptr,
                 bool* usedImage = nullptr);

 protected:
  // Copies count bytes (-1: to the end of the input) in blocks of 8192; 0, or
  // -2 when a block was not read or written in full.
  int CopyBytes(ZipInput& from, int toFd, int64_t count);
  int CopyBytes(QIODevice& from, int toFd, int64_t count);
  // Copies the central directory and end record behind it with every offset
  // moved by shift. The input stands at the start of the directory.
  int ShiftCentralDir(ZipInput& from, int toFd, const zipformat::EndRecord& end, int64_t shift);
  int64_t statedDirectoryOffset(const zipformat::EndRecord& end) const;
  // The new file of a conversion or join under its name, the old one of that
  // name to the trash or gone as HowToDelete says; a failure is reported.
  bool commitOver(AtomicFile& out, mode_t mode);
  // The file converted from, removed as HowToDelete says; kept (and
  // reported) when it cannot go.
  void removeConverted(const QString& name);
  // Puts SFXIcon over the stub's 32 x 32 icon image in the output's first
  // stubSize bytes: 0, -10 no icon image, -11 I/O error, -12 not one 32 x 32 icon.
  int ReplaceStubIcon(int toFd, int64_t stubSize);

 private:
  int copyBlocks(const std::function<int64_t(char*, int64_t)>& read, int toFd, int64_t count);
  void runZipLibrary(enginelib::LibraryUse& lib, const QString& archive, bool deleting,
                     const std::function<void()>& afterCall = {});
  void addSpanned(enginelib::LibraryUse& lib);
  // The fields both kinds of parameter record take from the component.
  void fillRecordCommon(enginelib::RecordInputCommon& in);
  int makeEmptySfxArchive();
  void handlePasswordRequest(EngineCallbackInfo* info, const QString& name);
  void readZip64End(int64_t endRecordPos);
  // Multi-volume steps: the body (ZipSpan.cpp), writing (SpanWrite.cpp),
  // joining (SpanJoin.cpp) and the volume in place (ZipVolume.cpp).
  int runSpanBody(const std::function<void()>& body);
  void openSpanVolume();
  void closeSpanVolume();
  size_t readAcrossVolumes(void* dst, size_t n);
  QString openJoinTarget(const QString& target, const QString& lastVolume);
  void findLastVolume(SpanJoinPlan& plan);
  void refuseJoinOntoSet(const SpanJoinPlan& plan);
  void mapJoinMembers(SpanJoinPlan& plan);
  void copyJoinMember(std::string& extra);
  void copyJoinDescriptor(const SpanEntryInfo& info);
  int64_t writeJoinedDirectory(const SpanJoinPlan& plan);
  void writeJoinedTrailer(const SpanJoinPlan& plan, int64_t dirOffset);
  void finishJoin();
  void followDisk();
  void rebaseSpanNames(const QString& oldRoot, const QString& newRoot);
  QString removableRoot_;  // the drive root last seen as a removable drive
  void readDirectory(uint64_t statedEntries, bool countFromZip64, uint64_t size, int64_t directoryPos);
};
