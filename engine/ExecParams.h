#pragma once
// The parameter records handed to the engine libraries, built for the
// version the library reports. A record owns every text and array it points
// to; they live exactly as long as the record.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "EngineLib.h"
#include "ZipEngine.h"

namespace enginelib {

// What the component puts into both kinds of record.
struct RecordInputCommon {
  uintptr_t handle = 0;  // 0 when unattended
  void* caller = nullptr;
  EngineCallback callback = nullptr;
  bool trace = false;
  bool verbose = false;
  QString password;
};

// What the component puts into a zip record.
struct ZipRecordInput : RecordInputCommon {
  AddOpts options;
  int level = 9;
  AddStoreSuffixSet storeSuffixes;
  QString archive;
  QString tempDir;       // empty: none
  QString nameCodePage;  // empty: the libraries' IBM437 rule
  QString comment;       // empty: none
  QStringList specs;
  QStringList exclusions;
  bool deleting = false;
  int aesKeyBits = 256;      // with AddEncryptAes: 128, 192 or 256
  int aesVendorVersion = 2;  // with AddEncryptAes: 1 (AE-1) or 2 (AE-2)
};

// What the component puts into an unzip record.
struct UnzipRecordInput : RecordInputCommon {
  // Unattended, adding with encryption and no password: an older library
  // gets a placeholder so that it does not ask.
  bool placeholderWhenEmpty = false;
  ExtrOpts options;
  unsigned passwordReqCount = 1;
  QString archive;
  QStringList specs;
  QString nameCodePage;  // empty: the libraries' IBM437 rule
};

// ".gif:.png:..." for the set, empty for an empty set.
QByteArray storeSuffixText(AddStoreSuffixSet set);

class ZipRecord {
 public:
  ZipRecord(const ZipRecordInput& in, int libVersion);
  // The address handed to ZipEngExec: the legacy record for a library older than 151.
  ZipExecParams* params();
  const ZipExecParams* modern() const { return modern_.get(); }
  const ZipExecParamsLegacy* legacy() const { return legacy_.get(); }

 private:
  const char* keep(const QByteArray& text);
  template <typename R>
  void fillCommon(R& r, const ZipRecordInput& in);

  std::unique_ptr<ZipExecParams> modern_;
  std::unique_ptr<ZipExecParamsLegacy> legacy_;
  std::array<char, ENGINE_PASSWORD_MAX + 1> password_{};
  std::vector<std::unique_ptr<QByteArray>> texts_;
  std::vector<ZipFileSpec> specs_;
  std::vector<const char*> exclusions_;
};

class UnzipRecord {
 public:
  UnzipRecord(const UnzipRecordInput& in, int libVersion);
  // The address handed to UnzEngExec: the legacy record for a library older than 152.
  UnzipExecParams* params();
  const UnzipExecParams* modern() const { return modern_.get(); }
  const UnzipExecParamsLegacy* legacy() const { return legacy_.get(); }

 private:
  const char* keep(const QByteArray& text);
  template <typename R>
  void fillCommon(R& r, const UnzipRecordInput& in);

  std::unique_ptr<UnzipExecParams> modern_;
  std::unique_ptr<UnzipExecParamsLegacy> legacy_;
  std::vector<std::unique_ptr<QByteArray>> texts_;
  std::vector<UnzipFileSpec> specs_;
};

// The password as the libraries take it: UTF-8, at most 80 bytes, never
// cutting a character in two.
QByteArray passwordBytes(const QString& password);

}  // namespace enginelib
