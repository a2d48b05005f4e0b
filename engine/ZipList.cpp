// List: reads the central directory of ZipFileName into DirEntries.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <new>

#include "BusyCursor.h"
#include "ZipDirectory.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"
#include "ZipNames.h"

// The drive that holds the archive: whether it can be read, its label and space.
bool TZipEngine::CheckDrive() {
  volumeLabel_.clear();
  diskSize_ = 0;
  // A drive root here is the absolute path of a mount point.
  if (driveRoot_.isEmpty() || !QDir::isAbsolutePath(driveRoot_)) throw EZipEngine(zipmsg::InvalidDrive, driveRoot_);

  tovrik::Drives& d = tovrik::drives();
  int64_t freeBytes = -1, totalBytes = -1;
  if (d.diskSpace(driveRoot_, freeBytes, totalBytes)) {
    volumeLabel_ = d.volumeLabel(driveRoot_).left(255);
    DiskSpace(3);
    return d.driveType(driveRoot_) == tovrik::DriveType::Remote || diskSize_ != -1;
  }
  // An unreadable removable disk is fine when it is about to be formatted.
  return AddOptions.contains(AddDiskSpanErase) && d.driveType(driveRoot_) == tovrik::DriveType::Removable;
}

void TZipEngine::DiskSpace(int which) {
  int64_t freeBytes = -1, totalBytes = -1;
  if (!tovrik::drives().diskSpace(driveRoot_, freeBytes, totalBytes)) freeBytes = totalBytes = -1;
  if (which & 1) freeOnDisk_ = freeBytes;
  if (which & 2) diskSize_ = totalBytes;
}

void TZipEngine::List() {
  entries_.clear();
  usedNameEncoding_.clear();
  physicalSize_ = 0;
  zipStartOffset_ = 0;
  archiveComment_.clear();
  isSpanned_ = false;
  structureError_ = false;

  const QFileInfo info(zipFileName_);
  if (zipFileName_.isEmpty() || !info.exists() || info.isDir()) {
    raiseDirUpdate();
    return;
  }

  bool failed = false;
  int64_t directoryPos = 0;
  uint64_t statedOffset = 0;
  {
    BusyCursor busy;
    try {
      inFileName_ = zipFileName_;
      driveRoot_ = tovrik::drives().mountPointOf(info.absoluteFilePath());
      if (!CheckDrive()) throw EZipEngine(zipmsg::DriveUndefined, driveRoot_);

      zipformat::EndRecord end;
      LocateEndRecord(end, true);
      const zipformat::DirectoryPlace dir = zipformat::directoryPlace(end, zip64End_, uint64_t(endRecordPos_));
      lastDisk_ = int(dir.thisDisk);
      if (lastDisk_ > 0) isSpanned_ = true;
      statedOffset = dir.statedOffset;

      currentDisk_ = lastDisk_;
      if (dir.disk == dir.thisDisk) {
        // Counted back from the end of the ZIP data, whatever the offset says.
        const auto pos = zipformat::directoryPosition(uint64_t(endRecordPos_), uint64_t(zip64Bytes_), dir.size);
        if (!pos) throw EZipEngine(zipmsg::ListSeekError, true);
        directoryPos = int64_t(*pos);
      } else {
        OpenVolume(int(dir.disk));
        logicalSize_ = inHandle_->size();
        directoryPos = int64_t(statedOffset);
      }

      zipStartOffset_ = logicalSize_ == int64_t(zipformat::EndRecordSize) ? 0 : logicalSize_;
      structureError_ = int64_t(statedOffset) != directoryPos;
      if (structureError_) ShowZipMessage(zipmsg::StructureWarning);

      readDirectory(dir.statedEntries, zip64End_ && dir.statedEntries != end.totalEntries, dir.size, directoryPos);
      lastDisk_ = int(dir.thisDisk);
    } catch (const EZipEngine& e) {
      failed = true;
      ShowEngineError(e);
    } catch (const std::bad_alloc&) {
      failed = true;
      ShowZipMessage(zipmsg::OutOfMemory);
    } catch (const std::exception& e) {
      failed = true;
      ShowZipMessage(zipmsg::ListUnknownError, QStringLiteral("\n") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
      failed = true;
      ShowZipMessage(zipmsg::ListUnknownError);
    }
    inHandle_->close();
  }

  if (!failed) {
    // The real file position of the first local header, also when the
    // offsets were not adjusted to bytes in front of the archive.
    zipStartOffset_ = std::max<int64_t>(0, zipStartOffset_ + directoryPos - int64_t(statedOffset));
  } else {
    zipFileName_.clear();
    zipStartOffset_ = 0;
  }
  raiseDirUpdate();
}

void TZipEngine::readDirectory(uint64_t statedEntries, bool countFromZip64, uint64_t size, int64_t directoryPos) {
  if (!inHandle_->seek(directoryPos)) throw EZipEngine(zipmsg::ListSeekError, true);
  // The stated count and size are the archive's word: room is kept for no
  // more entries than the bytes left in this file can hold (a set's
  // directory that goes on in the next volume grows the list as it is read).
  const uint64_t bytesHere = uint64_t(std::max<int64_t>(0, inHandle_->size() - directoryPos));
  entries_.reserve(size_t(std::min(
      {statedEntries, size / zipformat::CentralHeaderSize + 1, bytesHere / zipformat::CentralHeaderSize + 1})));

  // The directory may go on in the next volume of a set.
  zipformat::DirectoryWalk walk(size, [this](void* dst, size_t n) {
    size_t got = inHandle_->read(dst, n);
    while (got < n && currentDisk_ < lastDisk_) {
      OpenVolume(currentDisk_ + 1);
      got += inHandle_->read(static_cast<char*>(dst) + got, n - got);
    }
    return got;
  });
  zipformat::DirectoryEntry d;
  const NameRule names(*this);
  for (;;) {
    switch (walk.next(d)) {
      case zipformat::DirectoryWalk::Step::Entry: break;
      case zipformat::DirectoryWalk::Step::End:
        usedNameEncoding_ = QString::fromStdString(names.settle(entries_));
        if (!zipformat::countAgrees(statedEntries, walk.count(), countFromZip64)) ShowZipMessage(zipmsg::CountMismatch);
        return;
      case zipformat::DirectoryWalk::Step::ShortHeader:
      case zipformat::DirectoryWalk::Step::Overrun: throw EZipEngine(zipmsg::CentralHeaderReadError, true);
      case zipformat::DirectoryWalk::Step::BadSignature: throw EZipEngine(zipmsg::CentralSigWrong, true);
      case zipformat::DirectoryWalk::Step::ShortName: throw EZipEngine(zipmsg::CentralNameReadError, true);
      case zipformat::DirectoryWalk::Step::ShortExtra: throw EZipEngine(zipmsg::CentralExtraReadError, true);
      case zipformat::DirectoryWalk::Step::ShortComment: throw EZipEngine(zipmsg::FileCommentReadError, true);
    }
    const zipformat::CentralHeader& h = d.fields;
    ZipDirEntry& e = entries_.emplace_back(ZipDirEntry::fromHeader(h));
    const zipformat::WideFields wide = zipformat::widenedFields(d.extra, h.unpackedSize, h.packedSize,
                                                                h.localHeaderOffset, h.diskStart);
    e.UnpackedSize = wide.unpacked;
    e.PackedSize = wide.packed;
    e.LocalHeaderOffset = wide.offset;
    e.DiskStart = wide.disk;
    e.Name = names.text(d.name, d.extra, zipformat::ExtraUnicodePath, h.flags, h.hostSystem, h.versionMadeBy);
    if (zipformat::backslashSeparates(h.hostSystem)) e.Name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (h.commentLength > 0)
      e.Comment = names.text(d.comment, d.extra, zipformat::ExtraUnicodeComment, h.flags, h.hostSystem,
                             h.versionMadeBy);
    if (OnNewName) OnNewName(this, int(walk.count()), e);
    zipStartOffset_ = int64_t(std::min<uint64_t>(uint64_t(zipStartOffset_), e.LocalHeaderOffset));
  }
}
