// Finding the end of central directory record: at the very end, behind the
// archive comment, or behind bytes that trail the archive. Which record
// counts is decided by the shared directory parser.
#include <QStringDecoder>
#include <algorithm>
#include <vector>

#include "CodePage.h"
#include "ZipDirectory.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"

namespace {

// The archive comment up to its first zero byte. The record does not say how
// it is encoded: UTF-8 when the bytes are valid UTF-8, else the OEM code page.
QString commentText(const std::string& bytes) {
  const QByteArray raw(bytes.data(), qsizetype(std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(raw);
  return utf8.hasError() ? tovrik::oemToText(raw) : text;
}

}  // namespace

// Directories of more than 65,535 entries keep their real counts in a ZIP64
// end record, found through the locator right in front of the end record.
// The record's stated offset is not trusted, as bytes in front of the
// archive may not be counted in it: it is taken to sit directly before the
// locator.
void TZipEngine::readZip64End(int64_t endRecordPos) {
  ZipInput& in = *inHandle_;
  unsigned char trailer[zipformat::Zip64TrailerSize];
  if (endRecordPos < int64_t(sizeof trailer) || !in.seek(endRecordPos - int64_t(sizeof trailer)) ||
      in.read(trailer, sizeof trailer) != sizeof trailer)
    return;
  zip64End_ = zipformat::zip64EndFrom(trailer);
  if (zip64End_) zip64Bytes_ = int64_t(sizeof trailer);
}

bool TZipEngine::LocateEndRecord(zipformat::EndRecord& record, bool strict) {
  archiveComment_.clear();
  zip64End_.reset();
  zip64Bytes_ = 0;
  endRecordPos_ = 0;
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
  if (in.read(head, 8) == 8 && zipformat::get32(head) == zipformat::SpanMarker &&
      zipformat::get32(head + 4) == zipformat::LocalHeaderSig) {
    marker = true;
    isSpanned_ = true;
  }

  const int64_t fileSize = in.size();
  physicalSize_ = fileSize;
  logicalSize_ = fileSize;
  if (fileSize < int64_t(zipformat::EndRecordSize)) {
    if (strict) throw EZipEngine(zipmsg::EndRecordReadError, true);
    return false;
  }

  const int64_t n = std::min<int64_t>(fileSize, int64_t(zipformat::EndSearchSize));
  std::vector<unsigned char> tail(static_cast<size_t>(n));
  if (!in.seek(fileSize - n)) {
    if (strict) throw EZipEngine(zipmsg::InputSeekError, true);
    return false;
  }
  if (in.read(tail.data(), size_t(n)) != size_t(n)) {
    if (strict) throw EZipEngine(zipmsg::EndRecordReadError, true);
    return false;
  }
  const zipformat::EndRecordFound found = zipformat::findEndRecord(tail.data(), size_t(n), uint64_t(fileSize));
  if (found.found) {
    record = found.record;
    endRecordPos_ = int64_t(found.position);
    logicalSize_ = found.logicalSize;
    if (found.trailing && !found.zeroFill) ShowZipMessage(zipmsg::GarbageWarning);
    if (found.ambiguous) ShowZipMessage(zipmsg::SeveralEndRecords);
    if (record.commentLength > 0) archiveComment_ = commentText(found.comment);
    readZip64End(endRecordPos_);
    return true;
  }

  if (!strict) return false;
  if (!marker && labelNumber != 0) throw EZipEngine(zipmsg::NthDiskOfSet, labelNumber);
  if (!marker) throw EZipEngine(zipmsg::NotZipArchive, true);
  if (labelNumber == 1) throw EZipEngine(zipmsg::FirstDiskOfSet, true);
  throw EZipEngine(zipmsg::FirstFileOfSet, true);
}
