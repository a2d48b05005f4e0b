// Multi-volume sets: WriteSpan copies an archive into volumes (numbered files
// on fixed and network drives, labelled disks on removable drives) and
// ReadSpan joins a set, starting from its last volume, into one archive.
#include "ZipSpan.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "BusyCursor.h"
#include "Prompts.h"
#include "ZipDirectory.h"
#include "ZipEng.h"
#include "ZipEngMsg.h"
#include "ZipInput.h"

namespace {

// Copying goes in blocks of this size, in the kernel where it can (else
// through one buffer); the window is serviced and Cancel looked at between
// blocks.
constexpr size_t kBlock = 1024 * 1024;

bool isFixedOrNetwork(tovrik::DriveType t) {
  return t == tovrik::DriveType::Fixed || t == tovrik::DriveType::Remote;
}

// Copies n bytes from in at *offset to the end of out in the kernel where
// the file systems allow it, else through buf. Returns the bytes copied
// (fewer only at the end of the input), or -1 on a write error.
int64_t copyBytes(int in, int64_t* offset, int out, size_t n, std::vector<char>& buf) {
  size_t done = 0;
  static bool kernelCopy = true;
  while (done < n) {
    if (kernelCopy) {
      loff_t off = *offset;
      const ssize_t got = ::copy_file_range(in, &off, out, nullptr, n - done, 0);
      if (got > 0) {
        *offset = off;
        done += size_t(got);
        continue;
      }
      if (got == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return -1;
      kernelCopy = false;
    }
    if (buf.empty()) buf.resize(kBlock);
    const size_t want = std::min(n - done, buf.size());
    const ssize_t got = ::pread(in, buf.data(), want, *offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t written = 0;
    while (written < size_t(got)) {
      const ssize_t w = ::write(out, buf.data() + written, size_t(got) - written);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return -1;
      written += size_t(w);
    }
    *offset += got;
    done += size_t(got);
  }
  return int64_t(done);
}

// Starts writing back what was written so far, so that the flush when the
// file is complete has little left to do.
void startWriteBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// The window gets its turn every 20 ms of copying, not at every block: a
// set of many small members would otherwise spend its time polling.
void processPendingEvents() {
  static QElapsedTimer since;
  if (since.isValid() && since.elapsed() < 20) return;
  since.start();
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Data below this size goes through the output buffer; above it the
// kernel copies it.
constexpr int64_t kKernelCopyFrom = 64 * 1024;
constexpr size_t kPendingMax = 256 * 1024;

// Writes what waits in the output buffer; false on a write error.
bool flushPending(std::string& pending, AtomicFile* file) {
  if (pending.empty() || !file) return true;
  const bool ok = file->write(pending.data(), pending.size());
  pending.clear();
  return ok;
}

// Small writes are collected and go out in large blocks.
bool bufferedWrite(std::string& pending, AtomicFile* file, const char* p, size_t n) {
  if (pending.size() + n > kPendingMax && !flushPending(pending, file)) return false;
  if (n >= kPendingMax) return file->write(p, n);
  pending.append(p, n);
  return true;
}

QString threeDigits(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

QString canonicalOrAbsolute(const QString& path) {
  const QFileInfo fi(path);
  const QString c = fi.canonicalFilePath();
  return c.isEmpty() ? fi.absoluteFilePath() : c;
}

void setFileTime(int fd, const QDateTime& when) {
  if (fd < 0 || !when.isValid()) return;
  struct timespec times[2];
  const qint64 ms = when.toMSecsSinceEpoch();
  times[0].tv_sec = times[1].tv_sec = time_t(ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = long(ms % 1000) * 1000000L;
  ::futimens(fd, times);
}

int labelNumber(const QString& label) {
  if (!label.startsWith(QLatin1String("PKBACK# "))) return 0;
  bool ok = false;
  const int n = label.mid(8, 3).toInt(&ok);
  return ok ? n : 0;
}

// The name of the joined archive: the extension becomes ".zip".
QString withZipExtension(const QString& name) {
  const QFileInfo fi(name);
  const QString base = fi.fileName().contains(u'.') ? fi.completeBaseName() : fi.fileName();
  return QDir(fi.absolutePath()).filePath(base + QStringLiteral(".zip"));
}

}  // namespace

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
    texts << QStringLiteral("The set is incomplete: these disks hold part of it: %1").arg(volumes.join(QStringLiteral(", ")));
  return texts;
}

QString numberedName(const QString& target, int volume) {
  const QFileInfo fi(target);
  QString name = fi.completeBaseName() + threeDigits(volume);
  if (!fi.suffix().isEmpty()) name += u'.' + fi.suffix();
  return QDir(fi.absolutePath()).filePath(name);
}

int volumeNumberOf(const QString& name) {
  const QString base = QFileInfo(name).completeBaseName();
  if (base.size() < 3) return -1;
  const QString digits = base.right(3);
  for (QChar c : digits)
    if (!c.isDigit()) return -1;
  return digits.toInt();
}

QString siblingVolume(const QString& volumeName, int volume) {
  const QFileInfo fi(volumeName);
  QString base = fi.completeBaseName();
  base.chop(std::min<qsizetype>(3, base.size()));
  QString name = base + threeDigits(volume);
  if (!fi.suffix().isEmpty()) name += u'.' + fi.suffix();
  return QDir(fi.absolutePath()).filePath(name);
}

QString volumeLabelFor(int volume) { return QStringLiteral("PKBACK# ") + threeDigits(volume + 1); }

bool relocateCentralHeader(unsigned char* header, std::string& extra, uint32_t disk, uint64_t offset) {
  using namespace zipformat;
  const bool wideOffset = get32(header + 42) == Saturated32;
  const bool wideDisk = get16(header + 34) == Saturated16;
  // The ZIP64 field holds, in this order, only the values whose header field
  // is saturated: unpacked size, packed size, offset, disk.
  size_t offsetAt = 0, diskAt = 0;
  if (wideOffset || wideDisk) {
    auto* p = reinterpret_cast<unsigned char*>(extra.data());
    size_t pos = 0;
    bool found = false;
    while (extra.size() - pos >= 4) {
      const size_t size = get16(p + pos + 2);
      if (get16(p + pos) == ExtraZip64 && size <= extra.size() - pos - 4) {
        size_t at = pos + 4;
        const size_t end = at + size;
        if (get32(header + 24) == Saturated32) at += 8;
        if (get32(header + 20) == Saturated32) at += 8;
        if (wideOffset) {
          if (at + 8 > end) return false;
          offsetAt = at;
          at += 8;
        }
        if (wideDisk) {
          if (at + 4 > end) return false;
          diskAt = at;
        }
        found = true;
        break;
      }
      pos += 4 + size;
    }
    if (!found) return false;
  }
  if (!wideOffset && offset >= Saturated32) return false;
  if (!wideDisk && disk >= Saturated16) return false;
  auto* p = reinterpret_cast<unsigned char*>(extra.data());
  if (wideOffset) put64(p + offsetAt, offset);
  else put32(header + 42, uint32_t(offset));
  if (wideDisk) put32(p + diskAt, disk);
  else put16(header + 34, uint16_t(disk));
  return true;
}

void relocateZip64Trailer(unsigned char* trailer, uint32_t lastDisk, uint32_t directoryDisk,
                          uint64_t directoryOffset, uint64_t recordOffset) {
  using namespace zipformat;
  put32(trailer + 16, lastDisk);
  put32(trailer + 20, directoryDisk);
  put64(trailer + 48, directoryOffset);
  unsigned char* locator = trailer + Zip64EndRecordSize;
  put32(locator + 4, lastDisk);
  put64(locator + 8, recordOffset);
  put32(locator + 16, lastDisk + 1);
}

}  // namespace zipspan

// ---------------------------------------------------------------- writing

// The body of a write or a join: an engine error gives -7, lack of memory
// -8, any other failure -9, each with its message; the batch ends for the
// progress display and the input is closed in every case.
int TZipEngine::runSpanBody(const std::function<void()>& body) {
  int result = 0;
  try {
    body();
  } catch (const EZipEngine& e) {
    ShowEngineError(e);
    result = -7;
  } catch (const std::bad_alloc&) {
    ShowZipMessage(zipmsg::OutOfMemory);
    result = -8;
  } catch (const std::exception& e) {
    ShowZipMessage(zipmsg::SpanUnknownError, QStringLiteral("\n") + QString::fromLocal8Bit(e.what()));
    result = -9;
  }
  if (OnProgress) OnProgress(this, ProgBatchEnd, QString(), 0);
  inHandle_->close();
  return result;
}

namespace {

// The directory walked header by header; the steps that are no header
// become the engine's errors.
bool nextHeader(zipformat::DirectoryWalk& walk, zipformat::DirectoryEntry& d) {
  using Step = zipformat::DirectoryWalk::Step;
  switch (walk.next(d)) {
    case Step::Entry: return true;
    case Step::End: return false;
    case Step::BadSignature: throw EZipEngine(zipmsg::CentralSigWrong, true);
    case Step::ShortName: throw EZipEngine(zipmsg::CentralNameReadError, true);
    case Step::ShortExtra: throw EZipEngine(zipmsg::CentralExtraReadError, true);
    case Step::ShortComment: throw EZipEngine(zipmsg::FileCommentReadError, true);
    case Step::ShortHeader:
    case Step::Overrun: break;
  }
  throw EZipEngine(zipmsg::CentralHeaderReadError, true);
}

zipformat::WideFields wideOf(const zipformat::DirectoryEntry& d) {
  const zipformat::CentralHeader& c = d.fields;
  return zipformat::widenedFields(d.extra, c.unpackedSize, c.packedSize, c.localHeaderOffset, c.diskStart);
}

// The end record's disk and offset fields take their new values; a field
// the source saturated stays saturated (its ZIP64 value counts), so that a
// set joined again gives the source's bytes.
void relocateEndRecord(zipformat::EndRecord& out, const zipformat::EndRecord& source, uint32_t thisDisk,
                       uint32_t directoryDisk, uint64_t directoryOffset, bool zip64) {
  using namespace zipformat;
  auto disk = [&](uint16_t& field, uint16_t was, uint32_t value) {
    if (was == Saturated16) return;
    if (value >= Saturated16 && !zip64) throw std::runtime_error("More volumes than the end record can count");
    field = uint16_t(std::min<uint32_t>(value, Saturated16));
  };
  disk(out.thisDisk, source.thisDisk, thisDisk);
  disk(out.directoryDisk, source.directoryDisk, directoryDisk);
  if (source.directoryOffset == Saturated32) return;
  if (directoryOffset >= Saturated32 && !zip64) throw std::runtime_error("The directory's offset passes 4 GiB");
  out.directoryOffset = uint32_t(std::min<uint64_t>(directoryOffset, Saturated32));
}

}  // namespace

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
      if (OnProgress)
        OnProgress(this, ProgFileBegin, dirText, int64_t(place.size) + trailerSize + end.commentLength);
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
    if (!fixed && !tovrik::drives().removableService())
      throw EZipEngine(zipmsg::RemovableServiceMissing, true);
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
      const QString question = sameSet && number - 1 < currentDisk_
                                   ? zipmsg::format(zipmsg::PreviousDisk, number)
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
      const int64_t got = copyBytes(inHandle_->handle(), &offset, s.out->fd(), size_t(n), buf);
      if (got < 0) throw EZipEngine(zipmsg::WriteError, true);
      if (got != n || inHandle_->skip(size_t(n)) != size_t(n)) throw EZipEngine(errorId, true);
    }
    if (s.reportCopyProgress && OnProgress) OnProgress(this, ProgBytes, QString(), n);
    s.bytesOnVolume += n;
    s.room -= n;
    length -= n;
    if (s.bytesOnVolume % (int64_t(32) << 20) < n) startWriteBack(s.out->fd());
  }
}

int TZipEngine::RunFormat() {
  const int result = OnFormatDisk ? OnFormatDisk(this, driveRoot_, volumeLabel_, ConfirmErase)
                                  : (tovrik::drives().formatVolume(driveRoot_, volumeLabel_) ? 0 : -1);
  // A formatted disk is mounted again, perhaps under its new label.
  if (result >= 0) followDisk();
  return result;
}

void TZipEngine::rebaseSpanNames(const QString& oldRoot, const QString& newRoot) {
  if (!span_) return;
  for (QString* path : {&span_->outFileName, &span_->outName})
    if (path->startsWith(oldRoot)) *path = newRoot + path->mid(oldRoot.size());
}

// ---------------------------------------------------------------- joining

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
      using namespace zipformat;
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
      if (canonicalOrAbsolute(out) == canonicalOrAbsolute(lastAbs))
        throw EZipEngine(zipmsg::JoinOntoOwnVolume, true);
      s.joined = std::make_unique<AtomicFile>(out);
      if (!s.joined->open()) throw EZipEngine(zipmsg::CreateOutputFailed, true);
      s.joinedPos = 0;

      // Find the last volume: on a removable drive the user is asked for
      // disks until one holds an end record.
      EndRecord end;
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
        if (LocateEndRecord(end, false)) break;
      }
      // The end record's fields, or the ZIP64 end record's where they are
      // saturated.
      const DirectoryPlace place = directoryPlace(end, zip64End_, uint64_t(endRecordPos_));
      const std::optional<Zip64End> zip64 = zip64End_;
      s.inFileDate = QFileInfo(inFileName_).lastModified();
      lastDisk_ = int(place.thisDisk);
      // Joining over one of the set's own volumes would destroy the set.
      const QString outCanonical = canonicalOrAbsolute(out);
      if (isFixedOrNetwork(type)) {
        for (int v = 0; v <= lastDisk_; ++v)
          if (canonicalOrAbsolute(zipspan::siblingVolume(inFileName_, v + 1)) == outCanonical)
            throw EZipEngine(zipmsg::JoinOntoOwnVolume, true);
      } else if (outCanonical == canonicalOrAbsolute(inFileName_)) {
        throw EZipEngine(zipmsg::JoinOntoOwnVolume, true);
      }
      const int64_t lastEndPos = endRecordPos_;
      const int directoryDisk = int(place.disk);
      if (directoryDisk != lastDisk_) OpenVolume(directoryDisk);
      else currentDisk_ = lastDisk_;
      if (!inHandle_->seek(int64_t(place.statedOffset))) throw EZipEngine(zipmsg::InputSeekError, true);
      auto readSet = [this](void* dst, size_t n) { return readAcrossVolumes(dst, n); };

      // First pass over the directory: where each member is and its size.
      int64_t total = 0;
      DirectoryEntry d;
      DirectoryWalk first(place.size, readSet);
      while (nextHeader(first, d)) {
        const WideFields wide = wideOf(d);
        SpanEntryInfo& info = s.infos[{wide.disk, wide.offset}];
        info.compressedSize = wide.packed;
        info.crc = d.fields.crc;
        info.name = QByteArray(d.name.data(), qsizetype(d.name.size()));
        total += int64_t(d.name.size() + d.extra.size() + d.comment.size() + wide.packed);
      }

      OpenVolume(0);
      s.reportCopyProgress = true;
      if (OnProgress) {
        OnProgress(this, ProgFileCount, QString(), int64_t(first.count()));
        OnProgress(this, ProgTotalSize, QString(), total);
      }
      unsigned char marker[4];
      if (readAcrossVolumes(marker, 4) != 4 || get32(marker) != SpanMarker)
        throw EZipEngine(zipmsg::SpanMarkerReadError, true);

      // The members, volume after volume.
      std::string extra;
      for (size_t i = 0; i < s.infos.size(); ++i) {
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
        if (descriptor) {
          // With or without its signature (the CRC that follows it tells),
          // with 32- or 64-bit sizes (the local header's ZIP64 field tells,
          // and the packed size read must agree).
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
      }

      // Second pass over the directory, every member now on volume 0.
      s.reportCopyProgress = false;
      if (currentDisk_ < directoryDisk) OpenVolume(directoryDisk);
      if (currentDisk_ != directoryDisk || !inHandle_->seek(int64_t(place.statedOffset)))
        throw EZipEngine(zipmsg::CentralHeaderReadError, true);
      const int64_t dirOffset = s.joinedPos;
      DirectoryWalk second(place.size, readSet);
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

      // The ZIP64 records and the end record count every member as on this
      // one disk.
      if (currentDisk_ != lastDisk_) OpenVolume(lastDisk_);
      if (zip64) {
        unsigned char z[Zip64TrailerSize];
        if (!inHandle_->seek(lastEndPos - int64_t(sizeof z)) || inHandle_->read(z, sizeof z) != sizeof z)
          throw EZipEngine(zipmsg::EndRecordReadError, true);
        zipspan::relocateZip64Trailer(z, 0, 0, uint64_t(dirOffset), uint64_t(s.joinedPos));
        WriteJoin(z, sizeof z, zipmsg::EndRecordWriteError);
      }
      EndRecord joinedEnd = end;
      relocateEndRecord(joinedEnd, end, 0, 0, uint64_t(dirOffset), zip64.has_value());
      joinedEnd.entriesOnDisk = end.totalEntries;
      unsigned char rec[EndRecordSize];
      joinedEnd.encode(rec);
      WriteJoin(rec, sizeof rec, zipmsg::EndRecordWriteError);
      if (!inHandle_->seek(lastEndPos + int64_t(sizeof rec))) throw EZipEngine(zipmsg::InputSeekError, true);
      CopyJoin(end.commentLength, zipmsg::ArchiveCommentReadError);

      if (!flushPending(s.pending, s.joined.get())) throw EZipEngine(zipmsg::WriteError, true);
      setFileTime(s.joined->fd(), s.inFileDate);
      // The joined archive takes its name in one step; an archive of that
      // name goes (as HowToDelete says) only as it does.
      if (!commitOver(*s.joined, AtomicFile::defaultMode())) throw EZipEngine(zipmsg::WriteError, false);
      target = out;
    });
    // An incomplete join never appears under the target's name.
    s.joined.reset();
    if (result != 0) target.clear();
  }
  span_.reset();
  unzipBusy_ = false;
  return result;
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
      const int64_t got = copyBytes(inHandle_->handle(), &offset, s.joined->fd(), size_t(n), buf);
      if (got < 0) throw EZipEngine(errorId, true);
      if (got != n || inHandle_->skip(size_t(n)) != size_t(n)) throw EZipEngine(errorId, true);
    }
    s.joinedPos += n;
    if (s.reportCopyProgress && OnProgress) OnProgress(this, ProgBytes, QString(), n);
    if (s.joinedPos % (int64_t(32) << 20) < n) startWriteBack(s.joined->fd());
    length -= n;
  }
}
