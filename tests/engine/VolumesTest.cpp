// Volumes of a multi-volume set: which message a volume other than the last
// gives, and reading a directory that starts on an earlier volume.
#include <QFile>

#include "EngineTest.h"

namespace {

// Writes a local header with the CRC and sizes of data and its name length, followed by the name
// and the data. Every other field is zero.
QByteArray localRecord(const QByteArray& name, const QByteArray& data) {
  zipformat::LocalHeader h;
  h.crc = fx::crc32Of(data);
  h.packedSize = h.unpackedSize = uint32_t(data.size());
  h.nameLength = uint16_t(name.size());
  QByteArray raw(zipformat::LocalHeaderSize, '\0');
  h.encode(reinterpret_cast<unsigned char*>(raw.data()));
  return raw + name + data;
}

// diskStart and offset say which volume holds the member's local header and where it sits within
// that volume.
QByteArray centralRecord(const QByteArray& name, const QByteArray& data, uint16_t disk, uint32_t offset) {
  zipformat::CentralHeader h;
  h.crc = fx::crc32Of(data);
  h.packedSize = h.unpackedSize = uint32_t(data.size());
  h.nameLength = uint16_t(name.size());
  h.diskStart = disk;
  h.localHeaderOffset = offset;
  QByteArray raw(zipformat::CentralHeaderSize, '\0');
  h.encode(reinterpret_cast<unsigned char*>(raw.data()));
  return raw + name;
}

// thisDisk and dirDisk are zero-based volume indexes. onDisk counts the entries on this volume and
// total counts all of them.
QByteArray endRecord(uint16_t thisDisk, uint16_t dirDisk, uint16_t onDisk, uint16_t total, uint32_t size,
                     uint32_t offset) {
  zipformat::EndRecord e;
  e.thisDisk = thisDisk;
  e.directoryDisk = dirDisk;
  e.entriesOnDisk = onDisk;
  e.totalEntries = total;
  e.directorySize = size;
  e.directoryOffset = offset;
  QByteArray raw(zipformat::EndRecordSize, '\0');
  e.encode(reinterpret_cast<unsigned char*>(raw.data()));
  return raw;
}

// The span signature that opens the first volume of a set.
QByteArray marker() {
  QByteArray m(4, '\0');
  fx::put32(m, 0, zipformat::SpanMarker);
  return m;
}

// Three volumes: members a and b on the first, c on the second, the directory
// from the second (a and b) to the third (c), the end record on the third.
struct ThreeVolumes {
  QByteArray v1, v2, v3;
  ThreeVolumes() {
    // a sits at 4, just after the marker, and b follows a. c starts volume index 1 at offset 0.
    // The end record on index 2 places the directory on index 1 at lc.size(), where ca begins.
    const QByteArray la = localRecord("a", "alpha"), lb = localRecord("b", "bravo"), lc = localRecord("c", "charlie");
    v1 = marker() + la + lb;
    const QByteArray ca = centralRecord("a", "alpha", 0, 4);
    const QByteArray cb = centralRecord("b", "bravo", 0, uint32_t(4 + la.size()));
    const QByteArray cc = centralRecord("c", "charlie", 1, 0);
    v2 = lc + ca + cb;
    v3 = cc + endRecord(2, 1, 1, 3, uint32_t(ca.size() + cb.size() + cc.size()), uint32_t(lc.size()));
  }
};

// Two volumes on a removable drive: everything but the end record on the first.
struct TwoDisks {
  QByteArray v1, v2;
  TwoDisks() {
    const QByteArray la = localRecord("a", "alpha");
    const QByteArray ca = centralRecord("a", "alpha", 0, 4);
    v1 = marker() + la + ca;
    // This volume is index 1, and the one entry's directory starts on index 0, right after the
    // marker and a.
    v2 = endRecord(1, 0, 0, 1, uint32_t(ca.size()), uint32_t(4 + la.size()));
  }
};

class Volumes : public EngineTest {};

// label is the volume label the drive reports. withMarker chooses between a first volume and a
// bare local record.
struct LabelCase {
  const char* title;
  QString label;
  bool withMarker;
  QString message;
};

// A label gives the volume's number, and a marker without a label marks the first file. A label
// whose number cannot be read falls back to the general invalid-archive message.
TEST_F(Volumes, VolumeOtherThanTheLastSaysWhichItIs) {
  const QByteArray firstVolume = marker() + localRecord("a", "alpha");
  const LabelCase cases[] = {
      {"first disk", QStringLiteral("PKBACK# 001"), true,
       QStringLiteral("This is the first disk in a backup set,\nplease insert the last disk of this set")},
      {"first file", QString(), true,
       QStringLiteral("This is the first file in a backup set,\nplease choose the last file of this set")},
      {"middle disk", QStringLiteral("PKBACK# 003"), false,
       QStringLiteral("This is the 3th disk in a backup set,\nplease insert the last disk of this set")},
      {"label without a number", QStringLiteral("PKBACK# x1"), false,
       QStringLiteral("This archive is not a valid Zip archive")},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.title);
    drives.label = c.label;
    // An empty label stands for a fixed drive; any label makes the drive removable.
    drives.type = c.label.isEmpty() ? tovrik::DriveType::Fixed : tovrik::DriveType::Removable;
    prompts.records.clear();
    list(c.withMarker ? firstVolume : localRecord("m", "middle"));
    EXPECT_EQ(prompts.messages(), QStringList{c.message});
    EXPECT_TRUE(engine.ZipFileName().isEmpty());
  }
}

// The earlier volumes are written beside arch003.zip as arch001.zip and arch002.zip. Entries come
// from both directory volumes in order, and LastDisk 2 is the third volume's zero-based index.
TEST_F(Volumes, ReadsADirectoryThatStartsOnAnEarlierVolumeFile) {
  const ThreeVolumes set;
  fx::writeFile(dir, QStringLiteral("arch001.zip"), set.v1);
  fx::writeFile(dir, QStringLiteral("arch002.zip"), set.v2);
  list(set.v3, QStringLiteral("arch003.zip"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  EXPECT_EQ(names(), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(engine.LastDisk(), 2);
  EXPECT_TRUE(engine.IsSpanned());
  EXPECT_FALSE(engine.StructureError());
  EXPECT_EQ(engine.DirEntries()[2].DiskStart, 1);
}

// Without the files for the earlier volumes, the read fails.
TEST_F(Volumes, MissingVolumeFileIsAnError) {
  const ThreeVolumes set;
  list(set.v3, QStringLiteral("arch003.zip"));
  EXPECT_EQ(messages, QStringList{"Input file does not exist"});
  EXPECT_TRUE(engine.ZipFileName().isEmpty());
}

// A removable drive would need a disk prompt, which Unattended rules out, so the read fails
// without a box.
TEST_F(Volumes, RemovableDiskUnattendedCannotAskForTheDisk) {
  drives.type = tovrik::DriveType::Removable;
  drives.label = QStringLiteral("PKBACK# 002");
  engine.Unattended = true;
  list(TwoDisks().v2);
  EXPECT_EQ(messages, QStringList{"Unattended disk spanning not implemented"});
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_TRUE(engine.ZipFileName().isEmpty());
}

// The end record is on index 1 and the directory on index 0, so the prompt asks for volume 1 of 2.
// Cancelling it reports code 11007 through OnMessage, with no box beyond the prompt itself.
TEST_F(Volumes, CancelledDiskPromptIsReportedWithoutABox) {
  drives.type = tovrik::DriveType::Removable;
  drives.mount = QStringLiteral("/media/usb/");
  drives.label = QStringLiteral("PKBACK# 002");
  prompts.answerButton(tovrik::BtnCancel);
  list(TwoDisks().v2);
  EXPECT_EQ(prompts.messages(), QStringList{"Please insert disk volume 1 of 2\nin drive: /media/usb/"});
  EXPECT_EQ(messages, QStringList{"User canceled operation"});
  EXPECT_EQ(engine.LastErrorCode(), 11007);
  EXPECT_TRUE(engine.ZipFileName().isEmpty());
}

// Disk numbers from a ZIP64 end record are bounded to the 16 bits a volume
// number has: a set of 0xFFFFFFFF disks would make the prompt's "disk N of
// M" overflow.
TEST_F(Volumes, Zip64DiskNumbersStayWithinAVolumeNumber) {
  fx::Archive a = fx::build({fx::member("a", "x")});
  QByteArray end = a.bytes.mid(a.endPos);
  a.bytes.truncate(a.endPos);
  QByteArray z64(56, '\0'), locator(20, '\0');
  fx::put32(z64, 0, zipformat::Zip64EndRecordSig);
  // From directory disk 16 the prompt shows volume 17, and this disk's 0xFFFFFFFF shows as 65536,
  // the 16-bit bound plus one.
  fx::put32(z64, 16, 0xFFFFFFFF);  // this disk
  fx::put32(z64, 20, 16);          // disk where the directory starts
  fx::put32(z64, 32, 1);
  fx::put32(z64, 40, uint32_t(a.endPos - a.directoryPos));
  fx::put32(z64, 48, uint32_t(a.directoryPos));
  fx::put32(locator, 0, zipformat::Zip64LocatorSig);
  // Both 16-bit disk fields are 0xFFFF, so the disk numbers must come from the ZIP64 record.
  fx::put16(end, 4, 0xFFFF);
  fx::put16(end, 6, 0xFFFF);
  drives.type = tovrik::DriveType::Removable;
  drives.mount = QStringLiteral("/media/usb/");
  prompts.answerButton(tovrik::BtnCancel);
  list(a.bytes + z64 + locator + end);
  EXPECT_EQ(prompts.messages(), QStringList{"Please insert disk volume 17 of 65536\nin drive: /media/usb/"});
  EXPECT_TRUE(engine.ZipFileName().isEmpty());
}

// Answers the disk prompt by "inserting" another disk: the file at the
// archive's path gets that volume's bytes and the drive its label.
class DiskSwapper : public tovrik::ScriptedPrompts {
 public:
  DiskSwapper(fx::FakeDrives& drives, QString path, QByteArray bytes, QString label)
      : drives_(drives), path_(std::move(path)), bytes_(std::move(bytes)), label_(std::move(label)) {}
  // Before the prompt is recorded and answered, the file is overwritten with the other volume and
  // the drive is relabelled, so the read that follows the answer finds that volume.
  int message(tovrik::PromptKind kind, const QString& caption, const QString& text, int buttons,
              int defaultButton) override {
    QFile f(path_);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes_);
    drives_.label = label_;
    return ScriptedPrompts::message(kind, caption, text, buttons, defaultButton);
  }

 private:
  fx::FakeDrives& drives_;
  QString path_;
  QByteArray bytes_;
  QString label_;
};

// Starting on the volume labelled 002, the reader asks for volume 1 of 2. The swapper puts that
// volume in place, "a" is listed and LastDisk becomes 1.
TEST_F(Volumes, AsksForTheDiskThatHoldsTheDirectory) {
  const TwoDisks set;
  drives.type = tovrik::DriveType::Removable;
  drives.mount = QStringLiteral("/media/usb/");
  drives.label = QStringLiteral("PKBACK# 002");
  const QString path = dir.filePath(QStringLiteral("set.zip"));
  DiskSwapper swapper(drives, path, set.v1, QStringLiteral("PKBACK# 001"));
  tovrik::installPrompts(&swapper);
  list(set.v2, QStringLiteral("set.zip"));
  EXPECT_EQ(swapper.messages(), QStringList{"Please insert disk volume 1 of 2\nin drive: /media/usb/"});
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  EXPECT_EQ(names(), QStringList{"a"});
  EXPECT_EQ(engine.LastDisk(), 1);
}

}  // namespace
