// Joining a multi-volume set: ReadSpan starts from the set's last volume
// (asking for disks on a removable drive until one holds an end record),
// learns from the central directory where each member is, then copies the
// members volume after volume into one archive and writes the directory
// again with every member on that one disk.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "BusyCursor.h"
#include "FileCopy.h"
#include "SpanSteps.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"
#include "ZipSpan.h"

using namespace zipspan;

size_t TZipEngine::readAcrossVolumes(void* dst, size_t n) {
  size_t got = inHandle_->read(dst, n);
  while (got < n && currentDisk_ < lastDisk_) {
    OpenVolume(currentDisk_ + 1);
    got += inHandle_->read(static_cast<char*>(dst) + got, n - got);
  }
  return got;
}

int TZipEngine::ReadSpan(const QString& lastVolume, QString& target) {
  unzipBusy_ = true;
  span_ = std::make_unique<SpanState>();
  SpanState& s = *span_;
  const QString lastAbs = QFileInfo(lastVolume).absoluteFilePath();
  driveRoot_ = tovrik::drives().mountPointOf(lastAbs);
  currentDisk_ = -1;
  newDiskNeeded_ = false;
  inFileName_ = lastAbs;
  int result = 0;
  {
    BusyCursor busy;
    result = runSpanBody([&] {
      SpanJoinPlan plan;
      plan.output = openJoinTarget(target, lastAbs);
      findLastVolume(plan);
      refuseJoinOntoSet(plan);
      mapJoinMembers(plan);

      OpenVolume(0);
      s.reportCopyProgress = true;
      if (OnProgress) {
        OnProgress(this, ProgFileCount, QString(), int64_t(plan.entries));
        OnProgress(this, ProgTotalSize, QString(), plan.total);
      }
      unsigned char marker[4];
      if (readAcrossVolumes(marker, 4) != 4 || zipformat::get32(marker) != zipformat::SpanMarker)
        throw EZipEngine(zipmsg::SpanMarkerReadError, true);
      // The members, volume after volume.
      std::string extra;
      for (size_t i = 0; i < s.infos.size(); ++i) copyJoinMember(extra);

      s.reportCopyProgress = false;
      const int64_t dirOffset = writeJoinedDirectory(plan);
      writeJoinedTrailer(plan, dirOffset);
      finishJoin();
      target = plan.output;
    });
    // An incomplete join never appears under the target's name.
    s.joined.reset();
    if (result != 0) target.clear();
  }
  span_.reset();
  unzipBusy_ = false;
  return result;
}

// The joined archive's name (a folder gets a new name in it; the extension
// becomes ".zip"), opened as an unnamed file until the join is complete.
QString TZipEngine::openJoinTarget(const QString& target, const QString& lastVolume) {
  SpanState& s = *span_;
  QString out = target;
  if (out.endsWith(u'/') || QFileInfo(out).isDir()) {
    QByteArray pattern = QFile::encodeName(QDir(out).filePath(QStringLiteral("zipXXXXXX")));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw EZipEngine(zipmsg::TempFileFailed, true);
    ::close(fd);
    ::unlink(pattern.constData());
    out = QFile::decodeName(pattern);
  }
  out = withZipExtension(out);
  if (canonicalOrAbsolute(out) == canonicalOrAbsolute(lastVolume)) throw EZipEngine(zipmsg::JoinOntoOwnVolume, true);
  s.joined = std::make_unique<AtomicFile>(out);
  if (!s.joined->open()) throw EZipEngine(zipmsg::CreateOutputFailed, true);
  s.joinedPos = 0;
  return out;
}

// Finds the last volume: on a removable drive the user is asked for disks
// until one holds an end record. The end record's fields, or the ZIP64 end
// record's where they are saturated, tell where the directory is.
void TZipEngine::findLastVolume(SpanJoinPlan& plan) {
  using namespace zipformat;
  tovrik::DriveType type = tovrik::DriveType::Removable;
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0 && isFixedOrNetwork(type)) {
      const int number = std::max(0, zipspan::volumeNumberOf(inFileName_));
      if (number == 1) throw EZipEngine(zipmsg::FirstDiskOfSet, true);
      throw EZipEngine(zipmsg::NthDiskOfSet, number);
    }
    type = AskForDisk();
    newDiskNeeded_ = true;
    if (isFixedOrNetwork(type) && !QFileInfo(inFileName_).isFile()) {
      const QFileInfo there(inFileName_);
      if (there.exists()) {
        ShowFileMessage(QStringLiteral("%1 is not a regular file; it is not read as a volume.").arg(inFileName_));
        throw EZipEngine(zipmsg::InputMissing, false);
      }
      throw EZipEngine(zipmsg::InputMissing, true);
    }
    if (LocateEndRecord(plan.end, false)) break;
  }
  plan.type = type;
  plan.place = directoryPlace(plan.end, zip64End_, uint64_t(endRecordPos_));
  plan.zip64 = zip64End_;
  plan.endRecordPos = endRecordPos_;
  span_->inFileDate = QFileInfo(inFileName_).lastModified();
  lastDisk_ = int(plan.place.thisDisk);
}

// Joining over one of the set's own volumes would destroy the set.
void TZipEngine::refuseJoinOntoSet(const SpanJoinPlan& plan) {
  const QString outCanonical = canonicalOrAbsolute(plan.output);
  if (isFixedOrNetwork(plan.type)) {
    for (int v = 0; v <= lastDisk_; ++v)
      if (canonicalOrAbsolute(zipspan::siblingVolume(inFileName_, v + 1)) == outCanonical)
        throw EZipEngine(zipmsg::JoinOntoOwnVolume, true);
  } else if (outCanonical == canonicalOrAbsolute(inFileName_)) {
    throw EZipEngine(zipmsg::JoinOntoOwnVolume, true);
  }
}

// First pass over the directory: where each member is and its size.
void TZipEngine::mapJoinMembers(SpanJoinPlan& plan) {
  using namespace zipformat;
  SpanState& s = *span_;
  const int directoryDisk = int(plan.place.disk);
  if (directoryDisk != lastDisk_) OpenVolume(directoryDisk);
  else currentDisk_ = lastDisk_;
  if (!inHandle_->seek(int64_t(plan.place.statedOffset))) throw EZipEngine(zipmsg::InputSeekError, true);
  auto readSet = [this](void* dst, size_t n) { return readAcrossVolumes(dst, n); };
  DirectoryEntry d;
  DirectoryWalk first(plan.place.size, readSet);
  while (nextHeader(first, d)) {
    const WideFields wide = wideOf(d);
    SpanEntryInfo& info = s.infos[{wide.disk, wide.offset}];
    info.compressedSize = wide.packed;
    info.crc = d.fields.crc;
    info.name = QByteArray(d.name.data(), qsizetype(d.name.size()));
    plan.total += int64_t(d.name.size() + d.extra.size() + d.comment.size() + wide.packed);
  }
  plan.entries = first.count();
}

// One member: its local header, name and extra field, its data and its
// data descriptor, wherever the volumes divide them.
void TZipEngine::copyJoinMember(std::string& extra) {
  using namespace zipformat;
  SpanState& s = *span_;
  if (inHandle_->atEnd() && currentDisk_ < lastDisk_) OpenVolume(currentDisk_ + 1);
  const auto key = std::make_pair(uint32_t(currentDisk_), uint64_t(inHandle_->pos()));
  unsigned char lh[LocalHeaderSize];
  if (readAcrossVolumes(lh, sizeof lh) != sizeof lh) throw EZipEngine(zipmsg::LocalHeaderReadError, true);
  if (get32(lh) != LocalHeaderSig) throw EZipEngine(zipmsg::LocalSigWrong, true);
  const LocalHeader l = LocalHeader::decode(lh);
  QByteArray name(l.nameLength, '\0');
  if (readAcrossVolumes(name.data(), size_t(name.size())) != size_t(name.size()))
    throw EZipEngine(zipmsg::LocalNameReadError, true);
  extra.resize(l.extraLength);
  if (readAcrossVolumes(extra.data(), extra.size()) != extra.size())
    throw EZipEngine(zipmsg::LocalExtraReadError, true);
  const auto found = s.infos.find(key);
  if (found == s.infos.end()) throw EZipEngine(zipmsg::LocalHeaderNotFound, true);
  SpanEntryInfo& info = found->second;
  info.volume = 0;
  info.position = uint64_t(s.joinedPos);
  // A local header with a ZIP64 field is followed by a descriptor
  // with 64-bit sizes.
  info.zip64Sizes = extraField(extra, ExtraZip64).has_value();
  const bool descriptor = (l.flags & FlagDataDescriptor) != 0;
  const QString shown = QString::fromUtf8(name);
  raiseMessage(0, zipmsg::text(zipmsg::Copying) + shown);
  if (OnProgress)
    OnProgress(this, ProgFileBegin, shown,
               int64_t(sizeof lh + size_t(name.size()) + extra.size() + info.compressedSize) +
                   (descriptor ? (info.zip64Sizes ? 24 : 16) : 0));
  WriteJoin(lh, sizeof lh, zipmsg::LocalHeaderWriteError);
  WriteJoin(name.constData(), size_t(name.size()), zipmsg::LocalHeaderWriteError);
  WriteJoin(extra.data(), extra.size(), zipmsg::LocalHeaderWriteError);
  CopyJoin(int64_t(info.compressedSize), zipmsg::ZippedDataReadError);
  if (descriptor) copyJoinDescriptor(info);
}

// With or without its signature (the CRC that follows it tells), with 32-
// or 64-bit sizes (the local header's ZIP64 field tells, and the packed size
// read must agree).
void TZipEngine::copyJoinDescriptor(const SpanEntryInfo& info) {
  using namespace zipformat;
  unsigned char dd[24];
  if (readAcrossVolumes(dd, 12) != 12) throw EZipEngine(zipmsg::DescriptorError, true);
  size_t len = 12;
  if (get32(dd) == DataDescriptorSig && (info.crc != DataDescriptorSig || get32(dd + 4) == info.crc)) {
    if (readAcrossVolumes(dd + 12, 4) != 4) throw EZipEngine(zipmsg::DescriptorError, true);
    len = 16;
  }
  if (info.zip64Sizes) {
    const size_t sizesAt = len - 8;
    if (readAcrossVolumes(dd + len, 8) != 8) throw EZipEngine(zipmsg::DescriptorError, true);
    if (get64(dd + sizesAt) != info.compressedSize) throw EZipEngine(zipmsg::DescriptorError, true);
    len += 8;
  }
  WriteJoin(dd, len, zipmsg::DescriptorError);
}

// Second pass over the directory, every member now on volume 0. Returns
// the directory's offset in the joined archive.
int64_t TZipEngine::writeJoinedDirectory(const SpanJoinPlan& plan) {
  using namespace zipformat;
  SpanState& s = *span_;
  const int directoryDisk = int(plan.place.disk);
  if (currentDisk_ < directoryDisk) OpenVolume(directoryDisk);
  if (currentDisk_ != directoryDisk || !inHandle_->seek(int64_t(plan.place.statedOffset)))
    throw EZipEngine(zipmsg::CentralHeaderReadError, true);
  const int64_t dirOffset = s.joinedPos;
  auto readSet = [this](void* dst, size_t n) { return readAcrossVolumes(dst, n); };
  DirectoryEntry d;
  DirectoryWalk second(plan.place.size, readSet);
  while (nextHeader(second, d)) {
    const WideFields wide = wideOf(d);
    const auto found = s.infos.find({wide.disk, wide.offset});
    if (found == s.infos.end()) throw EZipEngine(zipmsg::LocalHeaderNotFound, true);
    if (!zipspan::relocateCentralHeader(d.header, d.extra, 0, found->second.position))
      throw std::runtime_error("A member's offset does not fit its central header");
    WriteJoin(d.header, sizeof d.header, zipmsg::CentralHeaderWriteError);
    for (const std::string* part : {&d.name, &d.extra, &d.comment})
      WriteJoin(part->data(), part->size(), zipmsg::CentralHeaderWriteError);
  }
  return dirOffset;
}

// The ZIP64 records and the end record count every member as on this one
// disk; the archive comment follows.
void TZipEngine::writeJoinedTrailer(const SpanJoinPlan& plan, int64_t dirOffset) {
  using namespace zipformat;
  SpanState& s = *span_;
  const EndRecord& end = plan.end;
  if (currentDisk_ != lastDisk_) OpenVolume(lastDisk_);
  if (plan.zip64) {
    unsigned char z[Zip64TrailerSize];
    if (!inHandle_->seek(plan.endRecordPos - int64_t(sizeof z)) || inHandle_->read(z, sizeof z) != sizeof z)
      throw EZipEngine(zipmsg::EndRecordReadError, true);
    zipspan::relocateZip64Trailer(z, 0, 0, uint64_t(dirOffset), uint64_t(s.joinedPos));
    WriteJoin(z, sizeof z, zipmsg::EndRecordWriteError);
  }
  EndRecord joinedEnd = end;
  relocateEndRecord(joinedEnd, end, 0, 0, uint64_t(dirOffset), plan.zip64.has_value());
  joinedEnd.entriesOnDisk = end.totalEntries;
  unsigned char rec[EndRecordSize];
  joinedEnd.encode(rec);
  WriteJoin(rec, sizeof rec, zipmsg::EndRecordWriteError);
  if (!inHandle_->seek(plan.endRecordPos + int64_t(sizeof rec))) throw EZipEngine(zipmsg::InputSeekError, true);
  CopyJoin(end.commentLength, zipmsg::ArchiveCommentReadError);
}

// The joined archive gets the last volume's date and takes its name in one
// step; an archive of that name goes (as HowToDelete says) only as it does.
void TZipEngine::finishJoin() {
  SpanState& s = *span_;
  if (!flushPending(s.pending, s.joined.get())) throw EZipEngine(zipmsg::WriteError, true);
  setFileTime(s.joined->fd(), s.inFileDate);
  if (!commitOver(*s.joined, AtomicFile::defaultMode())) throw EZipEngine(zipmsg::WriteError, false);
}

void TZipEngine::WriteJoin(const void* block, size_t length, int errorId) {
  SpanState& s = *span_;
  if (!bufferedWrite(s.pending, s.joined.get(), static_cast<const char*>(block), length))
    throw EZipEngine(errorId, true);
  s.joinedPos += int64_t(length);
  if (s.reportCopyProgress && OnProgress) OnProgress(this, ProgBytes, QString(), int64_t(length));
}

void TZipEngine::CopyJoin(int64_t length, int errorId) {
  SpanState& s = *span_;
  std::vector<char>& buf = s.copyBuffer;
  while (length > 0) {
    processPendingEvents();
    if (Cancel) throw EZipEngine(zipmsg::UserCanceled, false);
    const int64_t left = inHandle_->size() - inHandle_->pos();
    if (left <= 0) {
      if (currentDisk_ >= lastDisk_) throw EZipEngine(errorId, true);
      OpenVolume(currentDisk_ + 1);
      continue;
    }
    const int64_t n = std::min<int64_t>({length, int64_t(kBlock), left});
    if (n < kKernelCopyFrom) {
      char small[kKernelCopyFrom];
      if (inHandle_->read(small, size_t(n)) != size_t(n)) throw EZipEngine(errorId, true);
      if (!bufferedWrite(s.pending, s.joined.get(), small, size_t(n))) throw EZipEngine(errorId, true);
    } else {
      if (!flushPending(s.pending, s.joined.get())) throw EZipEngine(errorId, true);
      int64_t offset = inHandle_->pos();
      const int64_t got = tovrik::copyRange(inHandle_->handle(), &offset, s.joined->fd(), size_t(n), buf);
      if (got < 0) throw EZipEngine(errorId, true);
      if (got != n || inHandle_->skip(size_t(n)) != size_t(n)) throw EZipEngine(errorId, true);
    }
    s.joinedPos += n;
    if (s.reportCopyProgress && OnProgress) OnProgress(this, ProgBytes, QString(), n);
    if (s.joinedPos % (int64_t(32) << 20) < n) tovrik::startWriteBack(s.joined->fd());
    length -= n;
  }
}
