#pragma once
// The engine's message catalogue: every numbered message the ZIP engine
// reports, with the fallback text for a number the catalogue lacks.
#include <QString>

namespace zipmsg {

enum : int {
  FatalZipLib = 10101,
  NoZipFile = 10102,
  OutOfMemory = 10103,
  PasswordsDiffer = 10104,
  Copying = 10105,
  NoAddPassword = 10150,
  NoExtractPassword = 10151,
  PasswordOk = 10152,
  PasswordCancel = 10153,
  PasswordCaption = 10154,
  PasswordPrompt = 10155,
  PasswordConfirmPrompt = 10156,
  PasswordTooLong = 10157,
  ListSeekError = 10201,
  ListUnknownError = 10202,
  StructureWarning = 10203,
  GarbageWarning = 10204,
  CountMismatch = 10205,
  SeveralEndRecords = 10206,
  NoFilesToZip = 10301,
  UnattendedNoPassword = 10302,
  SpanFreshenUpdate = 10303,
  EmptySfxFailed = 10304,
  NoFilesToDelete = 10401,
  FatalUnzipLib = 10501,
  UnattendedExtract = 10502,
  ExtractFolderMissing = 10504,
  ZipLibLoaded = 10601,
  ZipExecMissing = 10602,
  ZipVersionMissing = 10603,
  ZipLibMissing = 10604,
  UnzipLibLoaded = 10701,
  UnzipExecMissing = 10702,
  UnzipVersionMissing = 10703,
  UnzipLibMissing = 10704,
  SfxTextsTooLong = 10801,
  SfxStubMissing = 10802,
  SfxNotZip = 10803,
  SfxNoExe = 10901,
  SfxNotExe = 10902,
  SfxUnknownType = 10903,
  InputMissing = 11001,
  CannotOpen = 11002,
  InvalidDrive = 11003,
  DriveUndefined = 11004,
  LabelNotSet = 11005,
  NoMemoryForBox = 11006,
  UserCanceled = 11007,
  InputSeekError = 11008,
  CreateOutputFailed = 11009,
  WriteError = 11010,
  EndRecordReadError = 11011,
  LocalHeaderReadError = 11012,
  CentralHeaderReadError = 11013,
  LocalSigWrong = 11014,
  CentralSigWrong = 11015,
  LocalNameReadError = 11016,
  CentralNameReadError = 11017,
  LocalExtraReadError = 11018,
  CentralExtraReadError = 11019,
  DescriptorError = 11020,
  ZippedDataReadError = 11021,
  FileCommentReadError = 11022,
  ArchiveCommentReadError = 11023,
  SpanUnknownError = 11024,
  UnattendedSpanning = 11025,
  LocalHeaderNotFound = 11026,
  TempFileFailed = 11027,
  LocalHeaderWriteError = 11028,
  CentralHeaderWriteError = 11029,
  EndRecordWriteError = 11030,
  SpanMarkerReadError = 11031,
  DiskTooFull = 11032,
  InsertLastDisk = 11033,
  InsertVolumeOf = 11034,
  InDrive = 11035,
  NotZipArchive = 11036,
  FirstDiskOfSet = 11037,
  NthDiskOfSet = 11038,
  OverwriteFile = 11039,
  PreviousDisk = 11040,
  SfxCannotSpan = 11041,
  CehNameCopyError = 11042,
  EocSkipError = 11043,
  CommentCopyError = 11044,
  FirstFileOfSet = 11045,
  InsertVolume = 11046,
  CentralDirectory = 11047,
  SpanOntoSourceDisk = 11060,
  JoinOntoOwnVolume = 11061,
  RemovableServiceMissing = 11062,
};

// The prompt that asks for the last disk when a set is read from its start.
inline const char* const LastDiskInSetText = "Please insert last disk in set";

// True when the catalogue holds a text for the number.
bool has(int id);
// The catalogue text, or the fallback naming the missing number.
QString text(int id);
// The catalogue text with its one argument formatted in (%s, %d, %.Nd);
// a missing number gives the fallback text unformatted.
QString format(int id, const QString& arg);
QString format(int id, long long arg);
QString format(int id, long long arg1, long long arg2);

}  // namespace zipmsg
