// Sets on removable disks, through a drive made of folders: each disk asked
// for, labelled "PKBACK# nnn", formatted or not, unmounted when full; a set
// joined from its last disk; and the real udisks2 calls where the machine
// has the service and a loop device.
#include <QRegularExpression>

#include "SpanFixture.h"
#include "UDisks.h"
#include "ZipSpan.h"

namespace span {
namespace {

using tovrik::BtnCancel;
using tovrik::BtnNo;
using tovrik::BtnOk;

// The fixture installs its drive and prompt doubles for every test and takes them out again in
// TearDown, so the engine's disk and prompt calls go to these members; the members are public
// because the refusal cases change them through a Removable reference.
class Removable : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    drives = std::make_unique<DiskDrives>(tmp.filePath("media"), 1);
    tovrik::installDrives(drives.get());
    tovrik::installPrompts(&prompts);
    source = tmp.filePath("source.zip");
    writeSmallSource(source, 5);
    // Each volume of the set is written under this same name, on whichever disk is in the drive at
    // the time.
    target = drives->root + QStringLiteral("/arch.zip");
    keepMessages(engine, messages);
    // With at most 7000 bytes a volume, the five-member source needs three disks, the count the
    // tests below rely on.
    engine.MaxVolumeSize = 7000;
    engine.MinFreeVolumeSize = 1000;
    // Each "insert disk volume N" gets disk N-1 in the drive.
    prompts.before = [this](const QString& text) {
      const QString lead = QStringLiteral("Please insert disk volume ");
      // For "Please insert disk volume 2 of 3\nin drive: ..." the text after the lead up to the
      // first space is "2", so disk 1 goes in before the answer is given.
      if (text.startsWith(lead)) drives->insert(text.mid(lead.size()).section(u' ', 0, 0).toInt() - 1);
    };
  }
  // TearDown runs before the members are destroyed, so the installed pointers never outlive drives
  // and prompts.
  void TearDown() override {
    tovrik::installPrompts(nullptr);
    tovrik::installDrives(nullptr);
  }
  // The exact ask the engine is expected to show for disk n of a set of `of` disks; the drive root
  // is followed by a slash.
  QString insertText(int n, int of) const {
    return QStringLiteral("Please insert disk volume %1 of %2\nin drive: %3/").arg(n).arg(of).arg(drives->root);
  }

  QTemporaryDir tmp;
  std::unique_ptr<DiskDrives> drives;
  DiskPrompts prompts;
  TZipEngine engine;
  QString source, target;
  QStringList messages;
};

TEST_F(Removable, SetOverThreeDisksAndBackFromTheLast) {
  // One OK for each of the three disks asked for.
  for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
  engine.AddOptions = AddOpts{AddDiskSpan};
  ASSERT_EQ(engine.WriteSpan(source, target), 0) << messages.join('|').toStdString();
  // The volume count the prompt gives comes from the disk size, here the
  // largest volume: (size + 4) / 7000 + 1.
  EXPECT_EQ(prompts.messages(), (QStringList{insertText(1, 3), insertText(2, 3), insertText(3, 3)}));
  // The events give the order the engine drove the drive: each disk put in, labelled with its
  // 1-based number, then unmounted before the next is asked for.
  EXPECT_EQ(drives->events, (QStringList{"insert 0", "label PKBACK# 001", "unmount", "insert 1", "label PKBACK# 002",
                                         "unmount", "insert 2", "label PKBACK# 003", "unmount"}));
  for (int d = 0; d < 3; ++d) {
    // volumeLabelFor takes the 0-based disk index, so disk 0 gets "PKBACK# 001", as in the events
    // above.
    EXPECT_EQ(drives->disks[size_t(d)].label, zipspan::volumeLabelFor(d));
    EXPECT_TRUE(QFileInfo::exists(drives->diskFolder(d) + "/arch.zip"));
  }
  const SetShape shape = checkSet(
      {drives->diskFolder(0) + "/arch.zip", drives->diskFolder(1) + "/arch.zip", drives->diskFolder(2) + "/arch.zip"},
      "comment");
  EXPECT_EQ(shape.volumes, 3);

  // Joined from the last disk: the first two are asked for, then the last again.
  prompts.records.clear();
  // The join asks for three disks as well, so three more answers are queued.
  for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
  QString joined = tmp.filePath("joined.zip");
  ASSERT_EQ(engine.ReadSpan(target, joined), 0) << messages.join('|').toStdString();
  EXPECT_EQ(readFile(joined), readFile(source));
  EXPECT_EQ(prompts.messages(), (QStringList{insertText(1, 3), insertText(2, 3), insertText(3, 3)}));
}

// A disk put in is mounted under a folder of its own: the set follows it.
TEST_F(Removable, DisksMountedWhereverTheyAre) {
  // With this set, each disk shows under its own folder, so the path a volume is written to moves
  // from disk to disk.
  drives->perDiskRoots = true;
  for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
  // The target is named in disk 0's folder, not in the shared root.
  ASSERT_EQ(engine.WriteSpan(source, drives->diskFolder(0) + "/arch.zip"), 0) << messages.join('|').toStdString();
  for (int d = 0; d < 3; ++d) {
    EXPECT_TRUE(QFileInfo::exists(drives->diskFolder(d) + "/arch.zip")) << d;
    EXPECT_EQ(drives->disks[size_t(d)].label, zipspan::volumeLabelFor(d));
  }
  // The prompt names the drive as it was last seen.
  EXPECT_TRUE(prompts.messages().last().endsWith("in drive: " + drives->diskFolder(1) + "/"))
      << prompts.messages().last().toStdString();
  for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
  QString joined = tmp.filePath("joined.zip");
  // The join starts from the path where disk 2, the last one, was seen.
  ASSERT_EQ(engine.ReadSpan(drives->diskFolder(2) + "/arch.zip", joined), 0) << messages.join('|').toStdString();
  EXPECT_EQ(readFile(joined), readFile(source));
}

TEST_F(Removable, TheLastDiskIsAskedForUntilGiven) {
  for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  // Disk 0 goes back in, so the first look at the drive finds a volume that is not the last.
  drives->insert(0);
  prompts.records.clear();
  int asked = 0;
  prompts.before = [&](const QString& text) {
    // The first ask for the last disk puts in disk 1, again not the last, so the engine must ask
    // once more; from the second ask on, disk 2 goes in.
    if (text.startsWith("Please insert last disk in set")) drives->insert(++asked == 1 ? 1 : 2);
    else if (text.startsWith("Please insert disk volume ")) drives->insert(text.mid(26, 1).toInt() - 1);
  };
  // Enough OK answers for the repeated ask and for the disks the join then asks for.
  for (int i = 0; i < 5; ++i) prompts.answerButton(BtnOk);
  QString joined = tmp.filePath("joined.zip");
  ASSERT_EQ(engine.ReadSpan(target, joined), 0) << messages.join('|').toStdString();
  const QStringList asks = prompts.messages();
  ASSERT_GE(asks.size(), 2);
  EXPECT_EQ(asks[0], "Please insert last disk in set\nin drive: " + drives->root + "/");
  EXPECT_EQ(prompts.records[0].kind, tovrik::PromptKind::Error);
  // The second ask is word for word the first, which shows that disk 1 was turned away as not the
  // last.
  EXPECT_EQ(asks[1], asks[0]);
  EXPECT_EQ(readFile(joined), readFile(source));
}

// A cancel at the third disk: the two disks written hold an incomplete set
// and are named; their files are out of reach and stay.
TEST_F(Removable, CancelNamesTheDisksOfTheIncompleteSet) {
  prompts.answerButton(BtnOk);
  prompts.answerButton(BtnOk);
  // The ask for the third disk is cancelled, after disks 0 and 1 are written.
  prompts.answerButton(BtnCancel);
  EXPECT_EQ(engine.WriteSpan(source, target), -7);
  // On removable disks the list holds volume labels, not file paths.
  EXPECT_EQ(engine.SpanVolumes, (QStringList{"PKBACK# 001", "PKBACK# 002"}));
  // Nothing is removed: the files are on disks that are no longer in the drive.
  EXPECT_TRUE(engine.SpanVolumesRemoved.isEmpty());
  EXPECT_EQ(zipspan::outcomeTexts(-7, engine.SpanVolumes, engine.SpanVolumesRemoved),
            QStringList{"The set is incomplete: these disks hold part of it: PKBACK# 001, PKBACK# 002"});
  // Writing in full (on emptied disks) names every disk.
  for (int d = 0; d < int(drives->disks.size()); ++d) {
    // Every disk is emptied, so the rewrite meets no earlier volumes and no previous-disk
    // question.
    QDir(drives->diskFolder(d)).removeRecursively();
    QDir().mkpath(drives->diskFolder(d));
  }
  drives->insert(0);
  // Drops any answers the cancelled run left unused.
  prompts.answers.clear();
  for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
  ASSERT_EQ(engine.WriteSpan(source, target), 0);
  EXPECT_EQ(engine.SpanVolumes, (QStringList{"PKBACK# 001", "PKBACK# 002", "PKBACK# 003"}));
  EXPECT_EQ(zipspan::outcomeTexts(0, engine.SpanVolumes, engine.SpanVolumesRemoved),
            QStringList{"3 volume(s) were written"});
}

// Two cases use the drive's own formatting, where success or failure comes from formatWorks; the
// other two use an OnFormatDisk handler, where -2 ends the write without a box and -1 ends it with
// "User canceled operation".
TEST_F(Removable, FormattingEachDisk) {
  struct Case {
    const char* title;
    std::function<int(TZipEngine*, const QString&, const QString&, bool)> format;  // empty: the drive's own
    bool formatWorks;
    int result;
    QStringList shown;
  };
  const Case cases[] = {
      {"formatted through the drive services", {}, true, 0, {}},
      {"format failed", {}, false, -7, {"User canceled operation"}},
      {"format dialog cancelled", [](TZipEngine*, const QString&, const QString&, bool) { return -2; }, true, -7, {}},
      {"format dialog failed",
       [](TZipEngine*, const QString&, const QString&, bool) { return -1; },
       true,
       -7,
       {"User canceled operation"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Every disk is emptied and unlabelled, so each case starts from the same state.
    for (int d = 0; d < int(drives->disks.size()); ++d) {
      QDir(drives->diskFolder(d)).removeRecursively();
      QDir().mkpath(drives->diskFolder(d));
      drives->disks[size_t(d)].label.clear();
    }
    drives->insert(0);
    drives->events.clear();
    drives->formatWorks = c.formatWorks;
    // A file that only a successful format removes.
    writeFile(drives->diskFolder(0) + "/old.txt", "erased by formatting");
    prompts.records.clear();
    prompts.answers.clear();
    messages.clear();
    for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
    // The erase option makes the engine format each disk before writing to it.
    engine.AddOptions = AddOpts{AddDiskSpanErase};
    engine.OnFormatDisk = c.format;
    QStringList labels;
    if (c.format)
      engine.OnFormatDisk = [&](TZipEngine* e, const QString& root, const QString& label, bool confirm) {
        labels << label;
        EXPECT_TRUE(confirm);
        EXPECT_EQ(root, drives->root + "/");
        return c.format(e, root, label, confirm);
      };
    EXPECT_EQ(engine.WriteSpan(source, target), c.result);
    // The negative lookahead keeps every message that does not start with "Please insert", that
    // is, every box except the disk asks.
    const QStringList boxes = prompts.messages().filter(QRegularExpression("^(?!Please insert)"));
    EXPECT_EQ(boxes, c.shown);
    if (c.result == 0) {
      EXPECT_EQ(drives->events.filter("format"),
                (QStringList{"format PKBACK# 001", "format PKBACK# 002", "format PKBACK# 003"}));
      EXPECT_FALSE(QFileInfo::exists(drives->diskFolder(0) + "/old.txt"));
    } else {
      EXPECT_EQ(engine.LastErrorCode(), 11007);
      EXPECT_FALSE(QFileInfo::exists(drives->diskFolder(0) + "/arch.zip"));
      if (c.format) {
        // A failing handler stops the write at the first disk, so only the first label was ever
        // asked for.
        EXPECT_EQ(labels, QStringList{"PKBACK# 001"});
      }
    }
  }
  // The handler captures `labels` and the loop's `c` by reference; both end with the loop, so the
  // handler must not stay set.
  engine.OnFormatDisk = nullptr;
}

TEST_F(Removable, PreviousDiskOfTheSameSetIsNotOverwrittenWithoutAsking) {
  // Volume 2 is asked for and the disk written as volume 1 goes in again.
  int asks = 0;
  prompts.before = [&](const QString& text) {
    if (!text.startsWith("Please insert disk volume ")) return;
    ++asks;
    // Asks 1 and 2 both put in disk 0; after that, ask n puts in disk n-2, so the third ask gets
    // disk 1 and the fourth gets disk 2.
    drives->insert(asks == 1 ? 0 : asks == 2 ? 0 : asks - 2);
  };
  // The third answer, No, turns down the warning that disk 0 holds volume 1; every other ask gets
  // OK.
  prompts.answerButton(BtnOk).answerButton(BtnOk).answerButton(BtnNo).answerButton(BtnOk).answerButton(BtnOk);
  ASSERT_EQ(engine.WriteSpan(source, target), 0) << messages.join('|').toStdString();
  const QStringList all = prompts.messages();
  ASSERT_GE(all.size(), 3);
  EXPECT_EQ(all[2], "ATTENTION: This is previous disk no 1!!!\nAre you sure you want to overwrite the contents");
  EXPECT_EQ(prompts.records[2].caption, "Confirm");
  // Disk 0 kept its first label, so the refusal left it as it was.
  EXPECT_EQ(drives->disks[0].label, "PKBACK# 001");
  EXPECT_EQ(drives->disks[1].label, "PKBACK# 002");
  QString joined = tmp.filePath("joined.zip");
  for (int i = 0; i < 3; ++i) prompts.answerButton(BtnOk);
  prompts.before = [this](const QString& text) {
    // 26 is the length of "Please insert disk volume ", and only one character is read, which
    // holds only while the set has fewer than ten disks.
    if (text.startsWith("Please insert disk volume ")) drives->insert(text.mid(26, 1).toInt() - 1);
  };
  ASSERT_EQ(engine.ReadSpan(target, joined), 0) << messages.join('|').toStdString();
  EXPECT_EQ(readFile(joined), readFile(source));
}

// Each case sets one condition through a Removable reference; the write must fail with just that
// message, format nothing and leave no volume on the drive.
TEST_F(Removable, RefusalsBeforeAnythingIsTouched) {
  struct Case {
    const char* title;
    std::function<void(Removable&)> set;
    QString message;
    bool promptsShown;
  };
  const Case cases[] = {
      {"unattended", [](Removable& t) { t.engine.Unattended = true; }, "Unattended disk spanning not implemented",
       false},
      {"no udisks2", [](Removable& t) { t.drives->service = false; },
       "Error - writing a multi-volume set onto removable disks needs the udisks2 service, which is not running", true},
      {"source on the same disk",
       [](Removable& t) {
         QFile::copy(t.source, t.drives->root + "/source.zip");
         // The source now lies on the drive root that the set would be written to.
         t.source = t.drives->root + "/source.zip";
       },
       "Error - a multi-volume set cannot be written over the archive it is made from, nor onto the removable disk "
       "that holds it",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Removable* self = this;
    // Resets every condition the cases change, since each case sets only its own.
    engine.Unattended = false;
    drives->service = true;
    drives->labelWorks = true;
    drives->events.clear();
    messages.clear();
    prompts.records.clear();
    prompts.answers.clear();
    prompts.answerButton(BtnOk);
    c.set(*self);
    engine.AddOptions = AddOpts{AddDiskSpanErase};
    EXPECT_EQ(engine.WriteSpan(source, target), -7);
    EXPECT_EQ(messages, QStringList{c.message});
    EXPECT_TRUE(drives->events.filter("format").isEmpty()) << "nothing formatted";
    EXPECT_EQ(prompts.messages().contains(c.message), c.promptsShown);
    EXPECT_FALSE(QFileInfo::exists(drives->root + "/arch.zip"));
    // Restores the source after the same-disk case pointed it at the drive.
    source = tmp.filePath("source.zip");
  }
}

TEST_F(Removable, LabelThatCannotBeSetEndsTheWrite) {
  drives->labelWorks = false;
  prompts.answerButton(BtnOk);
  engine.AddOptions = AddOpts{AddDiskSpan};
  EXPECT_EQ(engine.WriteSpan(source, target), -7);
  // The failure is kept as the only message and is also the last box shown.
  EXPECT_EQ(messages, QStringList{"Volume label could not be set"});
  EXPECT_EQ(prompts.messages().last(), "Volume label could not be set");
  EXPECT_FALSE(QFileInfo::exists(drives->root + "/arch.zip"));
}

// The real udisks2 calls, where the machine has the service and a loop
// device with a vfat file system that the service mounted.
TEST(RealUDisks, LabelsAndUnmountsALoopDevice) {
  if (!tovrik::udisks::available()) GTEST_SKIP() << "udisks2 is not running on the system bus";
  QByteArray out;
  // `command -v` fails unless all three tools are found.
  if (run("sh", {"-c", "command -v losetup && command -v mkfs.vfat && command -v udisksctl"}, {}, &out) != 0)
    GTEST_SKIP() << "losetup, mkfs.vfat or udisksctl missing";
  QTemporaryDir tmp;
  const QString image = tmp.filePath("disk.img");
  // A 16 MB image made with truncate and formatted as vfat, with the label START.
  if (run("sh", {"-c", "truncate -s 16M " + image + " && mkfs.vfat -n START " + image}, {}, &out) != 0)
    GTEST_SKIP() << "cannot make a vfat image: " << out.toStdString();
  if (run("udisksctl", {"loop-setup", "--no-user-interaction", "-f", image}, {}, &out) != 0)
    GTEST_SKIP() << "no loop device: " << out.trimmed().toStdString();
  // From udisksctl output such as "Mapped file ... as /dev/loop0." this takes the text after " as
  // " up to the first dot, "/dev/loop0".
  const QString loop = QString::fromUtf8(out).section(" as ", 1).section('.', 0, 0).trimmed();
  if (run("udisksctl", {"mount", "--no-user-interaction", "-b", loop}, {}, &out) != 0) {
    // The loop device is deleted before skipping, so a failed mount leaves nothing attached.
    run("udisksctl", {"loop-delete", "-b", loop});
    GTEST_SKIP() << "cannot mount " << loop.toStdString() << ": " << out.trimmed().toStdString();
  }
  // Takes the mount point after " at " and strips the trailing full stop that udisksctl prints.
  const QString root = QString::fromUtf8(out).section(" at ", 1).trimmed().remove(QRegularExpression("\\.$"));
  EXPECT_TRUE(tovrik::drives().setVolumeLabel(root, QStringLiteral("PKBACK# 001")));
  EXPECT_TRUE(tovrik::drives().unmount(root));
  // EXPECT failures do not return, so the loop device is always deleted here.
  run("udisksctl", {"loop-delete", "-b", loop});
}

}  // namespace
}  // namespace span
