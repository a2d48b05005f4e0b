/*
 * Drives the main window's startup and archive commands through MainWindowFixture: command-line
 * handling in FormActivate, New, Open, Close, and the recent-archive list kept in the settings
 * file's RECENT section. Questions and file dialogs are answered by scripted prompts. The
 * fixture's SetUp registers a handler that records and closes every add dialog, so tests can count
 * how often adding would have started and with which paths. Drive-type queries go through an
 * installable Drives object, which the span test swaps in for each case and removes afterwards.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QFile>
#include <QFileInfo>

#include "AddDialog.h"
#include "Drives.h"
#include "ProfileFile.h"
#include "MainWindowFixture.h"
#include "SettingsFile.h"
#include "TestFiles.h"

using tovrik::BtnNo;
using tovrik::BtnYes;

namespace {

// Answers every drive question with one fixed type.
class FixedTypeDrives : public tovrik::Drives {
 public:
  // Reports the same type for every path, so the span request depends only on the type chosen for
  // the case.
  explicit FixedTypeDrives(tovrik::DriveType t) : type(t) {}
  tovrik::DriveType driveType(const QString&) override { return type; }
  tovrik::DriveType type;
};

class StartupTest : public MainWindowFixture {
 protected:
  // BitBtn2Click closes the add dialog without adding, so no test here writes members into an
  // archive through it.
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The add dialog is not shown: record what it would have listed.
    addDialogShown = 0;
    modal.on<TAddForm>([this](TAddForm* dlg) {
      ++addDialogShown;
      addDialogFiles = dlg->SelectedPaths();
      dlg->BitBtn2Click();
    });
  }
  QString caption() const { return form->windowTitle(); }
  // Reads the RECENT section from disk on each call, so it sees what the form actually wrote, as
  // "index=path" lines.
  QStringList recent() const { return tovrik::ProfileFile(SettingsFilePath()).readSection("RECENT"); }
  // Creates an empty file in the fixture folder and returns its full path, for cases where the
  // file must exist.
  QString touch(const QString& name) {
    testfiles::writeFile(path(name), {});
    return path(name);
  }

  int addDialogShown = 0;
  QStringList addDialogFiles;
};

}  // namespace

TEST_F(StartupTest, NoArgumentsShowsNoneAndDisablesArchiveCommands) {
  form->FormActivate();
  EXPECT_EQ(caption(), "Tovrik - <none>");
  EXPECT_FALSE(form->Closearchive1->isEnabled());
  EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
}

TEST_F(StartupTest, OneZipArgumentOpensItWithoutTouchingTheRecentList) {
  const QString zip = path("b.ZIP");
  form->CommandLine = {zip};
  form->FormActivate();
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), zip);
  EXPECT_EQ(caption(), "Tovrik - " + zip);
  EXPECT_TRUE(form->Closearchive1->isEnabled());
  // Opening from the command line leaves RECENT empty, unlike BU_OpenClick, which records the
  // path.
  EXPECT_TRUE(recent().isEmpty());
}

// A self-extracting archive opened from a file manager opens like a ZIP
// archive instead of becoming a file to add.
TEST_F(StartupTest, OneSelfExtractingArgumentOpensIt) {
  const QString exe = path("setup.EXE");
  form->CommandLine = {exe};
  form->FormActivate();
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), exe);
  EXPECT_EQ(caption(), "Tovrik - " + exe);
  EXPECT_EQ(form->MakeSelfExtractedfile1->text(), "Create &ZIP file");
  EXPECT_EQ(addDialogShown, 0);
}

// With the name question off, the ed_Zipname text becomes the archive, and both file arguments go
// to one add dialog in command-line order.
TEST_F(StartupTest, FilesMakeTheDefaultArchiveAndStartAddOnce) {
  settings->cb_AskzipName->setChecked(false);
  settings->ed_Zipname->setText(path("Noname.zip"));
  form->CommandLine = {path("a.txt"), path("b.txt")};
  form->FormActivate();
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), path("Noname.zip"));
  EXPECT_EQ(addDialogShown, 1);
  EXPECT_EQ(addDialogFiles, QStringList({path("a.txt"), path("b.txt")}));
  // A later activation does not repeat the command line.
  form->FormActivate();
  EXPECT_EQ(addDialogShown, 1);
  // No prompt was recorded at all, because the default name was taken without asking.
  EXPECT_TRUE(prompts.records.empty());
}

TEST_F(StartupTest, AskedNameGetsZipAppendedUnlessItMentionsZip) {
  struct Case {
    QString answer;
    QString expected;
  } cases[] = {{"backup", "backup.ZIP"}, {"myzips", "myzips"}};
  for (const Case& c : cases) {
    // A fresh fixture for each case, so the scripted answers and recorded prompts of the previous
    // case do not carry over.
    TearDown();
    SetUp();
    settings->cb_AskzipName->setChecked(true);
    prompts.answerText(c.answer);
    form->CommandLine = {"a.txt"};
    form->FormActivate();
    ASSERT_EQ(prompts.records.size(), 1u);
    EXPECT_EQ(prompts.records[0].caption, "Zipfile");
    EXPECT_EQ(prompts.records[0].text, "Name:");
    EXPECT_EQ(form->ZipEngine1->ZipFileName(), c.expected);
  }
}

TEST_F(StartupTest, CancelledNameOrZipFirstOfSeveralDoesNothing) {
  settings->cb_AskzipName->setChecked(true);
  prompts.answerCancel();
  form->CommandLine = {"a.txt"};
  form->FormActivate();
  EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
  EXPECT_EQ(caption(), "Tovrik - <none>");

  TearDown();
  SetUp();
  // A ZIP named first among several arguments neither opens nor starts an add.
  form->CommandLine = {"a.zip", "b.txt"};
  form->FormActivate();
  EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
  EXPECT_EQ(addDialogShown, 0);
}

TEST_F(StartupTest, NewAppendsZipAndAsksBeforeOverwriting) {
  // A name without ".zip" gets it; an existing file needs a Yes.
  prompts.answerFiles({path("report")});
  form->BU_NewClick();
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), path("report.zip"));
  EXPECT_EQ(caption(), "Tovrik - " + path("report.zip"));
  // No message is shown, because report.zip did not exist yet.
  EXPECT_TRUE(prompts.messages().isEmpty());
  const auto& request = prompts.records[0].request;
  EXPECT_EQ(request.title, "Create New ZIP File");
  // The filter is a pipe-separated pair of description and pattern.
  EXPECT_EQ(request.filter, "ZIP Files (*.ZIP)|*.zip");

  const QString old = touch("old.zip");
  form->ZipEngine1->setZipFileName(path("report.zip"));
  const QString existing = touch("report.zip");
  // The dialog returns the existing file and then No to the overwrite question, so the file stays
  // and the open archive name is unchanged.
  prompts.answerFiles({existing}).answerButton(BtnNo);
  form->BU_NewClick();
  EXPECT_EQ(prompts.messages().last(), "Overwrite Existing File: " + existing + "?");
  EXPECT_TRUE(QFile::exists(existing));
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), path("report.zip"));

  // With Yes, the existing file is gone from its place once the new archive is started.
  prompts.answerFiles({existing}).answerButton(BtnYes);
  form->BU_NewClick();
  EXPECT_FALSE(QFile::exists(existing));
  Q_UNUSED(old);
}

TEST_F(StartupTest, SpanRequestFollowsTheDriveType) {
  struct Case {
    tovrik::DriveType type;
    bool autospan, format;
    int expected;
  } cases[] = {
      {tovrik::DriveType::Removable, true, true, 1},  {tovrik::DriveType::Removable, true, false, 2},
      {tovrik::DriveType::Removable, false, true, 0}, {tovrik::DriveType::Fixed, true, true, 0},
      {tovrik::DriveType::Remote, true, true, 0},     {tovrik::DriveType::CdRom, true, false, 2},
  };
  for (const Case& c : cases) {
    FixedTypeDrives d(c.type);
    // Installed before BU_NewClick so that the form's drive query reaches this object. The pointer
    // refers to a loop-local object, so it is reset to nullptr at the end of each iteration.
    tovrik::installDrives(&d);
    settings->CheckBox1->setChecked(c.autospan);
    settings->FormatCB->setChecked(c.format);
    prompts.answerFiles({path("span.zip")});
    form->BU_NewClick();
    // The streamed values name the failing case.
    EXPECT_EQ(form->SpanRequest(), c.expected) << int(c.type) << c.autospan << c.format;
    tovrik::installDrives(nullptr);
  }
}

// Opening an .exe archive switches the menu text to "Create &ZIP file", and opening a ZIP switches
// it back. Each open puts its path at index 0 of RECENT and shifts the older entries down.
TEST_F(StartupTest, OpenSetsTheSelfExtractingCaptionAndRecordsRecent) {
  const QString exe = touch("setup.exe"), zip = touch("a.zip");
  prompts.answerFiles({exe});
  form->BU_OpenClick();
  const auto& request = prompts.records[0].request;
  EXPECT_EQ(request.title, "Open archive");
  EXPECT_EQ(request.filter, "ZIP Files (*.ZIP)|*.ZIP|Tovrik SFX Files (*.EXE)|*.EXE|RAR Files (*.RAR)|*.RAR");
  EXPECT_TRUE(request.mustExist);
  EXPECT_EQ(form->MakeSelfExtractedfile1->text(), "Create &ZIP file");
  EXPECT_EQ(recent(), QStringList({"0=" + exe}));

  prompts.answerFiles({zip});
  form->BU_OpenClick();
  EXPECT_EQ(form->MakeSelfExtractedfile1->text(), "&Make Self Extracting file");
  EXPECT_EQ(recent(), QStringList({"0=" + zip, "1=" + exe}));
}

TEST_F(StartupTest, CancelledOpenChangesNothing) {
  // A marker attachment shows whether a cancelled open touches the form's state.
  form->MailAttachments << "x";
  prompts.answerCancel();
  form->BU_OpenClick();
  EXPECT_EQ(form->MailAttachments, QStringList({"x"}));
  EXPECT_EQ(caption(), "Tovrik - <none>");
}

// Opening a RAR after a ZIP sets RarMode. Closing it puts the RAR path first in RECENT and resets
// RarMode, the caption, the Close command and the archive name.
TEST_F(StartupTest, ClosingARarArchiveRecordsItsPath) {
  const QString rar = touch("music.rar"), zip = touch("z.zip");
  prompts.answerFiles({zip});
  form->BU_OpenClick();
  prompts.answerFiles({rar});
  form->BU_OpenClick();
  EXPECT_TRUE(form->RarMode);
  form->Closearchive1Click();
  EXPECT_EQ(recent().first(), "0=" + rar);
  EXPECT_FALSE(form->RarMode);
  EXPECT_EQ(caption(), "Tovrik - <none>");
  EXPECT_FALSE(form->Closearchive1->isEnabled());
  EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
}

TEST_F(StartupTest, RecentListKeepsFiveNewestWithoutDuplicates) {
  // Paths 0 to 6 are added, then 3 again. Path 3 moves to the front instead of appearing twice,
  // and only the five newest stay, so paths 0 and 1 drop out.
  for (int i = 0; i < 7; ++i) form->RecordRecent(QString("/a/%1.zip").arg(i));
  form->RecordRecent("/a/3.zip");
  EXPECT_EQ(recent(), QStringList({"0=/a/3.zip", "1=/a/6.zip", "2=/a/5.zip", "3=/a/4.zip", "4=/a/2.zip"}));
  // Paths are compared exactly: another letter case is another archive.
  form->RecordRecent("/A/3.ZIP");
  EXPECT_EQ(recent(), QStringList({"0=/A/3.ZIP", "1=/a/3.zip", "2=/a/6.zip", "3=/a/5.zip", "4=/a/4.zip"}));
  form->BuildRecentMenu();
  QStringList captions;
  // An entry counts only when it starts with the next expected index followed by "=", so the five
  // recent entries must appear in order.
  for (QAction* a : form->File1->actions())
    if (a->text().startsWith(QString::number(captions.size()) + "=")) captions << a->text();
  EXPECT_EQ(captions.size(), 5);
  EXPECT_EQ(captions.first(), "0=/A/3.ZIP");
}
