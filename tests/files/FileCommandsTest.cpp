// Save archive as, copy archive, delete archive and the properties window,
// on archives made at test time and on the RAR fixtures.
#include <gtest/gtest.h>

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <cerrno>

#include "CommandFixture.h"
#include "Drives.h"
#include "FileCopy.h"
#include "SortGrid.h"
#include "ArchiveInfo.h"
#include "TestFiles.h"

using namespace testfiles;

using tovrik::BtnAbort;
using tovrik::BtnNo;
using tovrik::BtnYes;
using tovrik::PromptKind;

namespace {

// Lists only the plain and hidden files of a folder, sorted by name, without subfolders. Tests
// compare the result with an exact list, so any leftover temporary file makes them fail.
QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Joins the fixture folder given by the build's TOVRIK_RAR_FIXTURES define with a file name.
QString rarFixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

// Stands in for the drive query once it is passed to installDrives. It reports freeBytes as both
// the free and the total space and returns readable as its success, so a test can check a failed
// query as well as a small one.
class LowSpaceDrives : public tovrik::Drives {
 public:
  // Ten bytes is less than any archive these tests build, so every copy into this drive is too
  // big.
  int64_t freeBytes = 10;
  bool readable = true;
  bool diskSpace(const QString&, int64_t& f, int64_t& t) override {
    f = freeBytes;
    t = freeBytes;
    return readable;
  }
};

class FileCommandsTest : public CommandTest {
 protected:
  // Points XDG_DATA_HOME into the test folder, so a deleted archive goes to dir/data/Trash and the
  // delete tests can look for it there.
  void SetUp() override {
    CommandTest::SetUp();
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    QDir().mkpath(dir.filePath("data"));
  }
  void TearDown() override {
    tovrik::installRenameNoReplace(nullptr);
    tovrik::installDrives(nullptr);
    CommandTest::TearDown();
  }
  // The uncompressed sizes are 17 bytes for a.txt and 5000 for sub/b.txt. Their sum, 5017, is the
  // total the properties test expects.
  QString zipWithTwo(const QString& name) {
    return makeArchive(name, {{"a.txt", "alpha alpha alpha"}, {"sub/b.txt", QByteArray(5000, 'b')}});
  }
  // Queues the path as the answer of the open dialog, then clears the records, so later assertions
  // see only the prompts of the command under test.
  void openRar(const QString& path) {
    prompts.answerFiles({path});
    form->BU_OpenClick();
    prompts.records.clear();
  }
};

}  // namespace

// --- Save archive as

TEST_F(FileCommandsTest, SaveAsAppendsTheExtensionOfTheArchiveKind) {
  // Each case has the archive to open, the name typed in the save dialog, and the name expected on
  // disk afterwards.
  struct Case {
    const char* open;
    const char* chosen;
    const char* expected;
  } cases[] = {
      {"one.zip", "renamed", "renamed.ZIP"},
      {"setup.exe", "renamed", "renamed.EXE"},
      {"one.zip", "kept.zip", "kept.zip"},
      // A full stop in a folder's name is not the file's extension.
      {"one.zip", "dot.folder/renamed", "dot.folder/renamed.ZIP"},
      {"rar.rar", "renamed", "renamed.RAR"},
  };
  for (const Case& c : cases) {
    // The index, taken from the pointer difference, gives every case a folder of its own, case-0
    // to case-4, so the cases cannot collide.
    const QString folder = dir.filePath(QString("case-%1").arg(&c - cases));
    // Makes dot.folder in every case folder, for the case whose chosen name goes through it.
    QDir().mkpath(folder + "/dot.folder");
    // RAR cases copy a fixture and open it through the Open button. ZIP cases build their archive
    // at test time.
    const bool rarCase = QString(c.open).endsWith(".rar");
    QString archive;
    if (rarCase) {
      archive = folder + "/" + c.open;
      QFile::copy(rarFixture(c.open), archive);
      openRar(archive);
    } else {
      archive = zipWithTwo(QString("case-%1/%2").arg(&c - cases).arg(c.open));
      open(archive);
    }
    // The bytes before the move, to check that the moved file is identical.
    const QByteArray before = readFile(archive);
    prompts.records.clear();
    prompts.answerFiles({folder + "/" + c.chosen});
    form->Savearchiveas1Click();
    const QString expected = folder + "/" + c.expected;
    EXPECT_TRUE(prompts.messages().isEmpty()) << c.expected << prompts.messages().join('|').toStdString();
    ASSERT_EQ(prompts.records.size(), 1u);
    // The save dialog is offered the current archive path as its starting name.
    EXPECT_EQ(prompts.records[0].request.fileName, archive);
    if (rarCase) {
      EXPECT_EQ(prompts.records[0].request.filter, "RAR Files (*.RAR)|*.RAR");
    } else {
      EXPECT_EQ(prompts.records[0].request.filter, "ZIP Files (*.ZIP)|*.zip|Tovrold SFX Files (*.EXE)|*.EXE");
      // Converted to Qt's filter form, the second entry matches both upper-case and lower-case
      // .exe.
      EXPECT_EQ(tovrik::qtNameFilters(prompts.records[0].request.filter).value(1), "Tovrold SFX Files (*.EXE *.exe)");
    }
    // Save as moves the file: the old name must be gone, not kept as a copy.
    EXPECT_FALSE(QFileInfo::exists(archive)) << c.expected;
    EXPECT_EQ(readFile(expected), before) << c.expected;
    EXPECT_EQ(form->OpenArchivePath(), expected);
    EXPECT_EQ(form->windowTitle(), "Tovrik - " + expected);
    if (rarCase) {
      EXPECT_TRUE(form->RarMode);
      EXPECT_EQ(form->rar->ArchiveName, expected);
    } else {
      EXPECT_EQ(form->ZipEngine1->EntryCount(), 2);
    }
  }
}

// Choosing an existing archive as the target gives a Warning that names the open archive. Both
// files keep their bytes, and the engine stays on the original.
TEST_F(FileCommandsTest, SaveAsNeverReplacesAnExistingFile) {
  const QString archive = zipWithTwo("one.zip");
  const QString other = makeArchive("other.zip", {{"x.txt", "other archive"}});
  const QByteArray a = readFile(archive), b = readFile(other);
  open(archive);
  prompts.answerFiles({other});
  form->Savearchiveas1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Error: Saving file " + archive}));
  EXPECT_EQ(prompts.records.back().kind, PromptKind::Warning);
  EXPECT_EQ(readFile(archive), a);
  EXPECT_EQ(readFile(other), b);
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), archive);
}

TEST_F(FileCommandsTest, SaveAsMovesAcrossFileSystems) {
  const QString archive = zipWithTwo("one.zip");
  const QByteArray content = readFile(archive);
  // Through the seam: the rename fails as it does between two mounts.
  int renames = 0;
  // Each rename through this seam fails with EXDEV, as a rename between two mounts does. Exactly
  // one attempt is expected, then a copy that leaves only the target in the folder.
  tovrik::installRenameNoReplace([&](const QByteArray&, const QByteArray&) {
    ++renames;
    errno = EXDEV;
    return -1;
  });
  const QString other = dir.filePath("elsewhere");
  QDir().mkpath(other);
  open(archive);
  prompts.answerFiles({other + "/moved.zip"});
  form->Savearchiveas1Click();
  EXPECT_EQ(renames, 1);
  EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();
  EXPECT_FALSE(QFileInfo::exists(archive));
  EXPECT_EQ(readFile(other + "/moved.zip"), content);
  EXPECT_EQ(entriesOf(other), QStringList({"moved.zip"}));  // no temporary file left
  EXPECT_EQ(form->ZipEngine1->EntryCount(), 2);

  // A real second file system where the machine has one.
  tovrik::installRenameNoReplace(nullptr);
  // Uses a real tmpfs when /dev/shm exists. If it does not, the test is skipped here, after the
  // simulated half has already been checked.
  QTemporaryDir shm("/dev/shm/tovrik-test-XXXXXX");
  if (!shm.isValid()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  prompts.records.clear();
  prompts.answerFiles({shm.filePath("on-tmpfs.zip")});
  form->Savearchiveas1Click();
  EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();
  // The open archive was other/moved.zip, so that file must be gone after the move to tmpfs.
  EXPECT_FALSE(QFileInfo::exists(other + "/moved.zip"));
  EXPECT_EQ(readFile(shm.filePath("on-tmpfs.zip")), content);
  EXPECT_EQ(entriesOf(shm.path()), QStringList({"on-tmpfs.zip"}));
  // Across file systems an existing target is still refused.
  const QString back = dir.filePath("back.zip");
  // back.zip now exists, so saving over it must be refused. The message names the tmpfs path,
  // because that is now the open archive.
  QFile::copy(shm.filePath("on-tmpfs.zip"), back);
  prompts.records.clear();
  prompts.answerFiles({back});
  form->Savearchiveas1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Error: Saving file " + shm.filePath("on-tmpfs.zip")}));
  EXPECT_TRUE(QFileInfo::exists(shm.filePath("on-tmpfs.zip")));
}

// With nothing open the command refuses at once. After opening a path that does not exist, the
// form keeps that name, and save as reports it as missing.
TEST_F(FileCommandsTest, SaveAsWithoutAnArchive) {
  form->Savearchiveas1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Error :No file selected"}));
  open(dir.filePath("gone.zip"));
  prompts.records.clear();
  form->Savearchiveas1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"File not found: " + dir.filePath("gone.zip")}));
}

// --- Copy archive

TEST_F(FileCommandsTest, CopyIntoAMissingFolderAsksFirst) {
  const QString archive = zipWithTwo("one.zip");
  open(archive);
  const QString target = dir.filePath("copies");
  // Abort: nothing is created.
  prompts.answerText(target).answerButton(BtnAbort);
  form->Copyarchive1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Can't find destination drive/directory, Create it?"}));
  EXPECT_EQ(prompts.records[0].caption, "Copy archive");
  EXPECT_EQ(prompts.records[0].text, "Copy to:");
  EXPECT_FALSE(QFileInfo::exists(target));
  // Yes: the folder is made and the archive copied into it.
  prompts.records.clear();
  prompts.answerText(target).answerButton(BtnYes);
  form->Copyarchive1Click();
  // On Yes both the question and the success message are shown.
  EXPECT_EQ(prompts.messages(), QStringList({"Can't find destination drive/directory, Create it?", "Copy successful"}));
  EXPECT_EQ(readFile(target + "/one.zip"), readFile(archive));
  EXPECT_EQ(entriesOf(target), QStringList({"one.zip"}));
  // Once more: the existing copy is replaced only after a Yes.
  prompts.records.clear();
  // A No to the replace question: the test checks only that the question names the existing copy.
  prompts.answerText(target).answerButton(BtnNo);
  form->Copyarchive1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"File already exists: " + target + "/one.zip\nReplace it?"}));
}

TEST_F(FileCommandsTest, CopyRefusesTooLittleSpaceAndTheArchivesOwnFolder) {
  const QString archive = zipWithTwo("one.zip");
  const QByteArray content = readFile(archive);
  open(archive);
  const QString target = dir.filePath("copies");
  QDir().mkpath(target);
  LowSpaceDrives low;
  tovrik::installDrives(&low);
  // A query that reports 10 free bytes and a query that fails are both refused as too little
  // space. Neither leaves a file in the target.
  for (bool readable : {true, false}) {
    low.readable = readable;
    prompts.records.clear();
    prompts.answerText(target);
    form->Copyarchive1Click();
    EXPECT_EQ(prompts.messages(), QStringList({"Not enough space on destination drive!"})) << readable;
    EXPECT_TRUE(entriesOf(target).isEmpty());
  }
  tovrik::installDrives(nullptr);
  // Into its own folder (named another way): refused, the archive intact.
  prompts.records.clear();
  // The target names the archive's own folder with a trailing "/./". The refusal shows that the
  // command compares the resolved folder, not the typed text.
  prompts.answerText(dir.path() + "/./");
  form->Copyarchive1Click();
  ASSERT_EQ(prompts.messages().size(), 1);
  EXPECT_TRUE(prompts.messages()[0].startsWith("The archive can't be copied onto itself"));
  EXPECT_EQ(readFile(archive), content);
}

TEST_F(FileCommandsTest, CancelledCopyLeavesNothing) {
  // 3 MiB of random bytes from a fixed seed, so the run is repeatable and the archive stays about
  // as large as its data.
  QByteArray big(3 << 20, 0);
  QRandomGenerator gen(7);
  for (char& c : big) c = char(gen.generate());
  const QString archive = makeArchive("big.zip", {{"big.bin", big}});
  open(archive);
  const QString target = dir.filePath("copies");
  QDir().mkpath(target);
  int calls = 0;
  // Cancel at the first block: the progress then stands below its end.
  modal.on<QProgressDialog>([&](QProgressDialog* progress) {
    ++calls;
    EXPECT_LT(progress->value(), progress->maximum());
    progress->cancel();
  });
  prompts.answerText(target);
  form->Copyarchive1Click();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();
  // A cancelled copy leaves no partial file in the target and shows no message.
  EXPECT_TRUE(entriesOf(target).isEmpty());
}

TEST_F(FileCommandsTest, CopyWithoutAnArchive) {
  form->Copyarchive1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"You must create a new zipfile or open a zipfile first!"}));
}

// --- Delete archive

TEST_F(FileCommandsTest, DeleteResetsTheWindowAndTrashesTheFile) {
  // The same steps run for a ZIP made at test time and for the RAR fixture. Only the ZIP round
  // enables the archive commands explicitly.
  for (bool rarCase : {false, true}) {
    QString archive;
    if (rarCase) {
      archive = dir.filePath("rar.rar");
      QFile::copy(rarFixture("rar.rar"), archive);
      openRar(archive);
    } else {
      archive = zipWithTwo("one.zip");
      open(archive);
      form->SetArchiveCommands(true);
    }
    ASSERT_GT(form->ListedRowCount(), 0);
    // No: nothing happens.
    prompts.records.clear();
    prompts.answerButton(BtnNo);
    form->Delete2Click();
    EXPECT_EQ(prompts.messages(), QStringList({"Are you sure you want to delete: " + archive + "?"}));
    EXPECT_TRUE(QFileInfo::exists(archive));
    // Yes moves the archive into the trash under the data folder set in SetUp, then resets the
    // title, the grid, the engine, RAR mode and the menu items.
    prompts.answerButton(BtnYes);
    form->Delete2Click();
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("data/Trash/files/" + QFileInfo(archive).fileName())));
    EXPECT_EQ(form->windowTitle(), "Tovrik - <none>");
    EXPECT_EQ(form->ListedRowCount(), 0);
    EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
    EXPECT_FALSE(form->RarMode);
    EXPECT_FALSE(form->Extract1->isEnabled());
    EXPECT_FALSE(form->Delete2->isEnabled());
    EXPECT_FALSE(form->Add1->isEnabled());
    // Nothing is open any more.
    prompts.records.clear();
    // A second delete with nothing open reports the missing archive with an empty name.
    form->Delete2Click();
    EXPECT_EQ(prompts.messages(), QStringList({"Zipfile not found: "}));
    // Empties the trash so the next round starts without the earlier round's file.
    QDir(dir.filePath("data/Trash")).removeRecursively();
  }
}

// A trash that cannot be made (its data folder would be inside a file): the
// archive stays open and in place, and the message says why.
TEST_F(FileCommandsTest, DeleteKeepsTheArchiveWhenThereIsNoTrash) {
  const QString archive = zipWithTwo("kept.zip");
  open(archive);
  form->SetArchiveCommands(true);
  QFile plain(dir.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // The data folder is set after opening, so only the trash step is affected. A folder under the
  // plain file cannot be made.
  qputenv("XDG_DATA_HOME", dir.filePath("plain/data").toUtf8());
  prompts.records.clear();
  prompts.answerButton(BtnYes);
  form->Delete2Click();
  const QStringList shown = prompts.messages();
  // There are two messages: the confirmation and the failure, which names the trash folder.
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown[1].startsWith("Couldn't delete: " + archive + "\nThe trash " + dir.filePath("plain/data/Trash")))
      << shown[1].toStdString();
  EXPECT_TRUE(QFileInfo::exists(archive));
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), archive);
  EXPECT_GT(form->ListedRowCount(), 0);
}

// New over an existing archive with no trash to take it: the archive stays,
// the message says why, and nothing new is started in its place.
TEST_F(FileCommandsTest, NewOverAnExistingArchiveKeepsItWhenThereIsNoTrash) {
  // The path answers the New dialog and Yes answers the overwrite question. When the trash cannot
  // take the old file, its bytes stay and the engine is not moved to that name.
  const QString archive = zipWithTwo("existing.zip");
  const QByteArray before = readFile(archive);
  QFile plain(dir.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  qputenv("XDG_DATA_HOME", dir.filePath("plain/data").toUtf8());
  prompts.records.clear();
  prompts.answerFiles({archive});
  prompts.answerButton(BtnYes);
  form->BU_NewClick();
  const QStringList shown = prompts.messages();
  ASSERT_EQ(shown.size(), 2) << shown.join('|').toStdString();
  EXPECT_EQ(shown[0], "Overwrite Existing File: " + archive + "?");
  EXPECT_TRUE(shown[1].startsWith("Couldn't delete: " + archive + "\nThe trash ")) << shown[1].toStdString();
  EXPECT_EQ(readFile(archive), before);
  EXPECT_NE(form->ZipEngine1->ZipFileName(), archive);
}

// --- Properties

TEST_F(FileCommandsTest, PropertiesSumTheSizeColumnWhateverItsPlace) {
  const QString archive = zipWithTwo("one.zip");
  // Size is placed in the second column (index 1) and Filename in the fourth, so the total is only
  // right if it is read from the column headed Size, wherever that column is.
  form->ColumnDefs = {"1=Ratio;True;30",    "2=Size;True;84",   "3=Modified;True;100",
                      "4=Filename;True;80", "5=Packed;True;84", "6=Path;True;100"};
  form->ApplyColumnLayout();
  open(archive);
  // Confirms that the layout was applied before the archive is listed.
  ASSERT_EQ(form->StringGrid1->Cells(1, 0), "Size");
  QString shown[4];
  // Records the four labels of the information dialog and closes it with its Close button. The
  // same handler serves the second call, which overwrites the array.
  modal.on<QDialog>([&](QDialog* d) {
    auto* info = qobject_cast<TF_Info*>(d);
    ASSERT_NE(info, nullptr);
    info->show();
    shown[0] = info->la_Archive->text();
    shown[1] = info->la_Size->text();
    shown[2] = info->la_Unc->text();
    shown[3] = info->la_Date->text();
    info->bu_Close->click();
  });
  form->Archiveinformation1Click();
  EXPECT_TRUE(prompts.messages().isEmpty());
  EXPECT_EQ(shown[0], "one.zip");
  EXPECT_EQ(shown[1], QString::number(QFileInfo(archive).size()));
  // 17 + 5000 = 5017, the uncompressed sizes of the two members.
  EXPECT_EQ(shown[2], "5017");
  // The date is the archive file's modification date in the system locale's short format.
  EXPECT_EQ(shown[3], QLocale::system().toString(QFileInfo(archive).lastModified().date(), QLocale::ShortFormat));

  // A RAR archive: its own file and entries.
  const QString rarCopy = dir.filePath("rar.rar");
  QFile::copy(rarFixture("rar.rar"), rarCopy);
  openRar(rarCopy);
  form->Archiveinformation1Click();
  EXPECT_EQ(shown[0], "rar.rar");
  // The fixture file's size and the sum of its entries' sizes.
  EXPECT_EQ(shown[1], "336");
  EXPECT_EQ(shown[2], "48");
}

// Filling the Size column by hand: row 0 holds the headers and rows 1 and 2 hold the sizes.
// 4294967295 + 4294967297 = 8589934592, which a 32-bit sum would wrap.
TEST_F(FileCommandsTest, PropertiesTotalIsNotCutAt32Bits) {
  form->ColumnDefs = {"1=Filename;True;80", "2=Size;True;84"};
  form->ApplyColumnLayout();
  form->StringGrid1->setRowCount(3);
  form->StringGrid1->setCells(1, 1, "4294967295");
  form->StringGrid1->setCells(1, 2, "4294967297");
  EXPECT_EQ(form->UncompressedTotal(), 8589934592LL);
}

TEST_F(FileCommandsTest, PropertiesWithoutAnArchive) {
  form->Archiveinformation1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"You must create a new zipfile or open a zipfile first!"}));
}
