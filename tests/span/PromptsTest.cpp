// The questions and messages of writing and joining a set on a fixed drive,
// answered through scripted prompts: a volume file that exists, a volume
// with too little room, a volume other than the last, Unattended, a cancel
// between blocks, and what is left on disk after each.
#include "SpanFixture.h"
#include "ZipSpan.h"

namespace span {
namespace {

using tovrik::BtnCancel;
using tovrik::BtnNo;
using tovrik::BtnRetry;
using tovrik::BtnYes;

class SpanPrompts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    drives = std::make_unique<DiskDrives>(tmp.path(), 1);
    drives->type = tovrik::DriveType::Fixed;
    tovrik::installDrives(drives.get());
    tovrik::installPrompts(&prompts);
    source = tmp.filePath("source.zip");
    writeSmallSource(source, 6);
    target = drives->root + QStringLiteral("/arch.zip");
    keepMessages(engine, messages);
    engine.MaxVolumeSize = 8000;
    engine.MinFreeVolumeSize = 1000;
  }
  void TearDown() override {
    tovrik::installPrompts(nullptr);
    tovrik::installDrives(nullptr);
  }
  QString volume(int n) const { return zipspan::numberedName(target, n); }

  QTemporaryDir tmp;
  std::unique_ptr<DiskDrives> drives;
  DiskPrompts prompts;
  TZipEngine engine;
  QString source, target;
  QStringList messages;
};

TEST_F(SpanPrompts, VolumeSizeSplitsIntoNumberedFiles) {
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  const QStringList volumes = volumesOf(target);
  ASSERT_EQ(volumes.size(), 3);
  EXPECT_EQ(QFileInfo(volumes[0]).fileName(), "arch001.zip");
  EXPECT_TRUE(prompts.records.empty());
  // Room kept free on the first volume only.
  QDir(tmp.filePath("disk0")).removeRecursively();
  QDir().mkpath(tmp.filePath("disk0"));
  engine.KeepFreeOnDisk1 = 5000;
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  EXPECT_LE(QFileInfo(volume(1)).size(), 3000);
  EXPECT_GT(QFileInfo(volume(2)).size(), 7000);
}

TEST_F(SpanPrompts, ExistingVolumeFileIsAskedAbout) {
  struct Case {
    const char* title;
    std::vector<int> answers;
    int result;
    bool overwritten;
    int questions;
  };
  const Case cases[] = {
      {"Yes overwrites", {BtnYes}, 0, true, 1},
      {"No asks for another disk, then Cancel", {BtnNo, BtnCancel}, -7, false, 2},
      {"Cancel", {BtnCancel}, -7, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    QDir(tmp.filePath("disk0")).removeRecursively();
    QDir().mkpath(tmp.filePath("disk0"));
    writeFile(volume(1), "an older file");
    prompts.records.clear();
    messages.clear();
    for (int a : c.answers) prompts.answerButton(a);
    EXPECT_EQ(engine.WriteSpan(source, target), c.result);
    ASSERT_EQ(int(prompts.records.size()), c.questions);
    const auto& q = prompts.records.front();
    EXPECT_EQ(q.caption, "Confirm");
    EXPECT_EQ(q.kind, tovrik::PromptKind::Warning);
    EXPECT_EQ(q.buttons, BtnYes | BtnNo | BtnCancel);
    EXPECT_EQ(q.text, "There is already a file " + volume(1) + "\nDo you want to overwrite this file");
    EXPECT_EQ(readFile(volume(1)) == "an older file", !c.overwritten);
    if (!c.overwritten) {
      EXPECT_EQ(messages, QStringList{"User canceled operation"});
      EXPECT_EQ(engine.LastErrorCode(), 11007);
      EXPECT_FALSE(QFileInfo::exists(volume(2)));
    }
  }
}

TEST_F(SpanPrompts, ExistingVolumeOfTheSameSetIsAPreviousDisk) {
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  prompts.answerButton(BtnYes).answerButton(BtnYes).answerButton(BtnYes);
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  // Volume 1 is only "a file"; from volume 2 on, a file of the same date is
  // a previous disk (its label gives no number, which counts as 1).
  ASSERT_EQ(prompts.records.size(), 3u);
  EXPECT_TRUE(prompts.records[0].text.startsWith("There is already a file"));
  EXPECT_EQ(prompts.records[1].text,
            "ATTENTION: This is previous disk no 1!!!\nAre you sure you want to overwrite the contents");
}

TEST_F(SpanPrompts, TooLittleRoomAsksToRetry) {
  drives->disks[0].freeBytes = 500;
  prompts.before = [this](const QString& text) {
    if (text.contains("not enough free space") && prompts.records.size() == 1) drives->disks[0].freeBytes = 1 << 20;
  };
  prompts.answerButton(BtnRetry).answerButton(BtnRetry);
  EXPECT_EQ(engine.WriteSpan(source, target), 0);
  ASSERT_EQ(prompts.records.size(), 2u);
  EXPECT_EQ(prompts.records[0].text, "This disk has not enough free space available");
  EXPECT_EQ(prompts.records[0].kind, tovrik::PromptKind::Error);
  EXPECT_EQ(prompts.records[0].buttons, BtnRetry | BtnCancel);
  EXPECT_EQ(volumesOf(target).size(), 3);

  QDir(tmp.filePath("disk0")).removeRecursively();
  QDir().mkpath(tmp.filePath("disk0"));
  prompts.records.clear();
  prompts.before = nullptr;
  drives->disks[0].freeBytes = 500;
  prompts.answerButton(BtnCancel);
  EXPECT_EQ(engine.WriteSpan(source, target), -7);
  EXPECT_EQ(prompts.records.size(), 1u);
  EXPECT_EQ(engine.LastErrorCode(), 11007);
  EXPECT_TRUE(volumesOf(target).isEmpty());
}

TEST_F(SpanPrompts, UnattendedNeverAsks) {
  writeFile(volume(1), "older");
  engine.Unattended = true;
  EXPECT_EQ(engine.WriteSpan(source, target), -7);
  EXPECT_EQ(messages, QStringList{"Unattended disk spanning not implemented"});
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_EQ(readFile(volume(1)), "older");
}

// A cancel removes the volumes this run wrote (an incomplete set is of no
// use) and leaves no half-written volume under any name.
TEST_F(SpanPrompts, CancelBetweenBlocksRemovesTheVolumesOfTheRun) {
  int blocks = 0;
  engine.OnProgress = [&](TZipEngine* e, ProgressType t, const QString&, int64_t) {
    if (t == ProgBytes && ++blocks == 12) e->Cancel = true;
  };
  EXPECT_EQ(engine.WriteSpan(source, target), -7);
  EXPECT_TRUE(prompts.records.empty()) << "a cancel is not shown";
  EXPECT_EQ(messages, QStringList{"User canceled operation"});
  EXPECT_EQ(engine.SpanVolumesRemoved, QStringList{volume(1)});
  EXPECT_TRUE(engine.SpanVolumes.isEmpty());
  EXPECT_EQ(QDir(drives->root).entryList(QDir::Files | QDir::Hidden), QStringList{});
  EXPECT_EQ(zipspan::outcomeTexts(-7, engine.SpanVolumes, engine.SpanVolumesRemoved),
            QStringList{"The set is incomplete: the 1 volume(s) written were removed"});

  // A join cancelled half-way leaves no target, and an existing one as it was.
  engine.OnProgress = nullptr;
  engine.Cancel = false;
  QDir(tmp.filePath("disk0")).removeRecursively();
  QDir().mkpath(tmp.filePath("disk0"));
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  writeFile(tmp.filePath("out/joined.zip"), "previous");
  blocks = 0;
  engine.OnProgress = [&](TZipEngine* e, ProgressType t, const QString&, int64_t) {
    if (t == ProgBytes && ++blocks == 5) e->Cancel = true;
  };
  QString joined = tmp.filePath("out/joined.zip");
  EXPECT_EQ(engine.ReadSpan(volumesOf(target).last(), joined), -7);
  EXPECT_TRUE(joined.isEmpty());
  EXPECT_EQ(readFile(tmp.filePath("out/joined.zip")), "previous");
  EXPECT_EQ(QDir(tmp.filePath("out")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(SpanPrompts, JoiningFromAVolumeOtherThanTheLast) {
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  struct Case {
    int volume;
    QString message;
  };
  const Case cases[] = {
      {1, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
      {2, "This is the 2th disk in a backup set,\nplease insert the last disk of this set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    messages.clear();
    prompts.records.clear();
    QString joined = tmp.filePath("joined.zip");
    EXPECT_EQ(engine.ReadSpan(volume(c.volume), joined), -7);
    EXPECT_EQ(prompts.messages(), QStringList{c.message});
    EXPECT_TRUE(joined.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("joined.zip")));
  }
}

TEST_F(SpanPrompts, JoinTargetsAndRefusals) {
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  const QByteArray original = readFile(source);
  const QString last = volumesOf(target).last();
  // A folder as target: a new unique ".zip" in it.
  QDir().mkpath(tmp.filePath("into"));
  QString folder = tmp.filePath("into") + u'/';
  ASSERT_EQ(engine.ReadSpan(last, folder), 0);
  EXPECT_TRUE(folder.startsWith(tmp.filePath("into/zip")));
  EXPECT_TRUE(folder.endsWith(".zip"));
  EXPECT_EQ(readFile(folder), original);
  // Any extension becomes ".zip".
  QString renamed = tmp.filePath("into/whole.dat");
  ASSERT_EQ(engine.ReadSpan(last, renamed), 0);
  EXPECT_EQ(renamed, tmp.filePath("into/whole.zip"));
  // Over one of the set's own volumes: refused, the set untouched.
  const QByteArray second = readFile(volume(2));
  QString own = volume(2);
  prompts.records.clear();
  EXPECT_EQ(engine.ReadSpan(last, own), -7);
  EXPECT_EQ(prompts.messages(),
            QStringList{"Error - the joined archive cannot be written over a volume of its own set"});
  EXPECT_EQ(readFile(volume(2)), second);
  // A missing middle volume fails the join and leaves no output.
  QFile::remove(volume(2));
  QString joined = tmp.filePath("into/broken.zip");
  prompts.records.clear();
  EXPECT_EQ(engine.ReadSpan(last, joined), -7);
  EXPECT_EQ(prompts.messages(), QStringList{"Input file does not exist"});
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("into/broken.zip")));
}

TEST_F(SpanPrompts, WritingOverTheSourceIsRefused) {
  // The source named like the first volume of the set it would become.
  const QString own = volume(1);
  QFile::copy(source, own);
  const QByteArray before = readFile(own);
  EXPECT_EQ(engine.WriteSpan(own, target), -7);
  EXPECT_EQ(prompts.messages(),
            QStringList{"Error - a multi-volume set cannot be written over the archive it is made from, nor onto "
                        "the removable disk that holds it"});
  EXPECT_EQ(readFile(own), before);
}

// Sets of other writers: a member found by where its local header is, so
// that names by case and repeated names keep their own data, and the
// joined end record counts all members as on its one disk.
TEST_F(SpanPrompts, MembersAreFoundByTheirPlaceNotTheirName) {
  std::vector<RawMember> m = {
      {"A.txt", "upper", 0, {}, {}}, {"a.txt", "lower", 16, {}, {}}, {"a.txt", "again", 12, {}, {}}};
  writeFile(source, rawArchive(m));
  engine.MaxVolumeSize = 100;
  engine.MinFreeVolumeSize = 0;
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  const QStringList volumes = volumesOf(target);
  ASSERT_GE(volumes.size(), 3);
  // Make the last volume's end record say that only one entry is on it, as
  // other writers do.
  QByteArray last = readFile(volumes.last());
  const int end = last.lastIndexOf(QByteArray("PK\x05\x06", 4));
  last[end + 8] = 1;
  writeFile(volumes.last(), last);
  QString joined = tmp.filePath("j.zip");
  ASSERT_EQ(engine.ReadSpan(volumes.last(), joined), 0);
  EXPECT_EQ(readFile(joined), readFile(source));
}

}  // namespace
}  // namespace span
