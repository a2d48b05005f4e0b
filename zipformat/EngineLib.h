/*
 * EngineLib.h - the C interface between TZipEngine and the engine libraries
 * libzipeng.so (add, delete) and libunzeng.so (extract, test).
 *
 * Plain C, usable from C and C++.  Every record is filled with zeros by the
 * caller before the fields are set.  Flags are 32-bit: -1 (or any non-zero
 * value) for true, 0 for false.  Counts are 32-bit.  Addresses are
 * pointer-sized, so a 32-bit build has exactly the historic byte offsets
 * (written next to each field); tests/englib checks them with -m32.
 *
 * Texts (archive name, file specifications, passwords, messages) are
 * zero-terminated UTF-8.  Relative paths (file specifications for adding,
 * extracted member names) are taken relative to the current folder of the
 * process: the component makes ExtrBaseDir current before it extracts.
 *
 * The libraries call the callback only on the thread that called
 * ZipEngExec / UnzEngExec.  Any callback returning -1 cancels the
 * operation: adding and deleting then leave the archive untouched.
 */
#ifndef TOVRIK_ENGINE_ENGINELIB_H
#define TOVRIK_ENGINE_ENGINELIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ENGINE_CALL __stdcall
#define ENGINE_EXPORT __declspec(dllexport)
#else
#define ENGINE_CALL
#define ENGINE_EXPORT __attribute__((visibility("default")))
#endif

/* Version the libraries of this tree report, and the thresholds at which
   the record layouts changed. */
#define ENGINE_LIB_VERSION 160
#define ENGINE_ZIP_RECORD_MIN_VERSION 151   /* below: ZipExecParamsLegacy */
#define ENGINE_UNZIP_RECORD_MIN_VERSION 152 /* below: UnzipExecParamsLegacy */
#define ENGINE_V160_FIELDS_VERSION 160      /* comment, exclusions, archive flags, PasswordReqCount */

#define ENGINE_TEXT_SIZE 512   /* EngineCallbackInfo.Text */
#define ENGINE_PASSWORD_MAX 80 /* characters of a password */
#define ENGINE_LEGACY_SPEC_SLOTS 4097
#define ENGINE_RECORD_END_MARK 7 /* value of the last field of every record */

/* Callback action codes (EngineCallbackInfo.ActionCode). */
enum EngineAction {
  ENGINE_ACT_NONE = 0,       /* nothing to report */
  ENGINE_ACT_FILE_BEGIN = 1, /* Text = member name, Size = its uncompressed size */
  ENGINE_ACT_PROGRESS = 2,   /* Size = bytes of the block just done */
  ENGINE_ACT_BATCH_END = 3,  /* the operation's batch is finished */
  ENGINE_ACT_MESSAGE = 4,    /* Text = message, ErrorCode = 0 or an ENGINE_ERR_* code */
  ENGINE_ACT_FILE_COUNT = 5, /* Size = number of files the batch will process */
  ENGINE_ACT_BYTE_TOTAL = 6, /* Size = number of bytes the batch will process */
  ENGINE_ACT_NEW_NAME = 7,   /* not sent by these libraries */
  ENGINE_ACT_PASSWORD = 8,   /* see below */
  ENGINE_ACT_CRC_ERROR = 9,  /* see below */
  ENGINE_ACT_OVERWRITE = 10, /* see below */
  ENGINE_ACT_SKIPPED = 11    /* Text = member name, Size = ENGINE_SKIP_*, ErrorCode = ENGINE_ERR_* */
};
/*
 * ENGINE_ACT_PASSWORD: Text = member or archive name, ErrorCode bit 0 = 1 when
 *   the password is for adding, 0 for extracting; Size = how many more times
 *   the library may ask.  On return ErrorCode 1 means Text holds the password
 *   (at most 80 characters); ErrorCode 0 means none was given, and the
 *   library stops asking for the rest of the operation.  Size on return is
 *   the new number of remaining requests (at most 15).
 * ENGINE_ACT_CRC_ERROR: Text = member name, ErrorCode = CRC found, Size = CRC
 *   expected (both unsigned 32-bit values).  On return ErrorCode 1 keeps the
 *   extracted file; 0 (do not extract) or 2 (no handler) discards it.
 * ENGINE_ACT_OVERWRITE: Text = file name, ErrorCode bit 0 = the existing file
 *   is older than the member; Size = the library's default answer (1 with
 *   update or freshen, else 0).  On return Size 1 overwrites, 0 skips.
 * Sizes are unsigned 32-bit values carried in a 32-bit field; totals of 4 GiB
 *   and more are reported as 0xFFFFFFFF.
 */

/* ErrorCode of ENGINE_ACT_MESSAGE and ENGINE_ACT_SKIPPED. */
enum EngineError {
  ENGINE_ERR_OK = 0,
  ENGINE_ERR_WARNING = 1,   /* something was left out; the operation went on */
  ENGINE_ERR_FORMAT = 2,    /* the archive is damaged or not a ZIP archive */
  ENGINE_ERR_PARAM = 3,     /* bad parameter record */
  ENGINE_ERR_MEMORY = 4,    /* out of memory */
  ENGINE_ERR_OPEN = 5,      /* a file could not be opened */
  ENGINE_ERR_READ = 6,      /* a file could not be read */
  ENGINE_ERR_WRITE = 7,     /* writing failed (also a full disk) */
  ENGINE_ERR_CANCEL = 8,    /* the callback asked to stop */
  ENGINE_ERR_NOTHING = 9,   /* nothing to do: no file matched */
  ENGINE_ERR_PASSWORD = 10, /* no password, or a wrong one */
  ENGINE_ERR_CRC = 11,      /* CRC mismatch */
  ENGINE_ERR_METHOD = 12,   /* compression method not supported */
  ENGINE_ERR_TOO_BIG = 13,  /* a file of 4 GiB or more, or an archive that would pass 4 GiB */
  ENGINE_ERR_UNSAFE = 14    /* a member that would be written outside the extraction folder */
};

/* Size of ENGINE_ACT_SKIPPED (the component's UnZipSkipTypes). */
enum EngineSkipType {
  ENGINE_SKIP_EXISTS = 1,       /* the file exists and was not overwritten */
  ENGINE_SKIP_NOT_NEWER = 2,    /* update/freshen: the existing file is not older */
  ENGINE_SKIP_NOT_EXISTING = 3, /* freshen: there is no file to freshen */
  ENGINE_SKIP_UNSAFE_NAME = 4,  /* absolute name, "..", drive prefix or backslash trick */
  ENGINE_SKIP_THROUGH_LINK = 5, /* the path passes through a symbolic link */
  ENGINE_SKIP_UNSAFE_LINK = 6,  /* a symbolic-link member pointing outside the folder */
  ENGINE_SKIP_PASSWORD = 7,     /* encrypted and no correct password */
  ENGINE_SKIP_METHOD = 8,       /* compression method not supported */
  ENGINE_SKIP_CRC = 9,          /* CRC error: the data was discarded */
  ENGINE_SKIP_DAMAGED = 10,     /* bad header, offset or size, truncated data */
  ENGINE_SKIP_WRITE = 11        /* the file or its folder could not be created or written */
};

/* The record whose address the libraries pass to the callback. */
typedef struct EngineCallbackInfo {
  uintptr_t Handle;            /*  0: the window handle of the parameter record */
  void* Caller;                /*  4: the component, as in the parameter record */
  int32_t LibVersion;          /*  8: the library's version */
  int32_t IsZipLib;            /* 12: 1 from libzipeng, 0 from libunzeng */
  int32_t ActionCode;          /* 16: EngineAction; 8 after a name change */
  int32_t ErrorCode;           /* 20: error code or flag, in and out */
  int32_t Size;                /* 24: size, count or second value, in and out */
  char Text[ENGINE_TEXT_SIZE]; /* 28: name, message or password */
} EngineCallbackInfo;

/* Returns -1 to cancel the operation, 0 to go on. */
typedef int32_t(ENGINE_CALL* EngineCallback)(EngineCallbackInfo* info);

/* One file specification of ZipExecParams.Specs (104 bytes). */
typedef struct ZipFileSpec {
  const char* Spec;
  uint8_t Reserved[104 - sizeof(void*)];
} ZipFileSpec;

/* One file specification of UnzipExecParams.Specs (72 bytes). */
typedef struct UnzipFileSpec {
  const char* Spec;
  uint8_t Reserved[72 - sizeof(void*)];
} UnzipFileSpec;

/*
 * Adding (AddOperation != 0, DeleteEntries == 0): FileSpecs name files,
 * folders or patterns with * and ? in their last part, relative to the
 * current folder.  A named folder adds the files in it (with Recurse, the
 * whole tree); a pattern matches in its folder (with Recurse, also in every
 * folder below).  Dot files and folders met while scanning are left out
 * unless IncludeHidden; a file named exactly is always taken.  ExclSpecs
 * are matched against the stored name ("*" crosses "/") and, when they hold
 * no "/", against the file's own name.
 * Deleting (DeleteEntries != 0): FileSpecs are member names or patterns,
 * "*" crossing "/".
 */
typedef struct ZipExecParams {
  uintptr_t Handle;          /*   0: window handle, 0 when unattended */
  void* Caller;              /*   4: handed back in every callback */
  int32_t Version;           /*   8: interface version of the caller (160) */
  EngineCallback Callback;   /*  12 */
  int32_t Trace;             /*  16 */
  char* Password;            /*  20: 81-byte buffer, zero-terminated */
  const char* StoreSuffixes; /*  24: ".gif:.png:..." stored uncompressed, or NULL */
  int32_t Encrypt;           /*  28 */
  int32_t IncludeHidden;     /*  32: dot files and folders */
  int32_t Reserved36;        /*  36 */
  int32_t Reserved40;        /*  40 */
  int32_t NoDirEntries;      /*  44: no entries for folders */
  int32_t Reserved48;        /*  48 */
  int32_t Verbose;           /*  52 */
  int32_t Reserved56;        /*  56: the caller writes -1 */
  int32_t Level;             /*  60: 0 (store) to 9 */
  int32_t Reserved64;        /*  64 */
  int32_t Reserved68;        /*  68 */
  int32_t DropDirNames;      /*  72: store file names without folders */
  int16_t Recurse;           /*  76 */
  int16_t Reserved78;        /*  78 */
  int32_t AddOperation;      /*  80: -1 for add, 0 for delete */
  int32_t ForceDOS;          /*  84: 8.3 upper-case names */
  int32_t Move;              /*  88: delete the sources after success */
  int32_t DeleteEntries;     /*  92: -1 for delete */
  int32_t Update;            /*  96: new files and newer ones */
  int32_t Freshen;           /* 100: newer files already in the archive */
  int32_t Reserved104;       /* 104 */
  int32_t ArchiveTime;       /* 108: archive file time := newest member */
  int32_t Reserved112[2];    /* 112 */
  int32_t SpecCount;         /* 120 */
  const char* ArchiveName;   /* 124 */
  const char* TempDir;       /* 128: folder for the new archive, or NULL */
  const char* Comment;       /* 132: new archive comment, or NULL to keep it */
  int16_t ArchiveOnly;       /* 136: accepted, no effect on this platform */
  int16_t ResetArchive;      /* 138: accepted, no effect on this platform */
  ZipFileSpec* Specs;        /* 140: SpecCount entries */
  int32_t Reserved144;       /* 144 */
  int32_t ExclCount;         /* 148 */
  const char** ExclSpecs;    /* 152: ExclCount addresses */
  const char* NameCodePage;  /* 156: iconv name of the code page of names without the
                                   UTF-8 flag, or NULL for the IBM437 rule */
  uint8_t Reserved160[44];   /* 160 */
  int32_t AesVendorVersion;  /* 204: with AesStrength, 1 for AE-1 (the CRC kept),
                                    0 or 2 for AE-2 (CRC 0) */
  int32_t AesStrength;       /* 208: with Encrypt, 1..3 for WinZip AES with 128, 192
                                    or 256-bit keys; 0 for PKWARE encryption */
  int32_t RecordEnd;         /* 212: 7 */
} ZipExecParams;

/* Record for a zip library older than 151 (16520 bytes on 32-bit). */
typedef struct ZipExecParamsLegacy {
  uintptr_t Handle;                            /*   0 */
  void* Caller;                                /*   4 */
  int32_t Version;                             /*   8 */
  EngineCallback Callback;                     /*  12 */
  int32_t Trace;                               /*  16 */
  char* Password;                              /*  20 */
  const char* StoreSuffixes;                   /*  24 */
  int32_t Encrypt;                             /*  28 */
  int32_t IncludeHidden;                       /*  32 */
  int32_t Reserved36;                          /*  36 */
  int32_t Reserved40;                          /*  40 */
  int32_t NoDirEntries;                        /*  44 */
  int32_t Reserved48;                          /*  48 */
  int32_t Verbose;                             /*  52 */
  int32_t Reserved56;                          /*  56 */
  int32_t Level;                               /*  60 */
  int32_t Reserved64;                          /*  64 */
  int32_t Reserved68;                          /*  68 */
  int32_t DropDirNames;                        /*  72 */
  int16_t Recurse;                             /*  76 */
  int16_t Reserved78;                          /*  78 */
  int32_t AddOperation;                        /*  80 */
  int32_t ForceDOS;                            /*  84 */
  int32_t Move;                                /*  88 */
  int32_t DeleteEntries;                       /*  92 */
  int32_t Update;                              /*  96 */
  int32_t Freshen;                             /* 100 */
  int32_t Reserved104;                         /* 104 */
  int32_t ArchiveTime;                         /* 108 */
  int32_t Reserved112[2];                      /* 112 */
  int32_t SpecCount;                           /* 120 */
  const char* ArchiveName;                     /* 124 */
  int32_t RecordEnd;                           /* 128: 7 */
  const char* Specs[ENGINE_LEGACY_SPEC_SLOTS]; /* 132 */
} ZipExecParamsLegacy;

typedef struct UnzipExecParams {
  uintptr_t Handle;         /*   0: window handle, 0 when unattended */
  void* Caller;             /*   4 */
  int32_t Version;          /*   8: 160 */
  EngineCallback Callback;  /*  12 */
  int32_t Trace;            /*  16 */
  int32_t Reserved20;       /*  20 */
  const char* Password;     /*  24: zero-terminated, may be empty */
  int32_t Test;             /*  28: test, write nothing */
  int32_t Reserved32;       /*  32 */
  int32_t Reserved36;       /*  36 */
  int32_t Reserved40;       /*  40: the caller writes -1 */
  int32_t Verbose;          /*  44 */
  int32_t Update;           /*  48: new files and newer ones */
  int32_t Freshen;          /*  52: only newer versions of existing files */
  int32_t DirNames;         /*  56: recreate stored folders */
  int32_t Overwrite;        /*  60: overwrite existing files without asking */
  int32_t SpecCount;        /*  64: 0 means every member */
  const char* ArchiveName;  /*  68 */
  UnzipFileSpec* Specs;     /*  72: SpecCount entries */
  uint8_t Reserved76[28];   /*  76 */
  int32_t PasswordReqCount; /* 104: password requests per member, at most 15 */
  const char* NameCodePage; /* 108: iconv name of the code page of names without the
                                   UTF-8 flag, or NULL for the IBM437 rule */
  uint8_t Reserved112[32];  /* 112 */
  int32_t RecordEnd;        /* 144: 7 */
} UnzipExecParams;

/* Record for an extract library older than 152 (16464 bytes on 32-bit). */
typedef struct UnzipExecParamsLegacy {
  uintptr_t Handle;                            /*   0 */
  void* Caller;                                /*   4 */
  int32_t Version;                             /*   8 */
  EngineCallback Callback;                     /*  12 */
  int32_t Trace;                               /*  16 */
  int32_t Reserved20;                          /*  20 */
  const char* Password;                        /*  24 */
  int32_t Test;                                /*  28 */
  int32_t Reserved32;                          /*  32 */
  int32_t Reserved36;                          /*  36 */
  int32_t Reserved40;                          /*  40 */
  int32_t Verbose;                             /*  44 */
  int32_t Update;                              /*  48 */
  int32_t Freshen;                             /*  52 */
  int32_t DirNames;                            /*  56 */
  int32_t Overwrite;                           /*  60 */
  int32_t SpecCount;                           /*  64: as in UnzipExecParams */
  const char* ArchiveName;                     /*  68 */
  int32_t RecordEnd;                           /*  72: 7 */
  const char* Specs[ENGINE_LEGACY_SPEC_SLOTS]; /* 76 */
} UnzipExecParamsLegacy;

/* Export names, for dlsym. */
#define ENGINE_ZIP_EXEC_NAME "ZipEngExec"
#define ENGINE_ZIP_VERSION_NAME "GetZipEngVersion"
#define ENGINE_UNZIP_EXEC_NAME "UnzEngExec"
#define ENGINE_UNZIP_VERSION_NAME "GetUnzEngVersion"

typedef int32_t(ENGINE_CALL* ZipEngExecFn)(ZipExecParams* params);
typedef int32_t(ENGINE_CALL* GetZipEngVersionFn)(void);
typedef int32_t(ENGINE_CALL* UnzEngExecFn)(UnzipExecParams* params);
typedef int32_t(ENGINE_CALL* GetUnzEngVersionFn)(void);

/* Returns the number of files added (add) or members deleted (delete). */
ENGINE_EXPORT int32_t ENGINE_CALL ZipEngExec(ZipExecParams* params);
ENGINE_EXPORT int32_t ENGINE_CALL GetZipEngVersion(void);
/* Returns the number of members extracted, or tested OK. */
ENGINE_EXPORT int32_t ENGINE_CALL UnzEngExec(UnzipExecParams* params);
ENGINE_EXPORT int32_t ENGINE_CALL GetUnzEngVersion(void);

#ifdef __cplusplus
}
#endif

#endif
