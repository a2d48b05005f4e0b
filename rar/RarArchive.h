#pragma once
// TRAR: lists, extracts and tests the entries of a RAR archive through the
// RAR reading library libunrar.so, loaded at run time. Every step is reported
// through events; the component shows nothing itself. Only Qt Core is used,
// so the window, the multiple-extract dialog and tovrik-cli can all own one.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "unrar.h"

class TRAR;

// A name list kept sorted without regard to letter case; a name that equals
// one already held (ignoring case) is dropped.
class TRarNameList {
 public:
  void Add(const QString& name);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  bool isEmpty() const { return items_.isEmpty(); }
  const QString& operator[](int i) const { return items_[i]; }
  // The whole name, ignoring letter case.
  bool Contains(const QString& name) const;
  const QStringList& Items() const { return items_; }
  // Replaces the contents with a copy of names.
  void Assign(const QStringList& names);

 private:
  // Index of the first item not less than name (ignoring case).
  qsizetype lowerBound(const QString& name) const;
  QStringList items_;
};

// The archive comment as the library reported it.
struct TComment {
  uint32_t CmtSize = 0;  // bytes delivered, the terminating zero included
  QByteArray CmtBuf;     // the comment text, without the terminating zero
};

// Whole name of a header record: the wide name when the library filled it,
// otherwise the UTF-8 name; both end at their first zero character.
QString RarEntryName(const RARHeaderDataEx& h);
// 64-bit sizes of a header record.
inline uint64_t RarUnpSize(const RARHeaderDataEx& h) { return (uint64_t(h.UnpSizeHigh) << 32) | h.UnpSize; }
inline uint64_t RarPackSize(const RARHeaderDataEx& h) { return (uint64_t(h.PackSizeHigh) << 32) | h.PackSize; }

// The library's entry points, one table for the process.
struct TRarEntryPoints {
  decltype(&RAROpenArchive) OpenArchive = nullptr;
  decltype(&RARCloseArchive) CloseArchive = nullptr;
  decltype(&RARReadHeader) ReadHeader = nullptr;
  decltype(&RARProcessFile) ProcessFile = nullptr;
  decltype(&RARSetChangeVolProc) SetChangeVolProc = nullptr;
  decltype(&RARSetProcessDataProc) SetProcessDataProc = nullptr;
  decltype(&RARSetPassword) SetPassword = nullptr;
  // The extended forms that carry long names, 64-bit sizes and the password
  // callback of an archive whose headers are encrypted.
  decltype(&RAROpenArchiveEx) OpenArchiveEx = nullptr;
  decltype(&RARReadHeaderEx) ReadHeaderEx = nullptr;
  bool complete() const;
};

namespace rarlib {
// File name of the library.
inline constexpr const char* kLibraryName = "libunrar.so";
// The folder searched after the given library folder: the running program's,
// ending in "/". Tests may point it elsewhere; empty restores the real one.
QString appFolder();
void setAppFolder(const QString& folder);
// The process-wide entry-point table and the component whose operation runs.
TRarEntryPoints& entryPoints();
TRAR* currentComponent();
}  // namespace rarlib

class TRAR {
 public:
  // Codes of the component's own failures, beside the library's.
  static constexpr int ErrLibraryMissing = 50;
  static constexpr int ErrBusy = 51;  // another RAR operation is running
  // Longest password the library takes, in characters.
  static constexpr int MaxPasswordLength = 127;
  // Size of the comment buffer of one operation.
  static constexpr int CommentBufferSize = 65536;

  // Loads libunrar.so from libraryFolder when it holds one, else from the
  // program's folder, else through the system's library search.
  explicit TRAR(const QString& libraryFolder = QString());
  ~TRAR();
  TRAR(const TRAR&) = delete;
  TRAR& operator=(const TRAR&) = delete;

  // --- properties
  QString ArchiveName;
  TRarNameList& FilesToExtract() { return filesToExtract_; }
  const TRarNameList& FilesToExtract() const { return filesToExtract_; }
  void setFilesToExtract(const QStringList& names) { filesToExtract_.Assign(names); }
  TRarNameList& FilesToTest() { return filesToTest_; }
  const TRarNameList& FilesToTest() const { return filesToTest_; }
  void setFilesToTest(const QStringList& names) { filesToTest_.Assign(names); }
  QString TargetDir;
  // Set by the owner while an operation runs, to end it. Cleared when an
  // operation starts and when one honours it.
  bool Stop = false;
  bool LoadedDLL() const { return loaded_; }
  // The file the library was loaded from; empty when it was not found.
  const QString& LibraryPath() const { return libraryPath_; }

  // --- events; one that is not assigned is not raised
  using THeader = RARHeaderDataEx;
  std::function<int(TRAR* sender, const unsigned char* addr, int blockSize, int64_t position)> OnProcessData;
  std::function<int(TRAR* sender, const QString& arcName, int mode)> OnVolumeChange;
  std::function<void(TRAR* sender, int error)> OnError;
  std::function<void(TRAR* sender, const TComment& comment)> OnComment;
  std::function<void(TRAR* sender, const THeader& listedFile)> OnListFile;
  std::function<void(TRAR* sender, const THeader& file)> OnExtracting;
  std::function<void(TRAR* sender, const THeader& file, bool result)> OnExtract;
  std::function<void(TRAR* sender, const THeader& file)> OnTesting;
  std::function<void(TRAR* sender, const THeader& file, bool result)> OnTested;
  // Raised before an encrypted file is processed, and while an archive whose
  // headers are encrypted is opened (then the record holds only ArcName).
  std::function<void(TRAR* sender, const THeader& file, QString& password)> OnReqPassword;

  // --- operations
  void List();
  bool Extract();
  bool Test();
  static QString ErrorText(int code);

  // True while one of this process's TRAR operations runs.
  static bool Busy();

 private:
  enum class Op { List, Extract, Test };
  bool run(Op op);
  void raiseError(int code);

  // Library callbacks; they find the running component through the
  // process-wide current-component reference.
  static int PASCAL changeVolProc(char* arcName, int mode);
  static int PASCAL processDataProc(unsigned char* addr, int size);
  static int CALLBACK libraryCallback(UINT msg, LPARAM userData, LPARAM p1, LPARAM p2);
  int askPassword(QString& answer);

  TRarNameList filesToExtract_, filesToTest_;
  void* module_ = nullptr;
  bool loaded_ = false;
  QString libraryPath_;
  TRarEntryPoints entry_;  // this component's own copy of the table
  int64_t bytesDone_ = 0;  // unpacked so far for the file being extracted
  // Password state of the running operation.
  bool inProcessFile_ = false;
  bool emptyWideAnswer_ = false;
  QString headerPassword_;  // given while an archive with encrypted headers opened
};
