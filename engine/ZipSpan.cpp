// Multi-volume sets, the parts that writing (SpanWrite.cpp) and joining
// (SpanJoin.cpp) share: the body that turns failures into results, the
// buffered output, the directory walk and the records pointed at their
// volumes. The volume names are in SpanNames.cpp.
#include "ZipSpan.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include "SpanSteps.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"

namespace zipspan {

namespace {
// Writes up to this size wait in the output buffer and go out together.
constexpr size_t kPendingMax = 256 * 1024;
}  // namespace

bool isFixedOrNetwork(tovrik::DriveType t) { return t == tovrik::DriveType::Fixed || t == tovrik::DriveType::Remote; }

void processPendingEvents() {
  // The timer is shared by all callers, so events are processed at most once per 20 ms. The first
  // call, made while the timer is not yet started, always processes them.
  static QElapsedTimer since;
  if (since.isValid() && since.elapsed() < 20) return;
  since.start();
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool flushPending(std::string& pending, AtomicFile* file) {
  // An empty buffer or a missing file counts as success. The buffer is emptied even when the write
  // fails, so those bytes are never retried.
  if (pending.empty() || !file) return true;
  const bool ok = file->write(pending.data(), pending.size());
  pending.clear();
  return ok;
}

bool bufferedWrite(std::string& pending, AtomicFile* file, const char* p, size_t n) {
  // With the 256 KiB limit, 200 KiB pending plus a 100 KiB write flushes the 200 KiB and then
  // buffers the 100 KiB. A write of 256 KiB or more goes out directly, after the flush, so order
  // is kept.
  if (pending.size() + n > kPendingMax && !flushPending(pending, file)) return false;
  if (n >= kPendingMax) return file->write(p, n);
  pending.append(p, n);
  return true;
}

QString canonicalOrAbsolute(const QString& path) {
  const QFileInfo fi(path);
  const QString c = fi.canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist, so a file not yet created still
  // gets an absolute path.
  return c.isEmpty() ? fi.absoluteFilePath() : c;
}

void setFileTime(int fd, const QDateTime& when) {
  if (fd < 0 || !when.isValid()) return;
  struct timespec times[2];
  const qint64 ms = when.toMSecsSinceEpoch();
  // Access and modification times both become when; 1500 ms gives 1 s and 500000000 ns.
  times[0].tv_sec = times[1].tv_sec = time_t(ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = long(ms % 1000) * 1000000L;
  ::futimens(fd, times);
}

bool nextHeader(zipformat::DirectoryWalk& walk, zipformat::DirectoryEntry& d) {
  using Step = zipformat::DirectoryWalk::Step;
  // Truncated headers and overruns share the generic central header read error, while the other
  // failures each have their own message.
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

void relocateEndRecord(zipformat::EndRecord& out, const zipformat::EndRecord& source, uint32_t thisDisk,
                       uint32_t directoryDisk, uint64_t directoryOffset, bool zip64) {
  using namespace zipformat;
  // A field saturated in the source stays as it is, since its value lives in the ZIP64 record.
  // Otherwise a value too big for 16 bits is clamped to 0xFFFF under ZIP64 and rejected without
  // it. For example, disk 70000 with ZIP64 writes 0xFFFF. The directory offset follows the same
  // rule with 32 bits.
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

bool relocateCentralHeader(unsigned char* header, std::string& extra, uint32_t disk, uint64_t offset) {
  using namespace zipformat;
  // Offsets 42 and 34 of a central header hold the local header offset and the starting disk.
  // Offsets 24 and 20 hold the two sizes, and each saturated size takes 8 bytes of the ZIP64 field
  // ahead of the offset.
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
          // A ZIP64 field too short for a saturated value could only be fixed by growing the
          // header, so nothing is written.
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
  // Unsaturated fields must take the new value directly. An offset of 4 GiB or more, or a disk of
  // 65535 or more, would need a ZIP64 entry that the header lacks.
  if (!wideOffset && offset >= Saturated32) return false;
  if (!wideDisk && disk >= Saturated16) return false;
  auto* p = reinterpret_cast<unsigned char*>(extra.data());
  if (wideOffset) put64(p + offsetAt, offset);
  else put32(header + 42, uint32_t(offset));
  if (wideDisk) put32(p + diskAt, disk);
  else put16(header + 34, uint16_t(disk));
  return true;
}

void relocateZip64Trailer(unsigned char* trailer, uint32_t lastDisk, uint32_t directoryDisk, uint64_t directoryOffset,
                          uint64_t recordOffset) {
  using namespace zipformat;
  // In the ZIP64 end record, +16 is this disk, +20 the directory's disk and +48 the directory
  // offset. The locator after it holds the record's disk at +4, its offset at +8 and the disk
  // count at +16, so lastDisk 4 gives 5 disks.
  put32(trailer + 16, lastDisk);
  put32(trailer + 20, directoryDisk);
  put64(trailer + 48, directoryOffset);
  unsigned char* locator = trailer + Zip64EndRecordSize;
  put32(locator + 4, lastDisk);
  put64(locator + 8, recordOffset);
  put32(locator + 16, lastDisk + 1);
}

}  // namespace zipspan

// The body of a write or a join: an engine error gives -7, lack of memory
// -8, any other failure -9, each with its message; the batch ends for the
// progress display and the input is closed in every case.
int TZipEngine::runSpanBody(const std::function<void()>& body) {
  int result = 0;
  // bad_alloc derives from std::exception, so it is caught before the general handler to get its
  // own result.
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
  // Every handler returns normally, so the batch end and the close run after any failure.
  if (OnProgress) OnProgress(this, ProgBatchEnd, QString(), 0);
  inHandle_->close();
  return result;
}
