// Finding the end of central directory record: at the very end, behind the
// archive comment, or behind bytes that trail the archive.
#include <QStringDecoder>
#include <algorithm>
#include <vector>

#include "CodePage.h"
#include "ZipEng.h"
#include "ZipEngMsg.h"
#include "ZipInput.h"

namespace {

// The largest comment plus the record itself.
constexpr int64_t kEndSearchSize = int64_t(zipdir::MaxCommentLength + zipdir::EndRecordSize);
constexpr int64_t kBlock = 512;

// The archive comment up to its first zero byte. The record does not say how
// it is encoded: UTF-8 when the bytes are valid UTF-8, else the OEM code page.
QString commentText(const char* bytes, size_t length) {
  const QByteArray raw(bytes, qsizetype(std::find(bytes, bytes + length, '\0') - bytes));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(raw);
  return utf8.hasError() ? tovrik::oemToText(raw) : text;
}

bool allZero(const char* p, size_t n) {
  return std::all_of(p, p + n, [](char c) { return c == 0; });
}

}  // namespace

// Directories of more than 65,535 entries keep their real counts in a ZIP64
// end record, found through the locator right in front of the end record.
void TZipEngine::readZip64End(int64_t endRecordPos) {
  constexpr int64_t locatorSize = int64_t(zipdir::Zip64LocatorSize);
  constexpr int64_t recordSize = int64_t(zipdir::Zip64EndRecordSize);
  ZipInput& in = *inHandle_;
  unsigned char locator[zipdir::Zip64LocatorSize];
  if (endRecordPos < locatorSize + recordSize || !in.seek(endRecordPos - locatorSize) ||
      in.read(locator, sizeof locator) != sizeof locator || zipdir::get32(locator) != zipdir::Zip64LocatorSig)
    return;
  // The record sits directly before the locator; its stated offset is not
  // trusted, as bytes in front of the archive may not be counted in it.
  unsigned char record[zipdir::Zip64EndRecordSize];
  const int64_t recordPos = endRecordPos - locatorSize - recordSize;
  if (!in.seek(recordPos) || in.read(record, sizeof record) != sizeof record ||
      zipdir::get32(record) != zipdir::Zip64EndRecordSig)
    return;
  zip64End_ = zipdir::Zip64End::decode(record);
  zip64Bytes_ = locatorSize + recordSize;
}

bool TZipEngine::LocateEndRecord(zipdir::EndRecord& record, bool strict) {
  archiveComment_.clear();
  zip64End_.reset();
  zip64Bytes_ = 0;
  bool marker = false;
  int labelNumber = 0;

  if (!inHandle_->open(inFileName_)) {
    if (strict) throw EZipEngine(zipmsg::InputMissing, true);
    ShowZipMessage(zipmsg::CannotOpen);
    return false;
  }
  ZipInput& in = *inHandle_;

  const QString labelPrefix = QStringLiteral("PKBACK# ");
  if (volumeLabel_.startsWith(labelPrefix)) {
    bool ok = false;
    labelNumber = volumeLabel_.mid(8, 3).toInt(&ok);
    if (!ok) labelNumber = 0;
  }

  unsigned char head[8];
  if (in.read(head, 8) == 8 && zipdir::get32(head) == zipdir::SpanMarker &&
      zipdir::get32(head + 4) == zipdir::LocalHeaderSig) {
    marker = true;
    isSpanned_ = true;
  }

  const int64_t fileSize = in.size();
  physicalSize_ = fileSize;
  logicalSize_ = fileSize;
  if (fileSize < int64_t(zipdir::EndRecordSize)) {
    if (strict) throw EZipEngine(zipmsg::EndRecordReadError, true);
    return false;
  }

  unsigned char tail[zipdir::EndRecordSize];
  if (!in.seek(fileSize - int64_t(zipdir::EndRecordSize))) {
    if (strict) throw EZipEngine(zipmsg::InputSeekError, true);
    return false;
  }
  if (in.read(tail, sizeof tail) != sizeof tail) {
    if (strict) throw EZipEngine(zipmsg::EndRecordReadError, true);
    return false;
  }
  if (zipdir::get32(tail) == zipdir::EndRecordSig) {
    record = zipdir::EndRecord::decode(tail);
    readZip64End(fileSize - int64_t(zipdir::EndRecordSize));
    return true;
  }

  // Behind a comment or trailing bytes: scan the last 64 KiB backwards.
  const int64_t n = std::min(fileSize, kEndSearchSize);
  std::vector<char> buf(static_cast<size_t>(n));
  if (!in.seek(fileSize - n)) {
    if (strict) throw EZipEngine(zipmsg::InputSeekError, true);
    return false;
  }
  if (in.read(buf.data(), size_t(n)) != size_t(n)) {
    if (strict) throw EZipEngine(zipmsg::EndRecordReadError, true);
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(buf.data());
  for (int64_t i = n - int64_t(zipdir::EndRecordSize) - 1; i >= 0; --i) {
    if (bytes[i] != 'P' || bytes[i + 1] != 'K' || bytes[i + 2] != 5 || bytes[i + 3] != 6) continue;
    record = zipdir::EndRecord::decode(bytes + i);
    const int64_t c = i + int64_t(zipdir::EndRecordSize) + record.commentLength;
    if (c != n) {
      logicalSize_ += c - n;
      const bool zeroFill = physicalSize_ - logicalSize_ < kBlock && physicalSize_ % kBlock == 0 &&
                            (c > n || allZero(buf.data() + c, size_t(n - c)));
      if (!zeroFill) ShowZipMessage(zipmsg::GarbageWarning);
    }
    if (record.commentLength > 0) {
      const int64_t start = i + int64_t(zipdir::EndRecordSize);
      archiveComment_ = commentText(buf.data() + start, size_t(std::min(c, n) - start));
    }
    readZip64End(fileSize - n + i);
    return true;
  }

  if (!strict) return false;
  if (!marker && labelNumber != 0) throw EZipEngine(zipmsg::NthDiskOfSet, labelNumber);
  if (!marker) throw EZipEngine(zipmsg::NotZipArchive, true);
  if (labelNumber == 1) throw EZipEngine(zipmsg::FirstDiskOfSet, true);
  throw EZipEngine(zipmsg::FirstFileOfSet, true);
}
