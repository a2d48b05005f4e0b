// List: reads the central directory of ZipFileName into DirEntries.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <new>

#include "BusyCursor.h"
#include "ZipEng.h"
#include "ZipEngMsg.h"
#include "ZipInput.h"
#include "ZipNames.h"

namespace {

// Where the directory is, from the end record, with the ZIP64 values in
// place of the fields that are saturated.
struct Directory {
  uint64_t thisDisk, disk, entries, size, offset;
};

Directory effectiveDirectory(const zipdir::EndRecord& end, const std::optional<zipdir::Zip64End>& z) {
  Directory d{end.thisDisk, end.directoryDisk, end.totalEntries, end.directorySize, end.directoryOffset};
  if (!z) return d;
  // Bounded so that no position computed from them can overflow; a file
  // that big does not exist, and reading stops where the file ends.
  constexpr uint64_t maxDisk = 0x7FFFFFFF, maxPos = uint64_t(1) << 62;
  if (end.thisDisk == 0xFFFF) d.thisDisk = std::min<uint64_t>(z->thisDisk, maxDisk);
  if (end.directoryDisk == 0xFFFF) d.disk = std::min<uint64_t>(z->directoryDisk, maxDisk);
  if (end.totalEntries == 0xFFFF) d.entries = z->totalEntries;
  if (end.directorySize == 0xFFFFFFFF) d.size = std::min(z->directorySize, maxPos);
  if (end.directoryOffset == 0xFFFFFFFF) d.offset = std::min(z->directoryOffset, maxPos);
  return d;
}

}  // namespace

void TZipEngine::List() {
  entries_.clear();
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

      zipdir::EndRecord end;
      LocateEndRecord(end, true);
      const Directory dir = effectiveDirectory(end, zip64End_);
      lastDisk_ = int(dir.thisDisk);
      if (lastDisk_ > 0) isSpanned_ = true;
      statedOffset = dir.offset;

      currentDisk_ = lastDisk_;
      if (dir.disk == dir.thisDisk) {
        // Counted back from the end of the ZIP data, whatever the offset says.
        directoryPos = logicalSize_ - int64_t(dir.size) - int64_t(zipdir::EndRecordSize) -
                       int64_t(end.commentLength) - zip64Bytes_;
      } else {
        OpenVolume(int(dir.disk));
        logicalSize_ = inHandle_->size();
        directoryPos = int64_t(statedOffset);
      }

      zipStartOffset_ = logicalSize_ == int64_t(zipdir::EndRecordSize) ? 0 : logicalSize_;
      structureError_ = int64_t(statedOffset) != directoryPos;
      if (structureError_) ShowZipMessage(zipmsg::StructureWarning);

      readDirectory(dir.entries, directoryPos);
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

// Reads one 46-byte central header, moving on to the next volume when the
// current one ends before it (a header is never split between volumes).
bool TZipEngine::readCentralHeader(unsigned char* header) {
  for (;;) {
    if (inHandle_->read(header, zipdir::CentralHeaderSize) == zipdir::CentralHeaderSize) return true;
    if (currentDisk_ >= lastDisk_) return false;
    OpenVolume(currentDisk_ + 1);
  }
}

void TZipEngine::readDirectory(uint64_t totalEntries, int64_t directoryPos) {
  ZipInput& in = *inHandle_;
  if (!in.seek(directoryPos)) throw EZipEngine(zipmsg::ListSeekError, true);

  // Never trust the count alone: every entry takes at least 46 bytes.
  const int64_t room = std::max<int64_t>(0, in.size() - directoryPos);
  entries_.reserve(size_t(std::min<uint64_t>(totalEntries, uint64_t(room) / int64_t(zipdir::CentralHeaderSize) + 1)));

  unsigned char header[zipdir::CentralHeaderSize];
  QByteArray name, comment;
  std::vector<unsigned char> extra;
  for (uint64_t seq = 1; seq <= totalEntries; ++seq) {
    if (!readCentralHeader(header)) throw EZipEngine(zipmsg::CentralHeaderReadError, true);
    if (zipdir::get32(header) != zipdir::CentralHeaderSig) throw EZipEngine(zipmsg::CentralSigWrong, true);
    const zipdir::CentralHeader h = zipdir::CentralHeader::decode(header);

    name.resize(h.nameLength);
    if (in.read(name.data(), h.nameLength) != h.nameLength)
      throw EZipEngine(zipmsg::CentralNameReadError, true);
    // The extra field is read for the Unicode fields; one cut short by the
    // end of the file only means there is nothing more to read.
    extra.resize(h.extraLength);
    const size_t extraGot = in.read(extra.data(), h.extraLength);

    ZipDirEntry& e = entries_.emplace_back(ZipDirEntry::fromHeader(h));
    e.Name = entryText(*this, name, extra.data(), extraGot, zipdir::ExtraUnicodePath, h.flags,
                       h.hostSystem, h.versionMadeBy);
    if (h.commentLength > 0) {
      comment.resize(h.commentLength);
      if (in.read(comment.data(), h.commentLength) != h.commentLength)
        throw EZipEngine(zipmsg::FileCommentReadError, true);
      e.Comment = entryText(*this, comment, extra.data(), extraGot, zipdir::ExtraUnicodeComment,
                            h.flags, h.hostSystem, h.versionMadeBy);
    }
    if (OnNewName) OnNewName(this, int(seq), e);
    zipStartOffset_ = std::min<int64_t>(zipStartOffset_, e.LocalHeaderOffset);
  }
}
