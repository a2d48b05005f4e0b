/*
 * Builds the records the engine libraries read, choosing the layout by the version the library
 * reports. Below a minimum version it builds a legacy record with a fixed number of spec slots;
 * otherwise it builds the modern one with a spec array, with more fields filled from
 * ENGINE_V160_FIELDS_VERSION on. Every text a record points to is copied into a QByteArray the
 * record owns, so its pointers stay valid while the record lives. params() gives the address for
 * the exec call, and flags are written as -1 for true and 0 for false.
 */
#include "ExecParams.h"

#include <algorithm>
#include <cstring>

namespace enginelib {
namespace {

constexpr int32_t True = -1;
constexpr int32_t flag(bool b) { return b ? True : 0; }

// Printable filler given to an older extract library instead of an empty
// password when nobody could answer its question.
QByteArray placeholderPassword() { return QByteArray(ENGINE_PASSWORD_MAX, '#'); }

}  // namespace

QByteArray passwordBytes(const QString& password) {
  QByteArray bytes = password.toUtf8();
  if (bytes.size() <= ENGINE_PASSWORD_MAX) return bytes;
  // Over the limit, the cut backs up over continuation bytes (10xxxxxx). With a limit of 80 and a
  // two-byte character in bytes 79 and 80, bytes[80] is a continuation byte, so 79 bytes are kept.
  qsizetype n = ENGINE_PASSWORD_MAX;
  while (n > 0 && (uchar(bytes[n]) & 0xC0) == 0x80) --n;  // start of the cut character
  return bytes.left(n);
}

QByteArray storeSuffixText(AddStoreSuffixSet set) {
  static const char* const kSuffixes[] = {"gif", "png", "z",   "zip", "zoo", "arc",
                                          "lzh", "arj", "taz", "tgz", "lha", "exe"};
  QByteArray text;
  // Members are written in enumeration order, each as ".ext:", and the final colon is then
  // dropped; two members give ".gif:.png" and an empty set gives an empty text.
  for (int i = assGIF; i <= assEXE; ++i) {
    if (!set.contains(AddStoreSuffixEnum(i))) continue;
    text += '.';
    text += kSuffixes[i];
    text += ':';
  }
  text.chop(text.endsWith(':') ? 1 : 0);
  return text;
}

// ---------------- zip records ----------------

const char* ZipRecord::keep(const QByteArray& text) {
  // Each copy sits behind its own pointer, so growing the vector never moves the bytes that an
  // earlier returned pointer refers to.
  texts_.push_back(std::make_unique<QByteArray>(text));
  return texts_.back()->constData();
}

template <typename R>
void ZipRecord::fillCommon(R& r, const ZipRecordInput& in) {
  const AddOpts& o = in.options;
  r.Handle = in.handle;
  r.Caller = in.caller;
  r.Version = ENGINE_LIB_VERSION;
  r.Callback = in.callback;
  r.Trace = flag(in.trace);
  // This points into password_, a zero-filled buffer one byte longer than the limit, so the
  // password always stays terminated.
  r.Password = password_.data();
  const QByteArray suffixes = storeSuffixText(in.storeSuffixes);
  // An empty suffix set is passed as a null pointer, not as an empty text.
  r.StoreSuffixes = suffixes.isEmpty() ? nullptr : keep(suffixes);
  r.Encrypt = flag(o.contains(AddEncrypt));
  r.IncludeHidden = flag(o.contains(AddHiddenFiles));
  // NoDirEntries and DropDirNames are the inverses of their options.
  r.NoDirEntries = flag(!o.contains(AddSeparateDirs));
  r.Verbose = flag(in.verbose || in.trace);
  r.Reserved56 = True;
  r.Level = in.level;
  r.DropDirNames = flag(!o.contains(AddDirNames));
  r.Recurse = int16_t(flag(o.contains(AddRecurseDirs)));
  r.AddOperation = True;
  r.ForceDOS = flag(o.contains(AddForceDOS));
  r.Move = flag(o.contains(AddMove));
  r.DeleteEntries = 0;
  r.Update = flag(o.contains(AddUpdate));
  // Update wins over Freshen when both are asked for.
  r.Freshen = flag(o.contains(AddFreshen) && !o.contains(AddUpdate));
  r.ArchiveTime = flag(o.contains(AddZipTime));
  r.ArchiveName = keep(in.archive.toUtf8());
  // Deleting overrides the add flags set above, so this block must stay after them.
  if (in.deleting) {
    r.DeleteEntries = True;
    r.AddOperation = 0;
    r.DropDirNames = 0;
    r.Move = 0;
    r.Freshen = 0;
    r.Update = 0;
    r.Recurse = 0;
    r.Encrypt = 0;
  }
}

ZipRecord::ZipRecord(const ZipRecordInput& in, int libVersion) {
  const QByteArray pw = passwordBytes(in.password);
  std::memcpy(password_.data(), pw.constData(), size_t(pw.size()));

  if (libVersion < ENGINE_ZIP_RECORD_MIN_VERSION) {
    legacy_ = std::make_unique<ZipExecParamsLegacy>();
    fillCommon(*legacy_, in);
    // The legacy record has ENGINE_LEGACY_SPEC_SLOTS slots and specs beyond them are dropped; it
    // also carries no temp folder, code page, comment or exclusions.
    const int n = std::min<int>(int(in.specs.size()), ENGINE_LEGACY_SPEC_SLOTS);
    legacy_->SpecCount = n;
    for (int i = 0; i < n; ++i) legacy_->Specs[i] = keep(in.specs[i].toUtf8());
    legacy_->RecordEnd = ENGINE_RECORD_END_MARK;
    return;
  }

  modern_ = std::make_unique<ZipExecParams>();
  ZipExecParams& r = *modern_;
  fillCommon(r, in);
  r.SpecCount = int32_t(in.specs.size());
  specs_.resize(size_t(in.specs.size()));
  for (qsizetype i = 0; i < in.specs.size(); ++i) specs_[size_t(i)].Spec = keep(in.specs[i].toUtf8());
  // Having no specs, or no exclusions below, is passed as a null pointer.
  r.Specs = specs_.empty() ? nullptr : specs_.data();
  r.TempDir = in.tempDir.isEmpty() ? nullptr : keep(in.tempDir.toUtf8());
  r.NameCodePage = in.nameCodePage.isEmpty() ? nullptr : keep(in.nameCodePage.toUtf8());
  if (libVersion >= ENGINE_V160_FIELDS_VERSION) {
    r.Comment = in.comment.isEmpty() ? nullptr : keep(in.comment.toUtf8());
    r.ArchiveOnly = in.options.contains(AddArchiveOnly) ? 1 : 0;
    r.ResetArchive = in.options.contains(AddResetArchive) ? 1 : 0;
    r.ExclCount = int32_t(in.exclusions.size());
    for (const QString& e : in.exclusions) exclusions_.push_back(keep(e.toUtf8()));
    r.ExclSpecs = exclusions_.empty() ? nullptr : exclusions_.data();
    // WinZip AES with the key length asked for (256 bits unless 128 or 192);
    // PKWARE encryption without it.
    if (r.Encrypt && in.options.contains(AddEncryptAes)) {
      // A key size of 128 gives 1, 192 gives 2 and any other size gives 3; a vendor version other
      // than 1 is written as 2. Without AddEncrypt neither field is set.
      r.AesStrength = in.aesKeyBits == 128 ? 1 : in.aesKeyBits == 192 ? 2 : 3;
      r.AesVendorVersion = in.aesVendorVersion == 1 ? 1 : 2;
    }
  }
  r.RecordEnd = ENGINE_RECORD_END_MARK;
}

ZipExecParams* ZipRecord::params() {
  if (modern_) return modern_.get();
  // Only the address is reinterpreted; the legacy record's fields are not converted.
  return reinterpret_cast<ZipExecParams*>(legacy_.get());
}

// ---------------- unzip records ----------------

const char* UnzipRecord::keep(const QByteArray& text) {
  texts_.push_back(std::make_unique<QByteArray>(text));
  return texts_.back()->constData();
}

template <typename R>
void UnzipRecord::fillCommon(R& r, const UnzipRecordInput& in) {
  const ExtrOpts& o = in.options;
  r.Handle = in.handle;
  r.Caller = in.caller;
  r.Version = ENGINE_LIB_VERSION;
  r.Callback = in.callback;
  r.Trace = flag(in.trace);
  r.Test = flag(o.contains(ExtrTest));
  r.Reserved40 = True;
  r.Verbose = flag(in.verbose || in.trace);
  r.Update = flag(o.contains(ExtrUpdate));
  r.Freshen = flag(o.contains(ExtrFreshen) && !o.contains(ExtrUpdate));
  r.DirNames = flag(o.contains(ExtrDirNames));
  r.Overwrite = flag(o.contains(ExtrOverWrite));
  r.ArchiveName = keep(in.archive.toUtf8());
}

UnzipRecord::UnzipRecord(const UnzipRecordInput& in, int libVersion) {
  QByteArray pw = in.password.toUtf8();
  // The placeholder replaces only an empty password, only when asked for, and only for a library
  // older than ENGINE_V160_FIELDS_VERSION.
  if (pw.isEmpty() && in.placeholderWhenEmpty && libVersion < ENGINE_V160_FIELDS_VERSION) pw = placeholderPassword();

  if (libVersion < ENGINE_UNZIP_RECORD_MIN_VERSION) {
    legacy_ = std::make_unique<UnzipExecParamsLegacy>();
    fillCommon(*legacy_, in);
    legacy_->Password = keep(pw);
    const int n = std::min<int>(int(in.specs.size()), ENGINE_LEGACY_SPEC_SLOTS);
    legacy_->SpecCount = n;
    for (int i = 0; i < n; ++i) legacy_->Specs[i] = keep(in.specs[i].toUtf8());
    legacy_->RecordEnd = ENGINE_RECORD_END_MARK;
    return;
  }

  modern_ = std::make_unique<UnzipExecParams>();
  UnzipExecParams& r = *modern_;
  fillCommon(r, in);
  r.Password = keep(pw);
  r.SpecCount = int32_t(in.specs.size());
  specs_.resize(size_t(in.specs.size()));
  for (qsizetype i = 0; i < in.specs.size(); ++i) specs_[size_t(i)].Spec = keep(in.specs[i].toUtf8());
  r.Specs = specs_.empty() ? nullptr : specs_.data();
  // The request count exists only in records for that version and later.
  if (libVersion >= ENGINE_V160_FIELDS_VERSION) r.PasswordReqCount = int32_t(in.passwordReqCount);
  r.NameCodePage = in.nameCodePage.isEmpty() ? nullptr : keep(in.nameCodePage.toUtf8());
  r.RecordEnd = ENGINE_RECORD_END_MARK;
}

UnzipExecParams* UnzipRecord::params() {
  if (modern_) return modern_.get();
  return reinterpret_cast<UnzipExecParams*>(legacy_.get());
}

}  // namespace enginelib
