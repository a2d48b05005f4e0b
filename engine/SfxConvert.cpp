// Self-extracting conversion: a ZIP archive behind a stub program and the
// header that tells the stub what to do, and back; and the rebuild that puts
// a new stub image in front of a changed self-extracting archive. Everything
// is streamed through one block buffer; the new file is written unnamed and
// appears under its name only when it is complete, flushed and measured.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AtomicFile.h"
#include "BusyCursor.h"
#include "EngineLibrary.h"
#include "Prompts.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"
#include "SfxHeader.h"
#include "SfxIcon.h"
#include "Shell.h"
#include "ZipDirectory.h"
#include "ZipSpan.h"

namespace {

// CopyBytes moves data in 8192-byte blocks; a front larger than kLargestStub (16 MiB) is not
// searched for an icon.
constexpr int64_t kCopyBlock = 8192;
constexpr int64_t kLargestStub = 16 * 1024 * 1024;

// Writes every byte or fails: a short write continues from where it stopped, an interrupted call
// is retried, and a zero or failed write returns false.
bool writeAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
  }
  return true;
}

// Returns the size of the open file, or -1 when fstat fails, which the size checks count as a
// failure.
int64_t fdSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// The name with its last extension replaced (".zip" -> ".exe").
QString withExtension(const QString& name, const char* ext) {
  // A dot counts only when it comes after the last slash, so "a.zip" gives "a.exe" while "d.v/a"
  // gives "d.v/a.exe".
  const int dot = name.lastIndexOf(u'.');
  const int slash = name.lastIndexOf(u'/');
  return (dot > slash ? name.left(dot) : name) + QLatin1String(ext);
}

// A self-extractor may run: execute permission wherever the umask gives read.
mode_t programMode() {
  // Each read bit, shifted two places, becomes the matching execute bit, so 0644 gives 0755 and
  // 0640 gives 0750.
  const mode_t m = AtomicFile::defaultMode();
  return m | ((m & 0444) >> 2);
}

// The flag byte of the header from the component's options.
unsigned char headerFlags(SFXOpts o, OvrOpts mode) {
  // SFXToZip reverses this mapping. The size-check bit is inverted and set when checking is off,
  // and OvrConfirm sets neither overwrite bit.
  unsigned char f = 0;
  if (o.contains(SFXAskCmdLine)) f |= SFXH_ASK_CMDLINE;
  if (o.contains(SFXAskFiles)) f |= SFXH_ASK_FILES;
  if (o.contains(SFXHideOverWriteBox)) f |= SFXH_HIDE_OVERWRITE;
  if (mode == OvrAlways) f |= SFXH_OVR_ALWAYS;
  if (mode == OvrNever) f |= SFXH_OVR_NEVER;
  if (!o.contains(SFXCheckSize)) f |= SFXH_NO_CHECK_SIZE;
  if (o.contains(SFXAutoRun)) f |= SFXH_AUTORUN;
  if (o.contains(SFXNoSuccessMsg)) f |= SFXH_NO_SUCCESS_MSG;
  return f;
}

QString headerText(const SfxHeader& h, int i) {
  return QString::fromUtf8(reinterpret_cast<const char*>(h.text[i]), qsizetype(h.len[i]));
}

}  // namespace

// A count below zero copies to the end of the input, a positive count must be met exactly (input
// that ends early gives -2), and zero copies nothing. Every block is reported as progress when
// ReportCopyProgress is set, and events are processed after each block so the interface keeps
// responding. The result is 0 or -2.
int TZipEngine::copyBlocks(const std::function<int64_t(char*, int64_t)>& read, int toFd, int64_t count) {
  std::vector<char> buf(kCopyBlock);
  while (count != 0) {
    const int64_t want = count < 0 ? kCopyBlock : std::min(count, kCopyBlock);
    const int64_t got = read(buf.data(), want);
    if (got < 0) return -2;
    if (got == 0) return count < 0 ? 0 : -2;
    if (!writeAll(toFd, buf.data(), size_t(got))) return -2;
    if (count > 0) count -= got;
    if (ReportCopyProgress && OnProgress) OnProgress(this, ProgBytes, QString(), got);
    QCoreApplication::processEvents();
  }
  return 0;
}

int TZipEngine::CopyBytes(ZipInput& from, int toFd, int64_t count) {
  return copyBlocks([&](char* dst, int64_t n) { return int64_t(from.read(dst, size_t(n))); }, toFd, count);
}

int TZipEngine::CopyBytes(QIODevice& from, int toFd, int64_t count) {
  return copyBlocks([&](char* dst, int64_t n) { return int64_t(from.read(dst, n)); }, toFd, count);
}

// Every offset that points into the archive is moved here: the local header
// offsets of the directory (in a header's ZIP64 field where its own field
// holds 0xFFFFFFFF), the directory's offset in the ZIP64 end record and in
// the end record, and the locator's offset of the ZIP64 end record. Headers
// keep their lengths: an offset that no longer fits where it is kept is
// refused, with a message.
int TZipEngine::ShiftCentralDir(ZipInput& from, int toFd, const zipformat::EndRecord& end, int64_t shift) {
  using namespace zipformat;
  // Gets the directory's size and stated start from the end record, the ZIP64 end record when
  // there is one, and the end record's position.
  const DirectoryPlace place = directoryPlace(end, zip64End_, uint64_t(endRecordPos_));
  const auto tooFar = [&]() {
    ShowZipMessage(zipmsg::CentralHeaderWriteError,
                   QStringLiteral(": an offset moved by %1 bytes no longer fits its 32-bit field").arg(shift));
    return -2;
  };
  // The walk reads from wherever from stands; each caller first copies up to the directory's
  // stated offset, so the walk starts on its first header.
  DirectoryWalk walk(place.size, [&](void* dst, size_t n) { return from.read(dst, n); });
  DirectoryEntry d;
  for (;;) {
    const DirectoryWalk::Step step = walk.next(d);
    if (step == DirectoryWalk::Step::End) break;
    if (step != DirectoryWalk::Step::Entry) return -2;  // 11013, 11015, 11042
    const CentralHeader& c = d.fields;
    // Fields that are saturated in the header are taken from its ZIP64 extra, so the offset is the
    // real 64-bit one.
    const WideFields wide = widenedFields(d.extra, c.unpackedSize, c.packedSize, c.localHeaderOffset, c.diskStart);
    const int64_t moved = int64_t(wide.offset) + shift;
    // The header or its ZIP64 extra is rewritten in place; a moved offset below zero, or one that
    // cannot be stored, is refused through tooFar.
    if (moved < 0 || !zipspan::relocateCentralHeader(d.header, d.extra, wide.disk, uint64_t(moved))) return tooFar();
    if (!writeAll(toFd, d.header, sizeof d.header)) return -2;  // 11029
    for (const std::string* part : {&d.name, &d.extra, &d.comment})
      if (!writeAll(toFd, part->data(), part->size())) return -2;  // 11042
    if (ReportCopyProgress && OnProgress)
      OnProgress(this, ProgBytes, QString(),
                 int64_t(sizeof d.header + d.name.size() + d.extra.size() + d.comment.size()));
  }
  // The ZIP64 end record and its locator follow the directory as one block. Byte 48 of the record
  // holds the directory offset and byte 8 of the locator holds the record's own offset; both move
  // by shift.
  if (zip64End_) {
    unsigned char z[Zip64TrailerSize];
    if (from.read(z, sizeof z) != sizeof z || !zip64EndFrom(z)) return -2;
    put64(z + 48, uint64_t(int64_t(get64(z + 48)) + shift));
    unsigned char* locator = z + Zip64EndRecordSize;
    put64(locator + 8, uint64_t(int64_t(get64(locator + 8)) + shift));
    if (!writeAll(toFd, z, sizeof z)) return -2;
  }
  if (from.skip(EndRecordSize) != EndRecordSize) return -2;  // 11043
  EndRecord moved = end;
  // A saturated offset stays saturated, because its real value has moved in the ZIP64 record; any
  // other offset must stay below Saturated32 after the shift.
  if (end.directoryOffset != Saturated32) {
    const int64_t offset = int64_t(end.directoryOffset) + shift;
    if (offset < 0 || offset >= int64_t(Saturated32)) return tooFar();
    moved.directoryOffset = uint32_t(offset);
  }
  unsigned char e[EndRecordSize];
  moved.encode(e);
  if (!writeAll(toFd, e, sizeof e)) return -2;                   // 11030
  // The archive comment follows the end record and ends the copy.
  if (CopyBytes(from, toFd, end.commentLength) != 0) return -2;  // 11044
  return 0;
}

// Where the directory starts by the end records (ZIP64 values included).
int64_t TZipEngine::statedDirectoryOffset(const zipformat::EndRecord& end) const {
  return int64_t(zipformat::directoryPlace(end, zip64End_, uint64_t(endRecordPos_)).statedOffset);
}

// Reads the stub back from the first stubSize bytes of the output, finds its icon image and
// overwrites it in place with the image built from SFXIcon. Returns -10 when the stub has no
// image, -12 when the icon file gives none, and -11 for a read, write or memory failure.
int TZipEngine::ReplaceStubIcon(int toFd, int64_t stubSize) {
  int result = -11;
  try {
    std::vector<unsigned char> stub(size_t(std::max<int64_t>(stubSize, 0)));
    if (::pread(toFd, stub.data(), stub.size(), 0) != ssize_t(stub.size())) return -11;
    const int64_t pos = sfxicon::findImage(stub.data(), stub.size());
    if (pos < 0) return -10;
    std::string image;
    if (!sfxicon::imageOfIconFile(SFXIcon.toStdString(), image)) return -12;
    result = ::pwrite(toFd, image.data(), image.size(), pos) == ssize_t(image.size()) ? 0 : -11;
  } catch (const std::bad_alloc&) {
    result = -11;
  }
  // pread and pwrite leave the file position at the end of the copy.
  return result;
}

int TZipEngine::ZipToSFX() {
  int result = -9;
  ReportCopyProgress = true;
  // An empty self-extractor needs no archive, so only a real conversion checks for one.
  if (!MakingEmptySFX && !(QFileInfo(zipFileName_).isFile())) {
    ShowZipMessage(zipmsg::NoZipFile);
    return -9;
  }

  const QByteArray texts[SFXH_TEXTS] = {SFXCaption.toUtf8(), SFXDefaultDir.toUtf8(), SFXCommandLine.toUtf8(),
                                        SFXMessage.toUtf8()};
  size_t lens[SFXH_TEXTS];
  const char* ptrs[SFXH_TEXTS];
  bool tooLong = false;
  for (int i = 0; i < SFXH_TEXTS; ++i) {
    lens[i] = size_t(texts[i].size());
    ptrs[i] = texts[i].constData();
    // One text over SFXH_MAX_TEXT refuses the whole header; headerSize is still computed so that
    // the message can show the total.
    tooLong = tooLong || lens[i] > SFXH_MAX_TEXT;
  }
  const size_t headerSize = sfxh_size(lens);
  if (tooLong) {
    ShowZipMessage(zipmsg::SfxTextsTooLong,
                   QStringLiteral("\nSFXCaption + SFXDefaultDir + SFXCommandLine + SFXMessage = ") +
                       QString::number(headerSize + 1));
    return -9;
  }

  // The stub: SFXPath, else ZIPSTUB.BIN in the current folder, the program's
  // folder and DLLDirectory (the last name tried stays in SFXPath).
  if (!QFileInfo(SFXPath).isFile()) {
    // The bare name is looked up in the current folder; appFolder already ends in a slash, while
    // DLLDirectory does not.
    QStringList tries{QStringLiteral("ZIPSTUB.BIN"), enginelib::appFolder() + QStringLiteral("ZIPSTUB.BIN")};
    if (!dllDirectory_.isEmpty()) tries << dllDirectory_ + QStringLiteral("/ZIPSTUB.BIN");
    bool found = false;
    for (const QString& t : tries) {
      SFXPath = t;
      if (QFileInfo(t).isFile()) {
        found = true;
        break;
      }
    }
    if (!found) {
      ShowZipMessage(zipmsg::SfxStubMissing);
      return -9;
    }
  }

  std::vector<unsigned char> header;
  try {
    header.resize(headerSize);
  } catch (const std::bad_alloc&) {
    ShowZipMessage(zipmsg::OutOfMemory);
    return -9;
  }
  // The guard restores the cursor on every return from here on.
  BusyCursor busy;
  sfxh_write(header.data(), headerFlags(SFXOptions, SFXOverWriteMode), ptrs, lens);

  // An empty self-extractor is written under zipFileName_ itself; a conversion needs a ".zip" name
  // and writes to the same name with ".exe".
  QString output = zipFileName_;
  if (!MakingEmptySFX) {
    if (!zipFileName_.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
      ShowZipMessage(zipmsg::SfxNotZip);
      return -9;
    }
    output = withExtension(zipFileName_, ".exe");
  }

  // The output stays unnamed until commitOver, so the old file keeps its name through every
  // failure below.
  AtomicFile out(output);
  if (!out.open()) return -1;
  const int fd = out.fd();

  int64_t stubSize = -1, archiveSize = -1;
  QFile stub(SFXPath);
  if (!stub.open(QIODevice::ReadOnly)) {
    result = -3;
  } else {
    stubSize = stub.size();
    if (OnProgress) {
      const int64_t total = stubSize + int64_t(headerSize) + (MakingEmptySFX ? 0 : QFileInfo(zipFileName_).size());
      OnProgress(this, ProgFileBegin, output, total);
    }
    // The whole stub is copied, then its icon is patched in the copy before the header is
    // appended.
    result = CopyBytes(stub, fd, -1);
    stub.close();
    if (result == 0 && !SFXIcon.isEmpty()) result = ReplaceStubIcon(fd, stubSize);
  }
  if (result == 0 && !writeAll(fd, header.data(), header.size())) result = -2;

  // The empty archive is an end record whose fields are all zero except its signature and, at byte
  // 16, the directory offset, which points right after the header. A 40000-byte stub with a
  // 300-byte header gives 40300.
  if (result == 0 && MakingEmptySFX) {
    unsigned char e[zipformat::EndRecordSize] = {};
    zipformat::put32(e, zipformat::EndRecordSig);
    zipformat::put32(e + 16, uint32_t(stubSize + int64_t(headerSize)));
    if (!writeAll(fd, e, sizeof e)) result = -2;
  } else if (result == 0) {
    try {
      inFileName_ = zipFileName_;
      zipformat::EndRecord end;
      LocateEndRecord(end, true);
      // The end-record search runs before the directory is read again: take
      // the structure as List found it.
      ZipInput& in = *inHandle_;
      if (!in.seek(0)) throw EZipEngine(zipmsg::InputSeekError, false);
      // An archive whose structure was found faulty is copied whole and unchanged, offsets
      // included, and is measured by its physical size.
      if (structureError_) {
        result = CopyBytes(in, fd, -1);
        archiveSize = physicalSize_;
      } else {
        // Otherwise the data up to the directory go across unchanged, and the directory follows
        // with every offset moved by the stub and header sizes. With 40000 and 300, a member at 0
        // ends up at 40300.
        result = CopyBytes(in, fd, statedDirectoryOffset(end));
        if (result == 0) result = ShiftCentralDir(in, fd, end, stubSize + int64_t(headerSize));
        archiveSize = logicalSize_;
      }
      // Any failure of the copy is reported as -3.
      if (result != 0) result = -3;
    } catch (...) {
      result = -3;
    }
    inHandle_->close();
  }

  const int64_t outSize = fdSize(fd);
  // An empty self-extractor is not measured. Otherwise the output must hold exactly the stub,
  // header and archive (for example 40000 + 300 + 120000 = 160300 bytes), or the result is -9.
  if (!(MakingEmptySFX && result == 0)) {
    if (result == 0 &&
        (stubSize < 0 || archiveSize < 0 || outSize < 0 || outSize != stubSize + archiveSize + int64_t(headerSize)))
      result = -9;
  }
  if (result != 0) return result;  // the unnamed output goes with `out`

  // The new file takes its name first; an old ".exe" of that name goes the
  // way HowToDelete says only then, and so does the converted ".zip".
  if (!commitOver(out, programMode())) return -1;
  if (!MakingEmptySFX) {
    // The converted archive is removed only after the new name is in place, and a failure to
    // remove it is only reported; the engine then works on the ".exe".
    removeConverted(zipFileName_);
    setZipFileName(output);
  }
  return 0;
}

void TZipEngine::ShowFileMessage(const QString& text) {
  lastMessage_ = text;
  // The box is skipped when Unattended, but the text is stored and raised as a message with code 0
  // either way.
  if (!Unattended) tovrik::prompts().message(tovrik::PromptKind::Plain, QString(), text, tovrik::BtnOk);
  raiseMessage(0, text);
}

bool TZipEngine::commitOver(AtomicFile& out, mode_t mode) {
  QString error;
  // With htdAllowUndo the shell replaces the old file in its undoable way; a failure shows the
  // shell's error text.
  if (tovrik::shellReplaceWith(out, mode, HowToDelete == htdAllowUndo, &error)) return true;
  ShowFileMessage(error);
  return false;
}

void TZipEngine::removeConverted(const QString& name) {
  QString error;
  // A positive return is reported as the file having been kept, together with the shell's reason.
  if (tovrik::shellRemoveFile(name, HowToDelete == htdAllowUndo, &error) > 0)
    ShowFileMessage(QStringLiteral("%1 was kept: %2").arg(name, error));
}

int TZipEngine::SFXToZip() {
  ReportCopyProgress = true;
  if (!QFileInfo(zipFileName_).isFile()) {
    ShowZipMessage(zipmsg::SfxNoExe);
    return -3;
  }
  if (!zipFileName_.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
    ShowZipMessage(zipmsg::SfxNotExe);
    return -3;
  }
  // A zero start offset means there are no bytes in front of the ZIP data, so there is nothing to
  // strip.
  if (zipStartOffset_ == 0) {
    ShowZipMessage(zipmsg::SfxUnknownType);
    return -9;
  }

  BusyCursor busy;
  const QString output = withExtension(zipFileName_, ".zip");
  AtomicFile out(output);
  if (!out.open()) return -1;
  const int fd = out.fd();

  int result = 0;
  int64_t expected = -1;
  const int64_t start = zipStartOffset_;
  try {
    inFileName_ = zipFileName_;
    zipformat::EndRecord end;
    LocateEndRecord(end, true);
    ZipInput& in = *inHandle_;
    // Only the last SFXH_MAX_SIZE bytes before the ZIP data are searched for the header.
    const int64_t n = std::min<int64_t>(start, SFXH_MAX_SIZE);
    std::vector<unsigned char> front(static_cast<size_t>(n));
    if (!in.seek(start - n) || in.read(front.data(), size_t(n)) != size_t(n)) {
      result = -2;
    } else {
      SfxHeader h;
      const long at = sfxh_find(front.data(), front.size(), &h);
      // at is the header's place within front, so the stub ends at start - n + at. When n equals
      // start, with start 40300 and at 40000, the stub is 40000 bytes.
      if (at >= 0) {
        // The icon comes from the stub in front of the header (a stub is a
        // small program: anything much larger in front is not searched).
        const int64_t stubSize = std::clamp<int64_t>(start - n + at, 0, kLargestStub);
        // A stub clamped to kLargestStub gives an empty buffer, so the icon search is skipped.
        std::vector<unsigned char> stub(size_t(stubSize == kLargestStub ? 0 : stubSize));
        if (!stub.empty() && in.seek(0) && in.read(stub.data(), stub.size()) == stub.size()) {
          const int64_t pos = sfxicon::findImage(stub.data(), stub.size());
          if (pos >= 0) {
            const std::string icon = sfxicon::iconFileOf(stub.data() + pos);
            SFXIcon = QByteArray(icon.data(), qsizetype(icon.size()));
          }
        }
        // The options are rebuilt from the header's flags as the reverse of headerFlags; the
        // message and the no-success flag count only in a header of form 'V'.
        SFXOptions = SFXOpts();
        SFXOverWriteMode = OvrConfirm;
        if (h.flags & SFXH_ASK_CMDLINE) SFXOptions = SFXOpts{SFXAskCmdLine};
        if (h.flags & SFXH_ASK_FILES) SFXOptions += SFXAskFiles;
        if (h.flags & SFXH_HIDE_OVERWRITE) SFXOptions += SFXHideOverWriteBox;
        if (h.flags & SFXH_OVR_ALWAYS) SFXOverWriteMode = OvrAlways;
        if (h.flags & SFXH_OVR_NEVER) SFXOverWriteMode = OvrNever;
        if (!(h.flags & SFXH_NO_CHECK_SIZE)) SFXOptions += SFXCheckSize;
        if (h.flags & SFXH_AUTORUN) SFXOptions += SFXAutoRun;
        if (h.form == 'V' && (h.flags & SFXH_NO_SUCCESS_MSG)) SFXOptions += SFXNoSuccessMsg;
        SFXCaption = headerText(h, SFXH_CAPTION);
        SFXDefaultDir = headerText(h, SFXH_DIR);
        SFXCommandLine = headerText(h, SFXH_CMDLINE);
        if (h.form == 'V') SFXMessage = headerText(h, SFXH_MESSAGE);
      }
      if (!in.seek(start)) {
        result = -3;
      } else if (!structureError_) {
        if (OnProgress) OnProgress(this, ProgFileBegin, output, logicalSize_ - start);
        // The data go from start up to the directory, and the directory's offsets move back by
        // start, so a member at 40300 lands at 0.
        result = CopyBytes(in, fd, statedDirectoryOffset(end) - start);
        if (result == 0) result = ShiftCentralDir(in, fd, end, -start);
        expected = logicalSize_;
        if (result != 0) result = -3;
      } else {
        if (OnProgress) OnProgress(this, ProgFileBegin, output, physicalSize_ - start);
        result = CopyBytes(in, fd, -1) == 0 ? 0 : -3;
        expected = physicalSize_;
      }
    }
  } catch (const std::bad_alloc&) {
    // Buffers that cannot be allocated give -10.
    result = -10;
  } catch (...) {
    result = -3;
  }
  inHandle_->close();

  const int64_t outSize = fdSize(fd);
  // The output must hold exactly what followed the front, which is expected - start bytes.
  if (result == 0 && (expected < 0 || outSize < 0 || outSize != expected - start)) result = -9;
  if (result != 0) return result;
  // A plain archive gets the default mode, without the execute bits that a self-extractor gets.
  if (!commitOver(out, AtomicFile::defaultMode())) return -1;
  removeConverted(zipFileName_);
  setZipFileName(output);
  return 0;
}

// Returns 0 when the archive has been rewritten with a new front, 1 when keepGoing stopped it with
// nothing replaced, and -1 for any failure, with errorText filled when given. usedImage tells
// whether imageFile supplied the front.
int TZipEngine::RebuildSFX(const QString& imageFile, const std::function<bool()>& keepGoing, QString* errorText,
                           bool* usedImage) {
  auto fail = [&](const QString& text) {
    if (errorText) *errorText = text;
    return -1;
  };
  if (usedImage) *usedImage = false;
  const int64_t start = zipStartOffset_;
  // The archive's own stub and header stay when they are there to read: a
  // header in the bytes just in front of the ZIP data.
  bool ownFront = false;
  // ownFront is true only when the file opens, the seek and the full read succeed, and a header is
  // found.
  if (start > 0) {
    QFile self(zipFileName_);
    const int64_t n = std::min<int64_t>(start, SFXH_MAX_SIZE);
    std::vector<unsigned char> front(static_cast<size_t>(n));
    SfxHeader h;
    ownFront = self.open(QIODevice::ReadOnly) && self.seek(start - n) &&
               self.read(reinterpret_cast<char*>(front.data()), n) == n &&
               sfxh_find(front.data(), front.size(), &h) >= 0;
  }
  if (!ownFront && usedImage) *usedImage = true;
  // The new front is either the archive's own first start bytes or the whole image file.
  QFile image(ownFront ? zipFileName_ : imageFile);
  if (!image.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read %1").arg(image.fileName()));
  // The new file takes the archive's name only at commit, so the archive can still be read below.
  AtomicFile out(zipFileName_);
  QString err;
  if (!out.open(&err)) return fail(err);
  const int fd = out.fd();
  const int64_t imageSize = ownFront ? start : image.size();

  // Blocks of 2048 bytes, asking before each whether to go on.
  std::vector<char> buf(2048);
  bool stopped = false;
  // Works like copyBlocks, but asks keepGoing before each block and does no progress reporting or
  // event processing; a result of 1 means stopped.
  auto copy = [&](auto&& read, int64_t count) -> int {
    while (count != 0) {
      if (keepGoing && !keepGoing()) {
        stopped = true;
        return 1;
      }
      const int64_t want = count < 0 ? int64_t(buf.size()) : std::min<int64_t>(count, int64_t(buf.size()));
      const int64_t got = read(buf.data(), want);
      if (got < 0) return -2;
      if (got == 0) return count < 0 ? 0 : -2;
      if (!writeAll(fd, buf.data(), size_t(got))) return -2;
      if (count > 0) count -= got;
    }
    return 0;
  };
  int result = copy([&](char* d, int64_t n) { return int64_t(image.read(d, n)); }, imageSize);
  image.close();
  // A stop returns 1 with no text, and the uncommitted output is dropped.
  if (result != 0) return result == 1 ? 1 : fail(QStringLiteral("Cannot read %1").arg(image.fileName()));
  try {
    inFileName_ = zipFileName_;
    zipformat::EndRecord end;
    LocateEndRecord(end, true);
    ZipInput& in = *inHandle_;
    auto readIn = [&](char* d, int64_t n) { return int64_t(in.read(d, size_t(n))); };
    // With no members, the input is placed zip64Bytes_ before the end record, and the shift sets
    // the stated directory offset to imageSize.
    if (end.totalEntries == 0) {
      // No members: only the end record follows the new image.
      result = in.seek(endRecordPos_ - zip64Bytes_)
                   ? ShiftCentralDir(in, fd, end, imageSize - statedDirectoryOffset(end))
                   : -3;
    } else if (!in.seek(start)) {
      result = -3;
    } else if (structureError_) {
      // A faulty structure is copied from start unchanged, without moving its offsets.
      result = copy(readIn, -1);
    } else {
      result = copy(readIn, statedDirectoryOffset(end) - start);
      // The old front of start bytes gives way to imageSize bytes; with start 40300 and imageSize
      // 52000, every offset grows by 11700.
      if (result == 0) result = ShiftCentralDir(in, fd, end, imageSize - start);
    }
  } catch (...) {
    result = -3;
  }
  inHandle_->close();
  // A stop during the archive copy is caught here before the result is judged, and it too drops
  // the output.
  if (stopped) return 1;
  if (result != 0) return fail(QStringLiteral("Cannot write %1").arg(zipFileName_));
  if (!out.commit(programMode(), &err)) return fail(err);
  setZipFileName(zipFileName_);
  return 0;
}
