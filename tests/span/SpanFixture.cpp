/*
 * Support routines for the span tests. run starts a program and returns its exit code, and
 * haveTool uses it to ask the shell whether a command exists. rawArchive builds a stored ZIP
 * archive field by field, so tests control descriptors, names, extra fields and comments exactly.
 * volumesOf finds a written set's numbered volumes, and checkSet parses them back: from the end
 * record in the last volume to the central directory, and from each directory entry to its local
 * header, reporting how the set is laid out. DiskDrives fakes a removable drive whose root link
 * insert repoints at another disk's folder, logging label, format and insert calls to events.
 */
#include "SpanFixture.h"

#include <zlib.h>

#include "ZipRecords.h"
#include "ZipSpan.h"

namespace span {

// Merged channels put stderr into output too; closing stdin at once keeps a program that reads
// input from waiting on it; the wait is capped at 600000 ms. A crash gives -1, as a failed start
// does.
int run(const QString& program, const QStringList& args, const QString& cwd, QByteArray* output) {
  QProcess p;
  if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted()) return -1;
  p.closeWriteChannel();
  p.waitForFinished(600000);
  if (output) *output = p.readAll();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// command -v exits 0 only when the shell can resolve the name, so this answers whether program can
// be run here.
bool haveTool(const QString& program) { return run(QStringLiteral("sh"), {"-c", "command -v " + program}) == 0; }

namespace {
// Little-endian, low byte first as ZIP stores integers: put16(b, 0x1234) appends 0x34 then 0x12.
void put16(QByteArray& b, uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void put32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
// The zlib CRC-32 from a start value of 0, the checksum ZIP keeps for each member.
uint32_t crcOf(const QByteArray& d) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.constData()), uInt(d.size())));
}
}  // namespace

// Local records go into out as they are built while central headers collect in dir, since the
// directory must follow all member data; the end record then points at dir. Method 0 means stored,
// so both sizes equal the data length.
QByteArray rawArchive(const std::vector<RawMember>& members, const QByteArray& comment) {
  QByteArray out, dir;
  for (const RawMember& m : members) {
    // Taken before the header is written: where this member's local header starts, which its
    // central header records.
    const uint32_t offset = uint32_t(out.size());
    const uint32_t crc = crcOf(m.data);
    // Any nonzero descriptor sets flag bit 3 and zeroes CRC and sizes in the local header; they
    // follow the data instead, 12 bytes of CRC and two sizes, with 16 putting the 4-byte signature
    // in front.
    const uint16_t flags = m.descriptor ? 0x0008 : 0;
    put32(out, zipformat::LocalHeaderSig);
    put16(out, 20);
    put16(out, flags);
    put16(out, 0);
    put32(out, 0x52CF63CAu);
    put32(out, m.descriptor ? 0 : crc);
    put32(out, m.descriptor ? 0 : uint32_t(m.data.size()));
    put32(out, m.descriptor ? 0 : uint32_t(m.data.size()));
    put16(out, uint16_t(m.name.size()));
    put16(out, uint16_t(m.extra.size()));
    out += m.name + m.extra + m.data;
    if (m.descriptor == 16) put32(out, zipformat::DataDescriptorSig);
    if (m.descriptor) {
      put32(out, crc);
      put32(out, uint32_t(m.data.size()));
      put32(out, uint32_t(m.data.size()));
    }
    // The central header always carries the real CRC and sizes, even for members whose local
    // header has zeros.
    put32(dir, zipformat::CentralHeaderSig);
    dir.append(char(30)).append(char(3));
    put16(dir, 20);
    put16(dir, flags);
    put16(dir, 0);
    put32(dir, 0x52CF63CAu);
    put32(dir, crc);
    put32(dir, uint32_t(m.data.size()));
    put32(dir, uint32_t(m.data.size()));
    put16(dir, uint16_t(m.name.size()));
    put16(dir, uint16_t(m.extra.size()));
    put16(dir, uint16_t(m.comment.size()));
    // Starting disk 0, as the whole archive is one file.
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, 0x81A40000u);
    put32(dir, offset);
    dir += m.name + m.extra + m.comment;
  }
  // The directory begins where the last member's bytes ended.
  const uint32_t dirOffset = uint32_t(out.size());
  out += dir;
  put32(out, zipformat::EndRecordSig);
  // This disk and the directory's disk are both 0, and the entry count appears twice, for this
  // disk and in total.
  put16(out, 0);
  put16(out, 0);
  put16(out, uint16_t(members.size()));
  put16(out, uint16_t(members.size()));
  put32(out, uint32_t(dir.size()));
  put32(out, dirOffset);
  put16(out, uint16_t(comment.size()));
  return out + comment;
}

// Asks zipspan::numberedName for volume 1, 2, ... and stops at the first missing file, so a gap
// ends the list there.
QStringList volumesOf(const QString& target) {
  QStringList out;
  for (int v = 1; QFileInfo::exists(zipspan::numberedName(target, v)); ++v) out << zipspan::numberedName(target, v);
  return out;
}

SetShape checkSet(const QStringList& volumes, const QByteArray& archiveComment) {
  SetShape shape;
  shape.volumes = int(volumes.size());
  std::vector<QByteArray> v;
  for (const QString& name : volumes) v.push_back(readFile(name));
  if (v.empty()) {
    ADD_FAILURE() << "no volumes";
    return shape;
  }
  const auto* first = reinterpret_cast<const unsigned char*>(v[0].constData());
  EXPECT_EQ(zipformat::get32(first), zipformat::SpanMarker) << "first volume starts with the spanning marker";
  const QByteArray& last = v.back();
  // The end record is the 22 fixed bytes plus the comment at the very end, so a 100-byte last
  // volume with a 20-byte comment puts it at 58; a negative value means the volume is too short to
  // hold it.
  const int64_t endPos = last.size() - 22 - archiveComment.size();
  EXPECT_GE(endPos, 0);
  if (endPos < 0) return shape;
  const auto end = zipformat::EndRecord::decode(reinterpret_cast<const unsigned char*>(last.constData() + endPos));
  EXPECT_EQ(zipformat::get32(reinterpret_cast<const unsigned char*>(last.constData() + endPos)),
            zipformat::EndRecordSig);
  // Disks count from 0, so the end record's own disk is the last volume's index.
  EXPECT_EQ(end.thisDisk, volumes.size() - 1);
  EXPECT_EQ(last.mid(endPos + 22), archiveComment);
  shape.endRecordAlone = endPos == 0;
  // A directory starting on an earlier disk than the end record counts as crossing volumes, but
  // only when there is at least one entry.
  shape.directoryAcrossVolumes = end.directoryDisk != end.thisDisk && end.totalEntries > 0;
  // Walk the directory from where it starts, across volumes.
  QByteArray dir;
  // Concatenating from the directory's start through the last volume lets headers split over a
  // boundary be read as one run of bytes.
  for (size_t d = end.directoryDisk; d < v.size(); ++d)
    dir += d == end.directoryDisk ? v[d].mid(end.directoryOffset) : v[d];
  int64_t pos = 0;
  for (unsigned i = 0; i < end.totalEntries; ++i) {
    const auto* h = reinterpret_cast<const unsigned char*>(dir.constData() + pos);
    EXPECT_EQ(zipformat::get32(h), zipformat::CentralHeaderSig) << "central header " << i;
    const auto c = zipformat::CentralHeader::decode(h);
    EXPECT_LT(c.diskStart, v.size());
    // A bad disk number ends the walk so v is never indexed past its end.
    if (c.diskStart >= v.size()) return shape;
    const QByteArray& vol = v[c.diskStart];
    // The local header, its name and extra field are whole in its volume.
    EXPECT_LE(int64_t(c.localHeaderOffset) + 30, vol.size());
    if (int64_t(c.localHeaderOffset) + 30 > vol.size()) return shape;
    const auto* lh = reinterpret_cast<const unsigned char*>(vol.constData() + c.localHeaderOffset);
    EXPECT_EQ(zipformat::get32(lh), zipformat::LocalHeaderSig);
    const auto l = zipformat::LocalHeader::decode(lh);
    const int64_t dataStart = int64_t(c.localHeaderOffset) + 30 + l.nameLength + l.extraLength;
    EXPECT_LE(dataStart, vol.size());
    // 30 and 46 are the fixed sizes of the local and central headers; the names that follow them
    // must match.
    EXPECT_EQ(vol.mid(c.localHeaderOffset + 30, l.nameLength), dir.mid(pos + 46, c.nameLength));
    const int64_t dataEnd = dataStart + c.packedSize;
    if (dataEnd > vol.size()) {
      shape.memberAcrossVolumes = true;
      // Data left after its own volume that is larger than the whole next volume needs a third:
      // with 4096-byte volumes and a dataEnd of 9000, 4904 bytes remain, more than 4096.
      if (size_t(c.diskStart) + 1 < v.size() && dataEnd - vol.size() > v[c.diskStart + 1].size())
        shape.memberOverSeveral = true;
    }
    pos += 46 + c.nameLength + c.extraLength + c.commentLength;
  }
  return shape;
}

// Each disk gets its own folder up front, and root starts out as a link to disk 0's folder.
DiskDrives::DiskDrives(const QString& base, int diskCount) : base_(base) {
  disks.resize(size_t(diskCount));
  for (int i = 0; i < diskCount; ++i) QDir().mkpath(diskFolder(i));
  root = base + QStringLiteral("/drive");
  QFile::link(diskFolder(0), root);
}

bool DiskDrives::onDrive(const QString& path) const {
  const QString abs = QFileInfo(path).absoluteFilePath();
  // A path is on the drive through the link or directly inside a disk folder; the base_/disk
  // prefix covers every disk's folder.
  return abs == root || abs.startsWith(root + u'/') || abs.startsWith(base_ + QStringLiteral("/disk"));
}

// Off the drive the mount point is "/"; with perDiskRoots it is the folder of whichever disk holds
// the path, falling back to root when none does.
QString DiskDrives::mountPointOf(const QString& path) {
  if (!onDrive(path)) return QStringLiteral("/");
  if (!perDiskRoots) return root + u'/';
  const QString abs = QFileInfo(path).absoluteFilePath();
  for (size_t d = 0; d < disks.size(); ++d)
    if (abs.startsWith(diskFolder(int(d)) + u'/') || abs == diskFolder(int(d))) return diskFolder(int(d)) + u'/';
  return root + u'/';
}

QString DiskDrives::diskFolder(int disk) const { return base_ + QStringLiteral("/disk%1").arg(disk); }

// An unseen disk number grows disks and creates its folder first; the old link is removed before
// the new one is made, since QFile::link does not replace an existing entry.
void DiskDrives::insert(int disk) {
  if (size_t(disk) >= disks.size()) {
    disks.resize(size_t(disk) + 1);
    QDir().mkpath(diskFolder(disk));
  }
  QFile::remove(root);
  QFile::link(diskFolder(disk), root);
  current = disk;
  events << QStringLiteral("insert %1").arg(disk);
}

bool DiskDrives::diskSpace(const QString&, int64_t& freeBytes, int64_t& totalBytes) {
  freeBytes = disks[size_t(current)].freeBytes;
  // Total size is 1 << 31 bytes for every disk; only free space differs per disk.
  totalBytes = int64_t(1) << 31;
  return true;
}

bool DiskDrives::setVolumeLabel(const QString&, const QString& label) {
  // The attempt is logged even when labelWorks makes it fail.
  events << QStringLiteral("label ") + label;
  if (!labelWorks) return false;
  disks[size_t(current)].label = label;
  return true;
}

bool DiskDrives::formatVolume(const QString&, const QString& label, QString* error) {
  events << QStringLiteral("format ") + label;
  if (!formatWorks) {
    if (error) *error = QStringLiteral("device busy");
    return false;
  }
  QDir d(diskFolder(current));
  // Only files in the disk's top folder are removed; subfolders stay.
  for (const QString& f : d.entryList(QDir::Files | QDir::Hidden)) d.remove(f);
  disks[size_t(current)].label = label;
  return true;
}

void writeSmallSource(const QString& path, int count) {
  std::vector<RawMember> m;
  for (int i = 0; i < count; ++i)
    m.push_back({"member" + QByteArray::number(i), QByteArray(3000 + i, char('a' + i)), 0, {}, {}});
  writeFile(path, rawArchive(m, "comment"));
}

void keepMessages(TZipEngine& engine, QStringList& into) {
  // into is captured by reference, so it must outlive every message the engine sends.
  engine.OnMessage = [&into](TZipEngine*, int, const QString& t) {
    if (!t.startsWith("Copying: ")) into << t;
  };
}

}  // namespace span
