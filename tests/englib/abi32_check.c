/* Compiled with -m32 -fsyntax-only by ctest: the records must have the
   historic 32-bit layout byte for byte. */
#include "EngineLib.h"

/* Fails compilation, with "type.field" as the message, when a field has moved from its pinned
   offset. */
#define AT(type, field, off) _Static_assert(offsetof(type, field) == (off), #type "." #field)

/* The offsets below assume 4-byte pointers, so the check stops here on any other build. */
_Static_assert(sizeof(void*) == 4, "compile this check with -m32");

AT(ZipExecParams, Caller, 4);
AT(ZipExecParams, Version, 8);
AT(ZipExecParams, Callback, 12);
AT(ZipExecParams, Password, 20);
AT(ZipExecParams, StoreSuffixes, 24);
AT(ZipExecParams, Encrypt, 28);
AT(ZipExecParams, IncludeHidden, 32);
AT(ZipExecParams, NoDirEntries, 44);
AT(ZipExecParams, Verbose, 52);
AT(ZipExecParams, Reserved56, 56);
AT(ZipExecParams, Level, 60);
AT(ZipExecParams, DropDirNames, 72);
AT(ZipExecParams, Recurse, 76);
AT(ZipExecParams, AddOperation, 80);
AT(ZipExecParams, ForceDOS, 84);
AT(ZipExecParams, Move, 88);
AT(ZipExecParams, DeleteEntries, 92);
AT(ZipExecParams, Update, 96);
AT(ZipExecParams, Freshen, 100);
AT(ZipExecParams, ArchiveTime, 108);
AT(ZipExecParams, SpecCount, 120);
AT(ZipExecParams, ArchiveName, 124);
AT(ZipExecParams, TempDir, 128);
AT(ZipExecParams, Comment, 132);
AT(ZipExecParams, ArchiveOnly, 136);
AT(ZipExecParams, ResetArchive, 138);
AT(ZipExecParams, Specs, 140);
AT(ZipExecParams, ExclCount, 148);
AT(ZipExecParams, ExclSpecs, 152);
AT(ZipExecParams, RecordEnd, 212);
/* RecordEnd at 212 and a size of 216 leave four bytes from RecordEnd to the end of the record. */
_Static_assert(sizeof(ZipExecParams) == 216, "ZipExecParams size");
_Static_assert(sizeof(ZipFileSpec) == 104, "ZipFileSpec size");

/* In the legacy form RecordEnd comes before Specs, and Specs at 132 leaves 16388 bytes up to the
   size of 16520. */
AT(ZipExecParamsLegacy, ArchiveName, 124);
AT(ZipExecParamsLegacy, RecordEnd, 128);
AT(ZipExecParamsLegacy, Specs, 132);
_Static_assert(sizeof(ZipExecParamsLegacy) == 16520, "ZipExecParamsLegacy size");

AT(UnzipExecParams, Callback, 12);
AT(UnzipExecParams, Password, 24);
AT(UnzipExecParams, Test, 28);
AT(UnzipExecParams, Reserved40, 40);
AT(UnzipExecParams, Verbose, 44);
AT(UnzipExecParams, Update, 48);
AT(UnzipExecParams, Freshen, 52);
AT(UnzipExecParams, DirNames, 56);
AT(UnzipExecParams, Overwrite, 60);
AT(UnzipExecParams, SpecCount, 64);
AT(UnzipExecParams, ArchiveName, 68);
AT(UnzipExecParams, Specs, 72);
AT(UnzipExecParams, PasswordReqCount, 104);
AT(UnzipExecParams, RecordEnd, 144);
_Static_assert(sizeof(UnzipExecParams) == 148, "UnzipExecParams size");
_Static_assert(sizeof(UnzipFileSpec) == 72, "UnzipFileSpec size");

/* The same arrangement for unzip: Specs at 76 leaves 16388 bytes up to the size of 16464. */
AT(UnzipExecParamsLegacy, ArchiveName, 68);
AT(UnzipExecParamsLegacy, RecordEnd, 72);
AT(UnzipExecParamsLegacy, Specs, 76);
_Static_assert(sizeof(UnzipExecParamsLegacy) == 16464, "UnzipExecParamsLegacy size");

AT(EngineCallbackInfo, Caller, 4);
AT(EngineCallbackInfo, ActionCode, 16);
AT(EngineCallbackInfo, ErrorCode, 20);
AT(EngineCallbackInfo, Size, 24);
AT(EngineCallbackInfo, Text, 28);
/* Text runs from offset 28 to the end of the 540-byte record, 512 bytes. */
_Static_assert(sizeof(EngineCallbackInfo) == 540, "EngineCallbackInfo size");
