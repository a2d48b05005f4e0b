// Writing a multi-volume set: WriteSpan copies an archive into volumes
// (numbered files on fixed and network drives, labelled disks on removable
// drives), each member's local header kept whole on one volume and the
// central directory pointed at the volumes.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "BusyCursor.h"
#include "FileCopy.h"
#include "Prompts.h"
#include "SpanSteps.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"
#include "ZipSpan.h"

using namespace zipspan;

namespace zipspan {

QStringList outcomeTexts(int result, const QStringList& volumes, const QStringList& removed) {
  QStringList texts;
  if (result == 0) {
    texts << QStringLiteral("%1 volume(s) were written").arg(volumes.size());
    return texts;
  }
  if (!removed.isEmpty())
    texts << QStringLiteral("The set is incomplete: the %1 volume(s) written were removed").arg(removed.size());
  if (!volumes.isEmpty())
    texts << QStringLiteral("The set is incomplete: these disks hold part of it: %1")
                 .arg(volumes.join(QStringLiteral(", ")));
  return texts;
}

}  // namespace zipspan

int TZipEngine::WriteSpan(const QString& source, const QString& target) {
  zipBusy_ = true;
  span_ = std::make_unique<SpanState>();
  SpanState& s = *span_;
  s.outFileName = QFileInfo(target).absoluteFilePath();
  driveRoot_ = tovrik::drives().mountPointOf(s.outFileName);
  currentDisk_ = 0;
  freeOnDisk_ = 0;
  newDiskNeeded_ = true;
  inFileName_ = source;
  int result = 0;
  {
    BusyCursor busy;
    result = runSpanBody([&] {
      using namespace zipformat;
      if (!QFileInfo(source).isFile()) throw EZipEngine(zipmsg::InputMissing, true);
      s.sourcePath = canonicalOrAbsolute(source);
      const tovrik::DriveType targetType = tovrik::drives().driveType(driveRoot_);
      if (!isFixedOrNetwork(targetType) && tovrik::drives().mountPointOf(s.sourcePath) == driveRoot_)
        throw EZipEngine(zipmsg::SpanOntoSourceDisk, true);
      volumeLabel_.clear();
      EndRecord end;
      LocateEndRecord(end, true);
      const DirectoryPlace place = directoryPlace(end, zip64End_, uint64_t(endRecordPos_));
      if (place.thisDisk != 0 || place.disk != 0)
        throw std::runtime_error("The archive is itself a volume of a multi-volume set");
      s.inFileDate = QFileInfo(source).lastModified();
      const auto dirPos = directoryPosition(uint64_t(endRecordPos_), uint64_t(zip64Bytes_), place.size);
      if (!dirPos) throw EZipEngine(zipmsg::InputSeekError, true);
      // Offsets in the directory may leave out bytes in front of the archive.
      const int64_t shift = int64_t(*dirPos) - int64_t(place.statedOffset);
      ZipInput& in = *inHandle_;
      auto readIn = [&](void* dst, size_t n) { return in.read(dst, n); };

      // Each member's compressed size and local header come from the central
      // directory: a local header written with a data descriptor says 0.
      if (!in.seek(int64_t(*dirPos))) throw EZipEngine(zipmsg::InputSeekError, true);
      DirectoryEntry d;
      DirectoryWalk first(place.size, readIn);
      while (nextHeader(first, d)) {
        const WideFields wide = wideOf(d);
        const int64_t local = int64_t(wide.offset) + shift;
        if (local < 0 || local >= int64_t(*dirPos)) throw EZipEngine(zipmsg::LocalHeaderNotFound, true);
        SpanEntryInfo& info = s.infos[{0u, uint64_t(local)}];
        info.compressedSize = wide.packed;
        info.crc = d.fields.crc;
        info.name = QByteArray(d.name.data(), qsizetype(d.name.size()));
      }
      const uint64_t entryCount = first.count();

      const unsigned char marker[4] = {0x50, 0x4B, 0x07, 0x08};
      WriteSplit(marker, 4, 0);
      s.reportCopyProgress = true;
      if (OnProgress) {
        OnProgress(this, ProgFileCount, QString(), int64_t(entryCount));
        OnProgress(this, ProgTotalSize, QString(), logicalSize_);
      }

      // The members in file order: each from its local header up to the next
      // one (or the directory), so a data descriptor of any size and any
      // bytes between members go along unchanged.
      for (auto it = s.infos.begin(); it != s.infos.end(); ++it) {
        const int64_t start = int64_t(it->first.second);
        auto next = std::next(it);
        const int64_t stop = next == s.infos.end() ? int64_t(*dirPos) : int64_t(next->first.second);
        if (!in.seek(start)) throw EZipEngine(zipmsg::InputSeekError, true);
        unsigned char lh[LocalHeaderSize];
        if (in.read(lh, sizeof lh) != sizeof lh) throw EZipEngine(zipmsg::LocalHeaderReadError, true);
        if (get32(lh) != LocalHeaderSig) throw EZipEngine(zipmsg::LocalSigWrong, true);
        const LocalHeader l = LocalHeader::decode(lh);
        QByteArray name(l.nameLength, '\0');
        if (in.read(name.data(), size_t(name.size())) != size_t(name.size()))
          throw EZipEngine(zipmsg::LocalNameReadError, true);
        const int64_t headerSize = int64_t(sizeof lh) + l.nameLength + l.extraLength;
        const int64_t body = stop - start - headerSize;
        if (body < 0) throw EZipEngine(zipmsg::ZippedDataReadError, true);
        const QString shown = QString::fromUtf8(name);
        raiseMessage(0, zipmsg::text(zipmsg::Copying) + shown);
        if (OnProgress) OnProgress(this, ProgFileBegin, shown, stop - start);
        // A local header, its name and its extra field stay on one volume.
        SpanEntryInfo& info = it->second;
        WriteSplit(lh, sizeof lh, headerSize);
        info.volume = uint32_t(currentDisk_);
        info.position = uint64_t(s.bytesOnVolume - int64_t(sizeof lh));
        WriteSplit(name.constData(), size_t(name.size()), 0);
        CopySplit(l.extraLength, zipmsg::LocalExtraReadError);
        CopySplit(body, zipmsg::ZippedDataReadError);
      }

      // The central directory, each header pointed at its member's volume.
      const QString dirText = zipmsg::text(zipmsg::CentralDirectory);
      raiseMessage(0, zipmsg::text(zipmsg::Copying) + dirText);
      const int64_t trailerSize = (zip64End_ ? int64_t(Zip64TrailerSize) : 0) + int64_t(EndRecordSize);
      if (OnProgress) OnProgress(this, ProgFileBegin, dirText, int64_t(place.size) + trailerSize + end.commentLength);
      if (!in.seek(int64_t(*dirPos))) throw EZipEngine(zipmsg::InputSeekError, true);
      int dirDisk = -1;
      int64_t dirOffset = 0;
      DirectoryWalk second(place.size, readIn);
      while (nextHeader(second, d)) {
        const auto found = s.infos.find({0u, uint64_t(int64_t(wideOf(d).offset) + shift)});
        if (found == s.infos.end()) throw EZipEngine(zipmsg::LocalHeaderNotFound, true);
        if (!zipspan::relocateCentralHeader(d.header, d.extra, found->second.volume, found->second.position))
          throw std::runtime_error("A member's volume or offset does not fit its central header");
        WriteSplit(d.header, sizeof d.header,
                   int64_t(sizeof d.header + d.name.size() + d.extra.size() + d.comment.size()));
        if (dirDisk < 0) {
          dirDisk = currentDisk_;
          dirOffset = s.bytesOnVolume - int64_t(sizeof d.header);
        }
        for (const std::string* part : {&d.name, &d.extra, &d.comment}) WriteSplit(part->data(), part->size(), 0);
      }

      // The ZIP64 end record and locator, the end record and the archive
      // comment, together on the last volume.
      WriteSplit(nullptr, 0, trailerSize + end.commentLength);
      if (dirDisk < 0) {
        dirDisk = currentDisk_;
        dirOffset = s.bytesOnVolume;
      }
      if (zip64End_) {
        unsigned char z[Zip64TrailerSize];
        if (!in.seek(endRecordPos_ - int64_t(sizeof z)) || in.read(z, sizeof z) != sizeof z)
          throw EZipEngine(zipmsg::EndRecordReadError, true);
        zipspan::relocateZip64Trailer(z, uint32_t(currentDisk_), uint32_t(dirDisk), uint64_t(dirOffset),
                                      uint64_t(s.bytesOnVolume));
        WriteSplit(z, sizeof z, trailerSize + end.commentLength);
      }
      unsigned char rec[EndRecordSize];
      EndRecord out = end;
      relocateEndRecord(out, end, uint32_t(currentDisk_), uint32_t(dirDisk), uint64_t(dirOffset),
                        zip64End_.has_value());
      out.encode(rec);
      WriteSplit(rec, sizeof rec, int64_t(sizeof rec) + end.commentLength);
      if (!in.seek(endRecordPos_ + int64_t(sizeof rec))) throw EZipEngine(zipmsg::InputSeekError, true);
      CopySplit(end.commentLength, zipmsg::ArchiveCommentReadError);
      s.reportCopyProgress = false;
      closeSpanVolume();
    });
    // A volume that was not completed never appears under its name.
    s.out.reset();
  }
  // A set that was not completed is of no use: its volume files go again;
  // disks already taken out cannot, and are named.
  SpanVolumes.clear();
  SpanVolumesRemoved.clear();
  for (const auto& [name, file] : s.written) {
    if (result != 0 && file) {
      QFile::remove(name);
      SpanVolumesRemoved << name;
    } else {
      SpanVolumes << name;
    }
  }
  span_.reset();
  zipBusy_ = false;
  return result;
}

// Gives the finished volume the source's date, flushes it and its folder,
// and on a removable drive lets go of the disk so that it may be taken out.
void TZipEngine::closeSpanVolume() {
  SpanState& s = *span_;
  if (!s.out) return;
  if (!flushPending(s.pending, s.out.get())) throw EZipEngine(zipmsg::WriteError, true);
  setFileTime(s.out->fd(), s.inFileDate);
  QString error;
  const bool ok = s.out->commit(AtomicFile::defaultMode(), &error);
  s.out.reset();
  s.bytesOnVolume = 0;
  if (!ok) throw EZipEngine(zipmsg::WriteError, true);
  const bool file = isFixedOrNetwork(s.outType);
  s.written.emplace_back(file ? s.outName : volumeLabel_, file);
  if (!isFixedOrNetwork(s.outType)) tovrik::drives().unmount(driveRoot_);
}

// Opens the next volume: asks for the disk, formats and labels it, and makes
// sure it has room (steps of WriteSplit when no volume is open).
void TZipEngine::openSpanVolume() {
  SpanState& s = *span_;
  for (;;) {
    const tovrik::DriveType type = AskForDisk();
    s.outType = type;
    const bool fixed = isFixedOrNetwork(type);
    if (!fixed && !tovrik::drives().removableService()) throw EZipEngine(zipmsg::RemovableServiceMissing, true);
    s.outName = fixed ? zipspan::numberedName(s.outFileName, currentDisk_ + 1) : s.outFileName;
    if (canonicalOrAbsolute(s.outName) == s.sourcePath) throw EZipEngine(zipmsg::SpanOntoSourceDisk, true);
    if (!fixed && AddOptions.contains(AddDiskSpanErase)) {
      DriveNumber = 0;
      volumeLabel_ = zipspan::volumeLabelFor(currentDisk_);
      const int r = RunFormat();
      if (r == -2) throw EZipEngine(zipmsg::UserCanceled, false);
      if (r == -1) throw EZipEngine(zipmsg::UserCanceled, true);
    }
    const QFileInfo existing(s.outName);
    if (existing.exists()) {
      if (Unattended) throw EZipEngine(zipmsg::UnattendedSpanning, true);
      int number = labelNumber(volumeLabel_);
      if (number == 0) number = 1;
      const bool sameSet = existing.lastModified().toSecsSinceEpoch() == s.inFileDate.toSecsSinceEpoch();
      const QString question = sameSet && number - 1 < currentDisk_ ? zipmsg::format(zipmsg::PreviousDisk, number)
                                                                    : zipmsg::format(zipmsg::OverwriteFile, s.outName);
      const int answer = tovrik::prompts().message(tovrik::PromptKind::Warning, QStringLiteral("Confirm"), question,
                                                   tovrik::BtnYes | tovrik::BtnNo | tovrik::BtnCancel, tovrik::BtnNo);
      if (answer == tovrik::BtnNo) {
        s.bytesOnVolume = 0;
        newDiskNeeded_ = true;
        continue;
      }
      if (answer != tovrik::BtnYes) throw EZipEngine(zipmsg::UserCanceled, false);
      // On a disk of its own the old file's room belongs to the new volume.
      if (!fixed) QFile::remove(s.outName);
    }
    s.out = std::make_unique<AtomicFile>(s.outName);
    if (!s.out->open()) {
      s.out.reset();
      throw EZipEngine(zipmsg::CreateOutputFailed, true);
    }
    DiskSpace(1);
    int64_t room = MaxVolumeSize > 0 && MaxVolumeSize < freeOnDisk_ ? MaxVolumeSize : freeOnDisk_;
    if (currentDisk_ == 0) room -= KeepFreeOnDisk1;
    if (room < MinFreeVolumeSize) {
      s.out.reset();
      if (Unattended) throw EZipEngine(zipmsg::UnattendedSpanning, true);
      const int answer = tovrik::prompts().message(tovrik::PromptKind::Error, QCoreApplication::applicationName(),
                                                   zipmsg::text(zipmsg::DiskTooFull),
                                                   tovrik::BtnRetry | tovrik::BtnCancel);
      if (answer == tovrik::BtnRetry) {
        s.bytesOnVolume = 0;
        newDiskNeeded_ = true;
        continue;
      }
      throw EZipEngine(zipmsg::UserCanceled, false);
    }
    if (!fixed) {
      volumeLabel_ = zipspan::volumeLabelFor(currentDisk_);
      if (!tovrik::drives().setVolumeLabel(driveRoot_, volumeLabel_)) {
        s.out.reset();
        throw EZipEngine(zipmsg::LabelNotSet, true);
      }
    }
    s.room = room;
    s.bytesOnVolume = 0;
    return;
  }
}

void TZipEngine::WriteSplit(const void* block, size_t length, int64_t minRoom) {
  processPendingEvents();
  if (Cancel) throw EZipEngine(zipmsg::UserCanceled, false);
  SpanState& s = *span_;
  // What must stay together goes whole to the next volume when it does not
  // fit; on an empty volume it is written as it comes.
  for (;;) {
    if (!s.out) openSpanVolume();
    if (minRoom > 0 && minRoom > s.room && s.bytesOnVolume > 0) {
      closeSpanVolume();
      newDiskNeeded_ = true;
      ++currentDisk_;
      continue;
    }
    break;
  }
  const char* p = static_cast<const char*>(block);
  for (;;) {
    if (!s.out) openSpanVolume();
    const size_t n = size_t(std::min<int64_t>(int64_t(length), std::max<int64_t>(s.room, 0)));
    if (n > 0) {
      if (!bufferedWrite(s.pending, s.out.get(), p, n)) throw EZipEngine(zipmsg::WriteError, true);
      if (s.reportCopyProgress && OnProgress) OnProgress(this, ProgBytes, QString(), int64_t(n));
      s.bytesOnVolume += int64_t(n);
      s.room -= int64_t(n);
    }
    if (n == length) return;
    if (s.bytesOnVolume == 0) throw EZipEngine(zipmsg::DiskTooFull, true);
    closeSpanVolume();
    s.room = 0;
    ++currentDisk_;
    newDiskNeeded_ = true;
    p += n;
    length -= n;
  }
}

void TZipEngine::CopySplit(int64_t length, int errorId) {
  SpanState& s = *span_;
  if (length <= 0) return;
  // Member data goes from the source to the volume in the kernel, block by
  // block, each block through the same volume steps as WriteSplit.
  std::vector<char>& buf = s.copyBuffer;
  while (length > 0) {
    processPendingEvents();
    if (Cancel) throw EZipEngine(zipmsg::UserCanceled, false);
    if (!s.out) openSpanVolume();
    int64_t n = std::min<int64_t>(length, int64_t(kBlock));
    n = std::min<int64_t>(n, std::max<int64_t>(s.room, 0));
    if (n == 0) {
      if (s.bytesOnVolume == 0) throw EZipEngine(zipmsg::DiskTooFull, true);
      closeSpanVolume();
      s.room = 0;
      ++currentDisk_;
      newDiskNeeded_ = true;
      continue;
    }
    if (n < kKernelCopyFrom) {
      // Small members: through the input's buffer into the output's.
      char small[kKernelCopyFrom];
      if (inHandle_->read(small, size_t(n)) != size_t(n)) throw EZipEngine(errorId, true);
      if (!bufferedWrite(s.pending, s.out.get(), small, size_t(n))) throw EZipEngine(zipmsg::WriteError, true);
    } else {
      if (!flushPending(s.pending, s.out.get())) throw EZipEngine(zipmsg::WriteError, true);
      int64_t offset = inHandle_->pos();
      const int64_t got = tovrik::copyRange(inHandle_->handle(), &offset, s.out->fd(), size_t(n), buf);
      if (got < 0) throw EZipEngine(zipmsg::WriteError, true);
      if (got != n || inHandle_->skip(size_t(n)) != size_t(n)) throw EZipEngine(errorId, true);
    }
    if (s.reportCopyProgress && OnProgress) OnProgress(this, ProgBytes, QString(), n);
    s.bytesOnVolume += n;
    s.room -= n;
    length -= n;
    if (s.bytesOnVolume % (int64_t(32) << 20) < n) tovrik::startWriteBack(s.out->fd());
  }
}

int TZipEngine::RunFormat() {
  const int result = OnFormatDisk ? OnFormatDisk(this, driveRoot_, volumeLabel_, ConfirmErase)
                                  : (tovrik::drives().formatVolume(driveRoot_, volumeLabel_) ? 0 : -1);
  // A formatted disk is mounted again, perhaps under its new label.
  if (result >= 0) followDisk();
  return result;
}
