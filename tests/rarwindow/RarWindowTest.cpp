// The main window in RAR mode, offscreen: opening and listing a RAR archive,
// extracting, testing, passwords asked through the prompts and in the input
// dialog, the commands RAR mode refuses, cancel, and the prompt for a missing
// volume.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <optional>

#include "DesktopPrompts.h"
#include "InputDialogAnswers.h"
#include "ListFormat.h"
#include "MainWindowFixture.h"
#include "ProfileFile.h"
#include "SettingsFile.h"
#include "SortGrid.h"
#include "InputDialog.h"
#include "ExtractDialog.h"
#include "TestFiles.h"

using namespace testfiles;

using tovrik::BtnCancel;
using tovrik::BtnOk;
using tovrik::PromptKind;
using Call = tovrik::ScriptedPrompts::Call;

namespace {

// Path of a fixture: the folder the build passes as TOVRIK_RAR_FIXTURES, a slash, then the name.
QString fixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

// Main window in RAR mode with a fixed column layout and an empty output folder, target, for each
// test. Results are read back through the grid captions, so column(), rowOf() and the checks
// depend on the captions set in SetUp.
class RarWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // Every later step needs the unrar library loaded, so the test stops here instead of failing
    // in confusing ways further on.
    ASSERT_TRUE(form->rar->LoadedDLL()) << "libunrar.so not found beside the test program";
    // The text between = and the first semicolon is the caption that columnOf() matches in row 0,
    // so renaming one here breaks every lookup by that caption.
    form->ColumnDefs = {"1=Filename;True;80",  "2=Size;True;84",  "3=Packed;True;84",
                        "4=Modified;True;100", "5=Ratio;True;30", "6=Path;True;100"};
    // Applied at once, so the header row carries these captions before any archive is opened.
    form->ApplyColumnLayout();
    target = dir.filePath("out");
    QDir().mkpath(target);
  }

  // The scripted Open dialog answers with path; the answer has to be queued before the click that
  // uses it.
  void openRar(const QString& path) {
    prompts.answerFiles({path});
    form->BU_OpenClick();
  }
  // Scans header row 0 for the caption and returns -1 when no column has it.
  int columnOf(const QString& caption) const {
    for (int c = 0; c < form->StringGrid1->ColCount(); ++c)
      if (form->StringGrid1->Cells(c, 0) == caption) return c;
    return -1;
  }
  QStringList column(const QString& caption) const {
    QStringList out;
    // Row 0 holds the captions, so entries are read from row 1 on, in listing order.
    for (int r = 1; r < form->StringGrid1->RowCount(); ++r) out << form->StringGrid1->Cells(columnOf(caption), r);
    return out;
  }
  int rowOf(const QString& name) const {
    const QStringList names = column("Filename");
    // indexOf counts entries from 0, so +1 gives the grid row. A missing name gives -1 + 1 = 0,
    // which callers check with ASSERT_GT(row, 0).
    return static_cast<int>(names.indexOf(name)) + 1;
  }
  // Extracts into target: all members, or the selected rows.
  void extract(bool all) {
    // Handles the extract dialog when BU_ExtractClick shows it: it selects target, sets the radio
    // group to item 0 for all members or item 1 for the selected rows, then BitBtn1Click starts
    // the extraction.
    modal.on<TExtract>([this, all](TExtract* dlg) {
      dlg->SelectFolder(target);
      dlg->RadioGroup3->setItemIndex(all ? 0 : 1);
      dlg->BitBtn1Click();
    });
    form->BU_ExtractClick();
  }
  // Copies a fixture into the test's temporary folder and returns the copy's path, so a volume set
  // can be assembled with one part left out.
  QString copyToTemp(const QString& name) {
    const QString to = dir.filePath(name);
    QFile::copy(fixture(name), to);
    return to;
  }

  QString target;
};

}  // namespace

TEST_F(RarWindowTest, OpeningListsEveryEntryWithItsFolderAndEmptyPath) {
  const QString arc = fixture("rar.rar");
  openRar(arc);
  // Opening a .rar switches the window to RAR mode and gives TRAR the archive name.
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + arc);
  EXPECT_EQ(form->rar->ArchiveName, arc);
  // Filename carries each entry's folder, so the Path column is empty for all five rows.
  EXPECT_EQ(column("Filename"), QStringList({"test.txt", "testlink", "testdir/test.txt", "testdir", "testemptydir"}));
  EXPECT_EQ(column("Size"), QStringList({"20", "8", "20", "0", "0"}));
  EXPECT_EQ(column("Path"), QStringList({"", "", "", "", ""}));
  for (const QString& m : column("Modified")) {
    EXPECT_FALSE(m.isEmpty());
    // Every entry gets a formatted time; none falls back to Unknown.
    EXPECT_NE(m, "Unknown");
  }
  EXPECT_EQ(form->ListedCount, 5);
  // 48 is the sum of the listed sizes: 20 + 8 + 20 + 0 + 0.
  EXPECT_EQ(form->Panel4->text(), TotalsText("Total ", 5, 48));
  EXPECT_TRUE(prompts.records.size() == 1) << prompts.messages().join('|').toStdString();  // the Open dialog only
  // Recorded as the newest recent archive.
  const tovrik::ProfileFile f(SettingsFilePath());
  // Item 0 of the RECENT section is the newest and is stored as 0=path.
  EXPECT_EQ(f.readSection("RECENT").value(0), "0=" + arc);
}

TEST_F(RarWindowTest, RarModeDisablesTheZipOnlyCommandsUntilAZipIsOpened) {
  openRar(fixture("rar.rar"));
  const QList<QAction*> off = {form->Splitarchive1, form->MakeSelfExtractedfile1, form->Add1,     form->Delete1,
                               form->Viewfile1,     form->Executefile1,           form->Install1, form->Add2,
                               form->Delete3,       form->MakeEXEfile1,           form->Run1,     form->Install2};
  const QList<QAction*> on = {form->Extract1, form->Test1, form->Extract2, form->Test2, form->Closearchive1};
  // The actions in off are the ones RAR mode disables; those in on stay usable.
  for (QAction* a : off) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  for (QAction* a : on) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_TRUE(form->bu_Add->isEnabled());  // toolbar buttons stay enabled
  // Enabling the archive commands again keeps RAR mode's exceptions.
  form->SetArchiveCommands(true);
  EXPECT_FALSE(form->Add1->isEnabled());

  // An empty file named .zip is enough here: only the mode flag and the menu actions are checked,
  // not a listing.
  QFile zip(dir.filePath("z.zip"));
  zip.open(QIODevice::WriteOnly);
  zip.close();
  prompts.answerFiles({zip.fileName()});
  form->BU_OpenClick();
  EXPECT_FALSE(form->RarMode);
  for (QAction* a : off) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

TEST_F(RarWindowTest, ZipOnlyCommandsAreRefusedFromEveryControl) {
  openRar(fixture("rar.rar"));
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"add", [&] { form->BU_AddClick(); }},
      {"delete", [&] { form->BU_DeleteFileClick(); }},
      {"view", [&] { form->Viewfile1Click(); }},
      {"run", [&] { form->Executefile1Click(); }},
  };
  // The prompt log is cleared before each command, so exactly one error with the fixed refusal
  // text is expected per command.
  for (const auto& [what, run] : commands) {
    prompts.records.clear();
    run();
    ASSERT_EQ(prompts.records.size(), 1u) << what;
    EXPECT_EQ(prompts.records[0].kind, PromptKind::Error) << what;
    EXPECT_EQ(prompts.records[0].text, "Tovrik don't support this action on RAR files!") << what;
  }
}

TEST_F(RarWindowTest, ExtractSelectedThenAll) {
  openRar(fixture("rar_compress_normal.rar"));
  const int row = rowOf("testdir/test.txt");
  ASSERT_GT(row, 0);
  // rowOf counts the caption row, so row - 1 is passed as both ends of a one-row selection.
  form->SelectGridRows(row - 1, row - 1);
  prompts.records.clear();
  extract(false);
  EXPECT_EQ(filesUnder(target), QStringList({"testdir/test.txt"}));
  EXPECT_EQ(prompts.messages(), QStringList({"1 file(s) were extracted"}));
  // The progress bar and the Cancel button are shown only while the command runs.
  EXPECT_FALSE(form->ProgressBar1->isVisible());
  EXPECT_FALSE(form->CancelBut->isVisible());
  // The selection panel shows the selection again once the command is done.
  EXPECT_EQ(form->Panel3->text(), "Selected 1 files,  20 Bytes");

  // "All Files" right after a selection extracts every entry.
  QDir(target).removeRecursively();
  // The folder is created again so that the second extraction starts from an empty target.
  QDir().mkpath(target);
  prompts.records.clear();
  extract(true);
  EXPECT_EQ(filesUnder(target), QStringList({"LibarchiveAddingTest.html", "testdir/LibarchiveAddingTest.html",
                                             "testdir/test.txt", "testlink"}));
  EXPECT_EQ(prompts.messages(), QStringList({"6 file(s) were extracted"}));
  // 20111 bytes is the size of the larger member, showing the whole file was written and not only
  // its first part.
  EXPECT_EQ(QFileInfo(target + "/testdir/LibarchiveAddingTest.html").size(), 20111);
}

TEST_F(RarWindowTest, ExtractWithoutPromptSettingSaysNothing) {
  openRar(fixture("rar5_stored.rar"));
  // With cb_AfterExtracted off, a successful extraction shows no completion message, so the log
  // below must stay empty.
  settings->cb_AfterExtracted->setChecked(false);
  prompts.records.clear();
  extract(true);
  EXPECT_EQ(filesUnder(target), QStringList({"helloworld.txt"}));
  EXPECT_TRUE(prompts.records.empty());
}

TEST_F(RarWindowTest, TestSaysOkOrCorrupted) {
  openRar(fixture("rar5_compressed.rar"));
  prompts.records.clear();
  form->Test1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Archive is OK"}));
  EXPECT_EQ(prompts.records.back().kind, PromptKind::Information);

  // The same archive with a byte of its packed data changed.
  QFile in(fixture("rar5_compressed.rar"));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray bytes = in.readAll();
  // XORs the byte 40 from the end with 0x55; that byte is inside the packed data, so the headers
  // still parse and only the data check fails.
  bytes[bytes.size() - 40] = char(bytes[bytes.size() - 40] ^ 0x55);
  const QString damaged = dir.filePath("damaged.rar");
  QFile out(damaged);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  out.close();
  openRar(damaged);
  prompts.records.clear();
  form->Test1Click();
  const QStringList m = prompts.messages();
  ASSERT_GE(m.size(), 2);
  // The warning is the member name followed directly by Has CRC ERROR, with no separator.
  EXPECT_EQ(m.first(), "test.binHas CRC ERROR");
  EXPECT_EQ(prompts.records.front().kind, PromptKind::Warning);
  EXPECT_EQ(m.last(), "Archive is corrupted");
}

TEST_F(RarWindowTest, PasswordAskedThroughThePrompts) {
  struct Case {
    const char* what;
    std::vector<std::optional<QString>> answers;
    QStringList files;
    bool failed;
  } cases[] = {
      {"right", {QString("12345678"), QString("12345678")}, {"bar.txt", "foo.txt"}, false},
      {"wrong", {QString("not it")}, {}, true},
      {"cancelled", {std::nullopt}, {}, true},
  };
  for (const Case& c : cases) {
    // TearDown then SetUp gives each case a fresh window and prompt script, so no queued answers
    // or records carry over between cases.
    TearDown();
    SetUp();
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    openRar(fixture("rar_encryption_data.rar"));
    prompts.records.clear();
    for (const std::optional<QString>& a : c.answers) {
      if (a) prompts.answerText(*a);
      else prompts.answerCancel();
    }
    extract(true);
    EXPECT_EQ(filesUnder(target), c.files) << c.what;
    const auto asked = prompts.recordsOf(Call::SecretText);
    ASSERT_FALSE(asked.empty()) << c.what;
    EXPECT_EQ(asked[0].caption, "Password required");
    EXPECT_EQ(asked[0].text, "Password:");
    EXPECT_EQ(asked[0].maxLength, 127);
    const auto messages = prompts.recordsOf(Call::Message);
    if (c.failed) {
      ASSERT_FALSE(messages.empty()) << c.what;
      EXPECT_EQ(messages[0].kind, PromptKind::Error) << c.what;
      // Only the cancelled case has a fixed error text to compare; for a wrong password only the
      // error kind is checked.
      const QString expected = QString(c.what) == "cancelled" ? "Password required" : "";
      if (!expected.isEmpty()) EXPECT_EQ(messages[0].text, expected);
    } else {
      EXPECT_EQ(prompts.messages(), QStringList({"2 file(s) were extracted"}));
      EXPECT_EQ(QFileInfo(target + "/foo.txt").size(), 16);
    }
  }
}

// The scripted prompts, but the password is asked as the desktop program
// asks it: in its input dialog.
class PasswordInTheInputDialog : public tovrik::ScriptedPrompts {
 public:
  // Only the password request goes to the desktop prompts and opens the real input dialog; every
  // other prompt stays scripted and recorded.
  QString secretText(const QString& caption, const QString& label, int maxLength) override {
    return desktop_.secretText(caption, label, maxLength);
  }

 private:
  DesktopPrompts desktop_;
};

TEST_F(RarWindowTest, PasswordDialogIsTheMaskedInputDialog) {
  struct Case {
    const char* what;
    std::optional<QString> answer;
    QStringList files;
    QString firstMessage;
  } cases[] = {
      {"answered", QString("12345678"), {"bar.txt", "foo.txt"}, "2 file(s) were extracted"},
      {"cancelled", std::nullopt, {}, "Password required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    openRar(fixture("rar_encryption_data.rar"));
    PasswordInTheInputDialog desktop;
    // desktop is the active prompt object only for this loop body; openRar above still used the
    // fixture's prompts.
    tovrik::ScopedPrompts use(&desktop);
    // Fills the modal input dialog with the case's answer, at most twice, and records in seen what
    // each dialog showed.
    InputDialogAnswers answers(modal, {c.answer, c.answer});
    extract(true);
    EXPECT_EQ(filesUnder(target), c.files);
    ASSERT_FALSE(answers.seen.empty());
    EXPECT_EQ(answers.seen[0].caption, "Password required");
    EXPECT_EQ(answers.seen[0].label, "Password:");
    EXPECT_EQ(answers.seen[0].maxLength, 127);
    EXPECT_TRUE(answers.seen[0].masked);
    // The messages are read from desktop rather than the fixture's prompts, because they went to
    // the scoped prompts.
    EXPECT_EQ(desktop.messages().value(0), c.firstMessage);
  }
}

TEST_F(RarWindowTest, EncryptedHeadersAskForThePasswordWhenOpened) {
  // Both answers are queued before the click: the Open dialog takes the file, and the password
  // request at open time takes the text.
  prompts.answerFiles({fixture("rar_encryption_header.rar")});
  prompts.answerText("12345678");
  form->BU_OpenClick();
  const auto asked = prompts.recordsOf(Call::SecretText);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Password required");
  EXPECT_GT(form->ListedCount, 0);
  EXPECT_EQ(prompts.records.size(), 2u);  // the Open dialog and the password only
}

TEST_F(RarWindowTest, CancelInTheMiddleOfABigFileEndsTheExtraction) {
  openRar(fixture("rar_multivolume.part0001.rar"));
  ASSERT_EQ(form->ListedCount, 7);
  bool clicked = false;
  // Wraps the window's data handler: normal processing still runs, and the first time the position
  // passes 1,000,000 bytes the test clicks Cancel from inside the callback, in the middle of a
  // file.
  form->rar->OnProcessData = [&](TRAR* s, const unsigned char* a, int n, int64_t pos) {
    const int r = form->rarProcessData(s, a, n, pos);
    if (!clicked && pos > 1000000) {
      clicked = true;
      EXPECT_FALSE(form->CancelBut->isHidden());
      form->CancelBut->click();
    }
    return r;
  };
  prompts.records.clear();
  QElapsedTimer t;
  t.start();
  extract(true);
  EXPECT_TRUE(clicked) << prompts.messages().join('|').toStdString();
  // The big file is not left half-written and nothing after it is extracted.
  EXPECT_EQ(filesUnder(target), QStringList());
  // The file stopped inside was dropped, so it is not counted.
  EXPECT_EQ(prompts.messages(), QStringList({"0 file(s) were extracted"}));
  // Stop is reset after the cancel, so the next operation does not end at once.
  EXPECT_FALSE(form->rar->Stop);
  EXPECT_FALSE(form->CancelBut->isVisible());
}

TEST_F(RarWindowTest, MissingVolumePromptOffersCancel) {
  const QString first = copyToTemp("test_rar_multivolume_single_file.part1.rar");
  copyToTemp("test_rar_multivolume_single_file.part3.rar");
  // The prompt names the missing volume by its full path in the temporary folder.
  const QString prompt = "Please Insert disk with " + dir.filePath("test_rar_multivolume_single_file.part2.rar");
  // Listing reaches the missing part too, when it skips the file's data.
  prompts.answerFiles({first});
  // This Cancel answers the volume request that comes up while listing.
  prompts.answerButton(BtnCancel);
  form->BU_OpenClick();
  EXPECT_EQ(prompts.messages().value(0), prompt);
  EXPECT_EQ(form->ListedCount, 1);
  prompts.records.clear();
  prompts.answerButton(BtnCancel);
  extract(true);
  const QStringList m = prompts.messages();
  ASSERT_GE(m.size(), 1);
  EXPECT_EQ(m[0], prompt);
  // The volume prompt offers both OK and Cancel.
  EXPECT_EQ(prompts.records[0].buttons, BtnOk | BtnCancel);
  // Cancel ends the operation: no second request for the same volume.
  EXPECT_EQ(m.filter("Please Insert disk").size(), 1);
  EXPECT_EQ(filesUnder(target), QStringList());
}

TEST_F(RarWindowTest, NotARarArchiveLeavesTheListEmptyInRarMode) {
  QFile f(dir.filePath("fake.rar"));
  f.open(QIODevice::WriteOnly);
  f.write("this is no archive at all");
  f.close();
  openRar(f.fileName());
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(form->ListedRowCount(), 0);
  // Record 0 is the Open dialog and record 1 is the error for the invalid file.
  ASSERT_EQ(prompts.records.size(), 2u);
  EXPECT_EQ(prompts.records[1].kind, PromptKind::Error);
  EXPECT_EQ(prompts.records[1].text, "File is not valid RAR archive");
  // Extract then has nothing to extract.
  prompts.records.clear();
  extract(true);
  EXPECT_EQ(prompts.messages(), QStringList({"Error :No file(s) to extract"}));
}

TEST_F(RarWindowTest, RecentEntryOpensARarArchiveWhateverTheCaseOfItsExtension) {
  const QString upper = dir.filePath("SET.RAR");
  ASSERT_TRUE(QFile::copy(fixture("rar5_multiple_files.rar"), upper));
  // RecordRecent and then BuildRecentMenu put the upper-case path into the File menu; the entry is
  // found by its text ending with that path.
  form->RecordRecent(upper);
  form->BuildRecentMenu();
  QAction* entry = nullptr;
  for (QAction* a : form->File1->actions())
    if (a->text().endsWith(upper)) entry = a;
  ASSERT_NE(entry, nullptr);
  form->RecentItemClick(entry);
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(column("Filename"), QStringList({"test1.bin", "test2.bin", "test3.bin", "test4.bin"}));
  EXPECT_FALSE(form->Add1->isEnabled());
  // Closing leaves RAR mode and empties the list.
  form->Closearchive1Click();
  EXPECT_FALSE(form->RarMode);
  EXPECT_TRUE(form->rar->ArchiveName.isEmpty());
  EXPECT_EQ(form->ListedRowCount(), 0);
}

TEST_F(RarWindowTest, CommandsStartedWhileARarOperationRunsAreRefusedUntouched) {
  const QString arc = fixture("rar5_multiple_files.rar");
  openRar(arc);
  QStringList during;
  // Inside the testing callback, with the test run still in progress, three commands are tried
  // once. Each is expected to be refused with the same message and to leave the open archive as it
  // was.
  form->rar->OnTesting = [&](TRAR* s, const RARHeaderDataEx& h) {
    form->rarTesting(s, h);
    if (during.isEmpty()) {
      prompts.records.clear();
      form->OpenRarArchive(fixture("rar.rar"));  // as the recent menu would
      form->BU_ExtractClick();
      form->Test1Click();
      during = prompts.messages();
    }
  };
  form->Test1Click();
  EXPECT_EQ(during, QStringList({"Another RAR operation is running", "Another RAR operation is running",
                                 "Another RAR operation is running"}));
  // The archive and its four listed entries are still the ones opened before the test run, so the
  // refused open changed nothing.
  EXPECT_EQ(form->rar->ArchiveName, arc);
  EXPECT_EQ(form->ListedCount, 4);
  EXPECT_EQ(prompts.messages().last(), "Archive is OK");
}

TEST_F(RarWindowTest, MissingLibraryIsReportedAndTheListStaysEmpty) {
  QTemporaryDir empty;
  rarlib::setAppFolder(empty.path());
  form->rar.reset();  // the library it loaded is unloaded first
  form->rar = std::make_unique<TRAR>(empty.path());
  // The app folder is reset right after construction, so only this TRAR looks in the empty folder.
  rarlib::setAppFolder(QString());
  // A library found on the system path would load anyway; then the missing case cannot be checked
  // and the test is skipped.
  if (form->rar->LoadedDLL()) GTEST_SKIP() << "a libunrar.so is on the system's library path";
  // The new TRAR gets the window's callbacks only through this call.
  form->BindRarEvents();
  openRar(fixture("rar.rar"));
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(form->ListedRowCount(), 0);
  EXPECT_EQ(prompts.messages(), QStringList({"UNRAR.dll not found"}));
  prompts.records.clear();
  form->Test1Click();
  // Without the library, Test reports the missing library and then reports the archive as
  // corrupted.
  EXPECT_EQ(prompts.messages(), QStringList({"UNRAR.dll not found", "Archive is corrupted"}));
}

// A .rar named alone on the command line (a file manager's "Open with") opens
// in RAR mode instead of being taken as a file to add to a new archive.
TEST_F(RarWindowTest, RarArchiveOnTheCommandLineOpensInRarMode) {
  const QString arc = fixture("rar.rar");
  form->CommandLine = {arc};
  // FormActivate reads CommandLine; a single .rar there is opened, and no name is asked and no add
  // dialog is shown.
  form->FormActivate();
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + arc);
  EXPECT_EQ(column("Filename"), QStringList({"test.txt", "testlink", "testdir/test.txt", "testdir", "testemptydir"}));
  EXPECT_TRUE(prompts.records.empty()) << prompts.messages().join('|').toStdString();  // no name asked, no add dialog
}
