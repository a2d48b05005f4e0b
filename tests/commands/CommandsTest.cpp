/*
 * Runs the main window's archive commands end to end against real ZIP files made by the zip
 * program at test time: delete, test, extract, add, new, dropped files, and the folder pickers of
 * the add and extract dialogs. Message boxes and text questions are answered through the fixture's
 * scripted prompts, which also record each prompt's caption, text, buttons and kind. Modal dialogs
 * are driven by ModalAnswers handlers that set controls and press a button. Looping tests call
 * TearDown and SetUp between cases, so each case starts with a fresh window, settings and prompt
 * record.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QFileSystemModel>
#include <QListView>
#include <utime.h>

#include "AddDialog.h"
#include "FolderTree.h"
#include "CommandFixture.h"
#include "ExtractDialog.h"
#include "TestFiles.h"

using testfiles::filesUnder;
using testfiles::readFile;

using tovrik::BtnAbort;
using tovrik::BtnNo;
using tovrik::BtnYes;
using tovrik::PromptKind;

namespace {
// The file, dated mtime (seconds since the epoch) when one is given.
void writeFile(const QString& path, const QByteArray& content, qint64 mtime = -1) {
  testfiles::writeFile(path, content);
  if (mtime >= 0) {
    // utime sets both the access and the modification time to mtime. The default of -1 keeps the
    // time left by writing.
    struct utimbuf times {
      static_cast<time_t>(mtime), static_cast<time_t>(mtime)
    };
    utime(QFile::encodeName(path).constData(), &times);
  }
}
// Two members share the name b.txt in different folders, so the tests can tell the selected member
// from its twin. The contents are 3, 6 and 5 bytes long, which gives the byte totals checked
// below.
const std::vector<std::pair<QString, QByteArray>> kTwins = {
    {"a.txt", "top"}, {"docs/b.txt", "docs b"}, {"src/b.txt", "src b"}};
}  // namespace

// --- delete

TEST_F(CommandTest, DeleteActsOnTheSelectedMemberOnly) {
  const QString zip = makeArchive("twins.zip", kTwins);
  open(zip);
  form->SelectMember("docs/b.txt");
  prompts.answerButton(BtnYes);
  form->BU_DeleteFileClick();
  // The question names the archive path. After Yes, with the fixture's settings, the deleted count
  // follows.
  EXPECT_EQ(prompts.records[0].text, "Delete selected files from: " + zip + "?");
  EXPECT_EQ(prompts.messages().last(), "1 file(s) were Deleted");
  EXPECT_EQ(memberNames(), QStringList({"a.txt", "src/b.txt"}));
  EXPECT_TRUE(form->ArchiveChanged);
  // At rest the panels show the selection (back on the first row) and totals.
  EXPECT_EQ(form->Panel3->text(), "Selected 1 files,  3 Bytes");
  // The remaining totals are two files and 3 + 5 = 8 bytes.
  EXPECT_EQ(form->Panel4->text(), "Total 2 files,  8 Bytes");
  EXPECT_FALSE(form->ProgressBar1->isVisible());
}

TEST_F(CommandTest, DeclinedDeleteLeavesEverythingUntouched) {
  const QString zip = makeArchive("twins.zip", kTwins);
  open(zip);
  const QByteArray before = readFile(zip);
  form->SelectMember("a.txt");
  prompts.answerButton(BtnNo);
  form->BU_DeleteFileClick();
  // Comparing the whole file shows that after No the archive is not rewritten at all.
  EXPECT_EQ(readFile(zip), before);
  EXPECT_FALSE(form->ArchiveChanged);
  EXPECT_EQ(form->ListedRowCount(), 3);
  EXPECT_EQ(prompts.records.size(), 1u);
}

TEST_F(CommandTest, DeleteMessagesAndTheCountPromptSetting) {
  struct Case {
    bool listed;
    bool promptAfter;
    QStringList expected;
  } cases[] = {
      {false, true, {"Error :No file(s) to delete"}},
      {true, false, {"Delete selected files from: %1?"}},
      {true, true, {"Delete selected files from: %1?", "1 file(s) were Deleted"}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const QString zip = makeArchive("twins.zip", kTwins);
    if (c.listed) {
      open(zip);
      form->SelectMember("a.txt");
    }
    settings->cb_AfterDeleted->setChecked(c.promptAfter);
    prompts.answerButton(BtnYes);
    form->BU_DeleteFileClick();
    QStringList expected;
    // %1 stands for the archive path, which exists only after SetUp has made the folder.
    for (const QString& e : c.expected) expected << (e.contains("%1") ? e.arg(zip) : e);
    EXPECT_EQ(prompts.messages(), expected);
  }
}

TEST_F(CommandTest, DeleteIsRefusedInRarMode) {
  form->RarMode = true;
  // In RAR mode, delete stops at a single error prompt, before any question.
  form->BU_DeleteFileClick();
  ASSERT_EQ(prompts.records.size(), 1u);
  EXPECT_EQ(prompts.records[0].kind, PromptKind::Error);
  EXPECT_EQ(prompts.records[0].text, "Tovrik don't support this action on RAR files!");
}

// --- test

TEST_F(CommandTest, TestReportsAllGoodOrTheBadCount) {
  const QString zip = makeArchive("t.zip", {{"a.txt", QByteArray(5000, 'a')}, {"b.txt", "bbbb"}, {"c.txt", "c"}});
  open(zip);
  form->Test1Click();
  EXPECT_EQ(prompts.messages().last(), "All 3 files tested OK");
  EXPECT_EQ(prompts.records.back().kind, PromptKind::Information);
  EXPECT_TRUE(form->Panel3->text().startsWith("Time elapsed: 00:0"));

  // Damage the stored bytes of the last member: its CRC no longer matches.
  QByteArray bytes = readFile(zip);
  // indexOf finds the first occurrence of the name, which is in c.txt's local header ahead of the
  // central directory. The byte after the name is the member's data when the header has no extra
  // field, as the -X flag in makeArchive asks.
  const int at = bytes.indexOf("c.txt") + 5;  // the data follows its local header name
  bytes[at] = bytes[at] ^ 0x55;
  QFile f(zip);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  // The archive is reopened so that the engine reads the damaged bytes rather than its earlier
  // listing.
  open(zip);
  form->Test1Click();
  EXPECT_EQ(prompts.messages().last(), "ERROR: 1 files tested BAD, or skipped!");
  EXPECT_EQ(prompts.records.back().kind, PromptKind::Error);
}

// zip -r stores the folders as entries of their own; they pass the test.
TEST_F(CommandTest, TestPassesTheFolderEntriesOfARecursiveZip) {
  for (const char* name : {"tree/a.txt", "tree/b.txt", "tree/docs/c.txt", "tree/docs/d.txt", "tree/docs/old/e.txt",
                           "tree/src/f.cpp", "tree/src/g.h"})
    writeFile(work + '/' + name, name);
  const QString zip = dir.filePath("r.zip");
  QProcess p;
  p.setWorkingDirectory(work);
  p.start("zip", {"-q", "-r", zip, "tree"});
  ASSERT_TRUE(p.waitForFinished());
  open(zip);
  ASSERT_EQ(form->ZipEngine1->EntryCount(), 11);  // 7 files and 4 folders
  form->Test1Click();
  // Only the success line appears: the folder entries count as tested, and no error comes before
  // it.
  EXPECT_EQ(prompts.messages(), QStringList({"All 11 files tested OK"}));
  EXPECT_EQ(prompts.records.back().kind, PromptKind::Information);
}

TEST_F(CommandTest, TestWithNothingOpenLeavesTheStatusBar) {
  form->Panel3->setText("selection");
  // No test runs, so Panel3 keeps its text and the message is plain rather than an error.
  form->Test1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Error - nothing to Test"}));
  EXPECT_EQ(prompts.records[0].kind, PromptKind::Plain);
  EXPECT_EQ(form->Panel3->text(), "selection");
}

// --- extract

TEST_F(CommandTest, ExtractPresetsAllFilesUnlessThreeRowsAreSelected) {
  const QString zip = makeArchive("four.zip", {{"1.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}, {"4.txt", "4"}});
  for (int rows : {1, 2, 3, 4}) {
    open(zip);
    form->SelectGridRows(0, rows - 1);
    int preset = -1;
    modal.on<TExtract>([&](TExtract* dlg) {
      preset = dlg->RadioGroup3->ItemIndex();
      dlg->BitBtn2Click();
    });
    form->BU_ExtractClick();
    // RadioGroup3 starts at 0 for one or two selected rows and at 1 for three or more.
    EXPECT_EQ(preset, rows >= 3 ? 1 : 0) << rows << " rows";
  }
  EXPECT_TRUE(prompts.records.empty());  // a cancelled dialog says nothing
}

TEST_F(CommandTest, ExtractSelectedMemberOnlyIntoTheChosenFolder) {
  const QString zip = makeArchive("twins.zip", kTwins);
  const QString target = dir.filePath("out");
  QDir().mkpath(target);
  open(zip);
  form->SelectMember("src/b.txt");
  modal.on<TExtract>([&](TExtract* dlg) {
    dlg->SelectFolder(target);
    dlg->RadioGroup3->setItemIndex(1);
    dlg->BitBtn1Click();
  });
  form->BU_ExtractClick();
  // Only src/b.txt is extracted, under its folder path, and its twin docs/b.txt stays out.
  EXPECT_EQ(filesUnder(target), QStringList({"src/b.txt"}));
  EXPECT_EQ(readFile(target + "/src/b.txt"), "src b");
  EXPECT_EQ(prompts.messages(), QStringList({"1 file(s) were extracted"}));
  // The target is remembered under FOLDERS/LASTE, with a trailing slash.
  EXPECT_EQ(tovrik::ProfileFile(SettingsFilePath()).readString("FOLDERS", "LASTE", ""), target + "/");
}

TEST_F(CommandTest, ExtractAllWithoutFolderNames) {
  const QString zip = makeArchive("t.zip", {{"x/one.txt", "1"}, {"y/two.txt", "2"}});
  const QString target = dir.filePath("flat");
  QDir().mkpath(target);
  open(zip);
  settings->cb_AfterExtracted->setChecked(false);
  modal.on<TExtract>([&](TExtract* dlg) {
    dlg->SelectFolder(target);
    dlg->RadioGroup1->setItemIndex(0);
    dlg->RadioGroup2->setItemIndex(0);
    dlg->BitBtn1Click();
  });
  form->BU_ExtractClick();
  // With both radio groups at 0, the folder names are dropped from the extracted paths. With
  // cb_AfterExtracted off, no count message appears.
  EXPECT_EQ(filesUnder(target), QStringList({"one.txt", "two.txt"}));
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_EQ(form->ZipEngine1->ExtrOptions, ExtrOpts());
}

// "Only Update file(s)": a member replaces only an older file and creates a
// missing one; without it, overwriting replaces the newer file too.
TEST_F(CommandTest, OnlyUpdateKeepsANewerFileAndCreatesAMissingOne) {
  // Both source files get the same fixed past time, so the archived kept.txt is older than the
  // target copy written just before each extraction.
  const qint64 y2001 = 978350400;
  writeFile(work + "/kept.txt", "archived", y2001);
  writeFile(work + "/missing.txt", "created", y2001);
  const QString zip = dir.filePath("u.zip");
  QProcess p;
  p.setWorkingDirectory(work);
  p.start("zip", {"-q", "-X", zip, "kept.txt", "missing.txt"});
  ASSERT_TRUE(p.waitForFinished());
  settings->cb_AfterExtracted->setChecked(false);
  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "update only" : "overwrite");
    const QString target = dir.filePath(update ? "upd" : "ovr");
    // Each pass extracts into its own folder, where a newer kept.txt already exists. missing.txt
    // is created in both passes.
    writeFile(target + "/kept.txt", "newer here");
    open(zip);
    modal.on<TExtract>([&](TExtract* dlg) {
      dlg->SelectFolder(target);
      dlg->RadioGroup2->setItemIndex(1);  // overwrite existing: Yes
      dlg->Ch_ExtUpdate->setChecked(update);
      dlg->BitBtn1Click();
    });
    form->BU_ExtractClick();
    // The dialog's update choice reaches both ExtractValues and the engine's ExtrUpdate flag.
    EXPECT_EQ(ExtractValues().UpdateOnly, update);
    EXPECT_EQ(form->ZipEngine1->ExtrOptions.contains(ExtrUpdate), update);
    EXPECT_EQ(readFile(target + "/kept.txt"), update ? "newer here" : "archived");
    EXPECT_EQ(readFile(target + "/missing.txt"), "created");
  }
}

TEST_F(CommandTest, ExtractWithoutArchiveAsksToOpenOne) {
  form->BU_ExtractClick();
  EXPECT_EQ(prompts.messages(), QStringList({"You must create a new zipfile or open a zipfile first!"}));
}

TEST_F(CommandTest, CancelledExtractionStillShowsItsCount) {
  std::vector<std::pair<QString, QByteArray>> files;
  // Six members of 200000 bytes each, so a third file begins while extraction is still running.
  for (int i = 0; i < 6; ++i) files.push_back({QString("f%1.bin").arg(i), QByteArray(200000, char('a' + i))});
  const QString zip = makeArchive("big.zip", files);
  const QString target = dir.filePath("cancelled");
  QDir().mkpath(target);
  open(zip);
  // The user presses the status bar's cancel button while the third file runs.
  int begun = 0;
  // Every progress call is first forwarded to the form's own handler, so the status bar and its
  // cancel button work as usual. Cancel is pressed when the third file begins.
  form->ZipEngine1->OnProgress = [&](TZipEngine* s, ProgressType t, const QString& name, int64_t size) {
    form->ZipEngine1Progress(s, t, name, size);
    if (t == ProgFileBegin && ++begun == 3) {
      EXPECT_TRUE(form->CancelBut->isVisibleTo(form.get()));
      form->CancelButClick();
    }
  };
  modal.on<TExtract>([&](TExtract* dlg) {
    dlg->SelectFolder(target);
    dlg->BitBtn1Click();
  });
  form->BU_ExtractClick();
  // The library reports the cancel; the count follows all the same.
  ASSERT_EQ(prompts.messages().size(), 2);
  EXPECT_TRUE(prompts.messages()[0].startsWith("Error message from DLL: "));
  // The count is read from the first word of the second message, so it reflects what the library
  // finished: fewer than 6 files.
  const int extracted = prompts.messages()[1].section(' ', 0, 0).toInt();
  EXPECT_LT(extracted, 6);
  EXPECT_EQ(prompts.messages()[1], QString("%1 file(s) were extracted").arg(extracted));
  // The Cancel flag does not remain set after the command ends.
  EXPECT_FALSE(form->ZipEngine1->Cancel);
}

// --- add

TEST_F(CommandTest, AddFromTheDialogKeepsOneEntryPerFile) {
  QFile f(work + "/new.txt");
  f.open(QIODevice::WriteOnly);
  f.write("new");
  f.close();
  const QString zip = dir.filePath("added.zip");
  open(zip);
  modal.on<TAddForm>([&](TAddForm* dlg) {
    dlg->AddToSelected(work + "/new.txt");
    dlg->AddToSelected(work + "/NEW.TXT");  // the same file, other case: kept once
    EXPECT_EQ(dlg->SelectedList->count(), 1);
    dlg->BitBtn1Click();
  });
  form->BU_AddClick();
  ASSERT_EQ(form->ZipEngine1->EntryCount(), 1);
  EXPECT_TRUE(memberNames()[0].endsWith("new.txt"));
  EXPECT_TRUE(form->ArchiveChanged);
  // Tag ends at 0, and adding from the dialog writes no count message.
  EXPECT_EQ(form->Tag, 0);
  EXPECT_TRUE(prompts.records.empty());  // no count after a dialog add
}

// The dialog's encryption choice: the password is asked for twice, and the
// member is written with the chosen scheme (AES: method 99).
TEST_F(CommandTest, AddDialogEncryptionChoice) {
  struct Case {
    TAddForm::Encryption choice;
    bool encrypted;
    uint16_t method;
  } cases[] = {
      {TAddForm::EncryptNone, false, 0},
      {TAddForm::EncryptPkware, true, 0},
      {TAddForm::EncryptAes256, true, 99},
  };
  writeFile(work + "/plain.txt", "plain");
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.choice));
    TearDown();
    SetUp();
    open(dir.filePath(QStringLiteral("enc%1.zip").arg(int(c.choice))));
    // Each encrypted case queues the same password for both text questions, and the plain case
    // queues nothing.
    if (c.encrypted) prompts.answerText("pw").answerText("pw");
    modal.on<TAddForm>([&](TAddForm* dlg) {
      dlg->AddToSelected(work + "/plain.txt");
      dlg->CB_Encryption->setCurrentIndex(int(c.choice));
      dlg->BitBtn1Click();
    });
    form->BU_AddClick();
    ASSERT_EQ(form->ZipEngine1->EntryCount(), 1);
    const ZipDirEntry& e = form->ZipEngine1->DirEntries()[0];
    EXPECT_EQ(e.IsEncrypted, c.encrypted);
    // The method is checked only when the member is encrypted.
    if (c.encrypted) EXPECT_EQ(e.Method, c.method);
  }
}

TEST_F(CommandTest, AddDialogMessages) {
  struct Case {
    bool openArchive;
    bool rar;
    QString expected;
  } cases[] = {
      {false, false, "You must create a new zipfile or open a zipfile first!"},
      {true, true, "Tovrik don't support this action on RAR files!"},
      {true, false, "No files selected!"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.openArchive) open(dir.filePath("n.zip"));
    form->RarMode = c.rar;
    modal.on<TAddForm>([](TAddForm* dlg) { dlg->BitBtn1Click(); });
    form->BU_AddClick();
    EXPECT_EQ(prompts.messages(), QStringList({c.expected}));
  }
}

TEST_F(CommandTest, AddDialogFolderButtonAndRemove) {
  TAddForm dlg;
  dlg.SelectFolder(work);
  dlg.bu_AddDirClick();
  dlg.bu_AddDirClick();
  // Pressing the folder button twice still lists the folder once, with a trailing slash.
  EXPECT_EQ(dlg.SelectedPaths(), QStringList({work + "/"}));
  EXPECT_TRUE(ExtractValues().DialogCancelled);  // the close box would now cancel
  dlg.AddToSelected("/b/2");
  dlg.AddToSelected("/a/1");
  dlg.SortButClick();
  EXPECT_FALSE(dlg.SortBut->isEnabled());
  dlg.AddToSelected("/a/0");
  // The sort disables its button, and a path added afterwards still lands in sorted order, so /a/0
  // comes first.
  EXPECT_EQ(dlg.SelectedPaths(), QStringList({"/a/0", "/a/1", "/b/2", work + "/"}));
  dlg.SelectedList->item(1)->setSelected(true);
  dlg.SelectedList->item(3)->setSelected(true);
  // Rows 1 and 3, /a/1 and the work folder, are removed together.
  dlg.RemoveButClick();
  EXPECT_EQ(dlg.SelectedPaths(), QStringList({"/a/0", "/b/2"}));
}

// "Select all files" selects whole rows of the file model; only the names
// of the files reach the selected list, not their sizes, types or dates.
TEST_F(CommandTest, AddDialogSelectAllGivesFilePathsOnly) {
  const QString folder = work + "/pick";
  writeFile(folder + "/one.txt", "8 bytes!");
  writeFile(folder + "/two.txt", "two");
  writeFile(folder + "/three.dat", "three");
  QDir().mkpath(folder + "/sub");
  TAddForm dlg;
  dlg.SelectFolder(folder);
  auto* model = qobject_cast<QFileSystemModel*>(dlg.FileListBox1->model());
  ASSERT_NE(model, nullptr);
  QElapsedTimer clock;
  clock.start();
  // QFileSystemModel lists the folder in the background, so the loop pumps events for up to 10
  // seconds until at least three rows appear.
  while (model->rowCount(dlg.FileListBox1->rootIndex()) < 3 && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  dlg.BU_SelectallClick();
  dlg.bu_AddFilesClick();
  QStringList paths = dlg.SelectedPaths();
  paths.sort();
  // The sub folder is absent, and each file appears once even though whole rows were selected.
  EXPECT_EQ(paths, QStringList({folder + "/one.txt", folder + "/three.dat", folder + "/two.txt"}));
}

// New over an existing file moves the old one to the trash, so a mistaken
// Yes can be undone even when the add dialog is then closed.
TEST_F(CommandTest, NewOverAnExistingArchiveMovesItToTheTrash) {
  // HOME and XDG_DATA_HOME point into the test folder so that the trash lands under share/Trash.
  // Both are restored at the end, and XDG_DATA_HOME is unset again if it was unset before.
  const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
  qputenv("HOME", QFile::encodeName(dir.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("share")));
  QDir().mkpath(dir.filePath("share"));
  const QString zip = makeArchive("old.zip", kTwins);
  const QByteArray before = readFile(zip);
  prompts.answerFiles({zip});
  prompts.answerButton(BtnYes);
  // The add dialog is closed without adding, yet the old archive stays in the trash.
  modal.on<TAddForm>([](TAddForm* dlg) { dlg->BitBtn2Click(); });
  form->BU_NewClick();
  EXPECT_EQ(prompts.messages(), QStringList({"Overwrite Existing File: " + zip + "?"}));
  EXPECT_FALSE(QFileInfo::exists(zip));
  EXPECT_EQ(readFile(dir.filePath("share/Trash/files/old.zip")), before);
  qputenv("HOME", home);
  if (data.isNull()) qunsetenv("XDG_DATA_HOME");
  else qputenv("XDG_DATA_HOME", data);
}

// --- dropped files

TEST_F(CommandTest, DroppedZipAsksAndOpensOnYes) {
  const QString zip = makeArchive("dropped.zip", kTwins);
  prompts.answerButton(BtnYes);
  form->HandleDroppedFiles({zip});
  // Yes opens the dropped ZIP, No adds it, and Abort does nothing.
  EXPECT_EQ(prompts.records[0].text, "What do you like to do: Open Zipfile(Yes), Add Zipfile(No), Abort(Abort)");
  EXPECT_EQ(prompts.records[0].buttons, BtnYes | BtnNo | tovrik::BtnAbort);
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), zip);
  EXPECT_EQ(form->Panel4->text(), zip);
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + zip);
  EXPECT_TRUE(form->Closearchive1->isEnabled());

  prompts.answerButton(BtnAbort);
  form->HandleDroppedFiles({zip});
  // After Abort the open archive still has its three members.
  EXPECT_EQ(form->ZipEngine1->EntryCount(), 3);
}

// In my.dir/a.zip the first full stop comes before "dir/a.zip", so no ZIP question is asked and
// the archive is added as an ordinary file. With cb_FilesAdded off, no count message follows.
TEST_F(CommandTest, OnlyTheFirstFullStopDecidesTheZipQuestion) {
  QDir().mkpath(dir.filePath("my.dir"));
  const QString inDottedFolder = dir.filePath("my.dir/a.zip");
  QFile::copy(makeArchive("x.zip", {{"x", "x"}}), inDottedFolder);
  open(dir.filePath("target.zip"));
  settings->cb_FilesAdded->setChecked(false);
  form->HandleDroppedFiles({inDottedFolder});
  // Not asked: it is added as a file.
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_EQ(form->ZipEngine1->EntryCount(), 1);
}

// With no archive open and the name question off, a drop creates the ed_Zipname archive, adds the
// file and reports the count.
TEST_F(CommandTest, DropWithNoArchiveOpenMakesTheDefaultArchive) {
  QFile f(work + "/d.txt");
  f.open(QIODevice::WriteOnly);
  f.write("dropped");
  f.close();
  settings->cb_AskzipName->setChecked(false);
  settings->ed_Zipname->setText(dir.filePath("Noname.zip"));
  form->HandleDroppedFiles({work + "/d.txt"});
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), dir.filePath("Noname.zip"));
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + dir.filePath("Noname.zip"));
  EXPECT_EQ(form->ZipEngine1->EntryCount(), 1);
  EXPECT_EQ(prompts.messages(), QStringList({"1 files were added"}));
  EXPECT_TRUE(form->ArchiveChanged);
  EXPECT_FALSE(form->ProgressBar1->isVisible());
}

TEST_F(CommandTest, DropWhileTheAddDialogIsOpenWaitsInItsList) {
  open(dir.filePath("n.zip"));
  modal.on<TAddForm>([&](TAddForm* dlg) {
    // A drop while the add dialog is open only fills its list, duplicates included. BitBtn2Click
    // then closes the dialog, so nothing is added.
    form->HandleDroppedFiles({"/x/1.txt", "/x/1.txt"});
    EXPECT_EQ(dlg->SelectedPaths(), QStringList({"/x/1.txt", "/x/1.txt"}));  // no duplicate test for drops
    dlg->BitBtn2Click();
  });
  form->BU_AddClick();
  EXPECT_EQ(form->ZipEngine1->EntryCount(), 0);
}

TEST_F(CommandTest, NewFolderButtonMakesOneLevelOrSaysItCannot) {
  struct Case {
    QString name;
    bool made;
  } cases[] = {{"made", true}, {"missing/child", false}};
  for (const Case& c : cases) {
    prompts.records.clear();
    TExtract dlg;
    dlg.SelectFolder(work);
    prompts.answerText(c.name);
    dlg.bu_NewDirClick();
    EXPECT_EQ(prompts.records[0].caption, "Input Box");
    EXPECT_EQ(prompts.records[0].text, "Directory");
    EXPECT_EQ(QFileInfo(work + "/" + c.name).isDir(), c.made) << c.name.toStdString();
    EXPECT_EQ(prompts.messages(), c.made ? QStringList() : QStringList({"Couldn't create directory!"}));
    if (c.made) {
      EXPECT_EQ(dlg.SelectedFolder(), work + "/" + c.name + "/");
    }
  }
}

// The folders arrive in the background; the start folder must still end up
// in view, deep down and among many siblings.
TEST_F(CommandTest, FolderTreeBringsTheStartFolderIntoView) {
  // Sixty sibling folders, f00 to f59, are zero-padded to two digits so they sort by number. The
  // start folder lies four levels under f57.
  for (int i = 0; i < 60; ++i) QDir().mkpath(QStringLiteral("%1/f%2").arg(work).arg(i, 2, 10, QChar('0')));
  const QString deep = work + "/f57/a/b/c";
  QDir().mkpath(deep);
  FolderTree tree;
  tree.resize(220, 160);
  ASSERT_TRUE(tree.SelectFolder(deep));
  tree.show();
  QElapsedTimer clock;
  clock.start();
  // The current row counts as in view when its rectangle is valid and its centre lies inside the
  // viewport.
  auto inView = [&] {
    const QRect r = tree.visualRect(tree.currentIndex());
    return r.isValid() && tree.viewport()->rect().contains(r.center());
  };
  while (!inView() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Late arrivals and the model's delayed sort must not move it away again.
  for (clock.restart(); clock.elapsed() < 1000;) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(inView());
  EXPECT_EQ(tree.SelectedFolder(), deep + "/");
}
