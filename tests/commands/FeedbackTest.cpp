/*
 * Tests how the main form reports engine work: the progress bar and file-name panel driven by
 * ZipEngine1Progress, which library messages reach the user, the cancel button, the locking of
 * commands during an add, the quit question while something runs, and the selection and total
 * panels. Tests either call the form's handlers directly or replace ZipEngine1->OnProgress with a
 * lambda that forwards to ZipEngine1Progress and then acts in the middle of the operation. Answers
 * to prompts are queued with prompts.answer* before the action that asks, and modal.on fills in a
 * dialog when it opens.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QProgressBar>
#include <QToolButton>

#include "AddDialog.h"
#include "CommandFixture.h"
#include "ExtractDialog.h"
#include "TestFiles.h"

using namespace testfiles;

using FeedbackTest = CommandTest;

// The bar starts at 1 with a maximum of size/32768, but never below 1, and each 32768-byte block
// adds one step up to the maximum. For example, 10*32768 bytes give a maximum of 10, and one block
// moves the value from 1 to 2.
TEST_F(FeedbackTest, ProgressBarStepsFollowTheFileSize) {
  struct Case {
    int64_t size;
    int blocks;
    int maximum;
    int position;
  } cases[] = {
      {0, 0, 1, 1},          // under 32768 bytes: full at once
      {32768, 0, 1, 1},      // exactly one step
      {3 * 32768, 2, 3, 3},  // two blocks reach the end
      {3 * 32768, 5, 3, 3},  // later blocks leave it there
      {10 * 32768, 1, 10, 2},
  };
  for (const Case& c : cases) {
    // Panel4 shows only the last part of the reported path.
    form->ZipEngine1Progress(form->ZipEngine1.get(), ProgFileBegin, "dir/sub/name.txt", c.size);
    EXPECT_EQ(form->Panel4->text(), "name.txt");
    for (int i = 0; i < c.blocks; ++i) form->ZipEngine1Progress(form->ZipEngine1.get(), ProgBytes, QString(), 32768);
    EXPECT_EQ(form->ProgressBar1->maximum(), c.maximum) << c.size;
    EXPECT_EQ(form->ProgressBar1->value(), c.position) << c.size << " after " << c.blocks;
  }
  // The end of a batch puts the bar back to a range of 1..10 with the value at 1, whatever the
  // last file left there.
  form->ZipEngine1Progress(form->ZipEngine1.get(), ProgBatchEnd, QString(), 0);
  EXPECT_EQ(form->ProgressBar1->minimum(), 1);
  EXPECT_EQ(form->ProgressBar1->maximum(), 10);
  EXPECT_EQ(form->ProgressBar1->value(), 1);
}

// Only messages with a nonzero code reach the user, as one Warning with an OK button and the
// library prefix.
TEST_F(FeedbackTest, OnlyLibraryErrorsAreShown) {
  form->ZipEngine1Message(form->ZipEngine1.get(), 0, "shown by the engine already");
  EXPECT_TRUE(prompts.records.empty());
  form->ZipEngine1Message(form->ZipEngine1.get(), 1, "disk full");
  ASSERT_EQ(prompts.records.size(), 1u);
  EXPECT_EQ(prompts.records[0].kind, tovrik::PromptKind::Warning);
  EXPECT_EQ(prompts.records[0].text, "Error message from DLL: disk full");
  EXPECT_EQ(prompts.records[0].buttons, tovrik::BtnOk);
}

TEST_F(FeedbackTest, CancelButtonFirstMatchingRuleWins) {
  // The self-extracting copy loop's mark wins even in RAR mode.
  form->CancelButTag = 1;
  form->RarMode = true;
  // The first click only clears the tag. The RAR Stop flag stays false even though RarMode is set.
  form->CancelButClick();
  EXPECT_EQ(form->CancelButTag, 0);
  EXPECT_FALSE(form->rar->Stop);
  // RAR mode stops the RAR component and leaves the engine alone.
  form->CancelButClick();
  EXPECT_TRUE(form->rar->Stop);
  EXPECT_FALSE(form->ZipEngine1->Cancel);
  // With nothing running, nothing happens.
  form->RarMode = false;
  // RarMode is off and the tag is 0, so no rule matches and Cancel stays false.
  form->CancelButClick();
  EXPECT_FALSE(form->ZipEngine1->Cancel);
}

// The engine reports the bytes of each block; the bar moves one step per
// 32768 of them, whatever the block size.
TEST_F(FeedbackTest, ProgressBarAdvancesByTheBytesEachCallReports) {
  // Leftover bytes carry over between calls. For 10 MB the maximum is 320. One 1 MB block is 32
  // steps, 1+32=33. Three 16384-byte blocks make 1.5 steps, so the value is 2. For 3 MB, four 1 MB
  // blocks would reach 129 but stop at the maximum of 96.
  struct Case {
    int64_t size;
    std::vector<int64_t> blocks;
    int position;
  } cases[] = {
      {10 << 20, {1 << 20}, 33},                            // 1 MB is 32 steps
      {10 << 20, {1 << 20, 1 << 20, 1 << 20}, 97},          //
      {10 << 20, {16384, 16384, 16384}, 2},                 // half steps add up
      {3 << 20, {1 << 20, 1 << 20, 1 << 20, 1 << 20}, 96},  // stops at the end
  };
  for (const Case& c : cases) {
    form->ZipEngine1Progress(form->ZipEngine1.get(), ProgFileBegin, "big.bin", c.size);
    for (int64_t b : c.blocks) form->ZipEngine1Progress(form->ZipEngine1.get(), ProgBytes, QString(), b);
    EXPECT_EQ(form->ProgressBar1->maximum(), c.size / 32768);
    EXPECT_EQ(form->ProgressBar1->value(), c.position) << c.size << " after " << c.blocks.size() << " blocks";
  }
  // A new file starts from the beginning.
  form->ZipEngine1Progress(form->ZipEngine1.get(), ProgFileBegin, "next.bin", 1 << 20);
  form->ZipEngine1Progress(form->ZipEngine1.get(), ProgBytes, QString(), 32768);
  EXPECT_EQ(form->ProgressBar1->value(), 2);
}

namespace {
// Noise that does not compress, so that the add takes several callbacks.
QByteArray noise(int size, uint32_t seed) {
  QByteArray out(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) {
    // A linear congruential step. Only its top byte is kept, so the output does not compress.
    seed = seed * 1664525u + 1013904223u;
    out[i] = char(seed >> 24);
  }
  return out;
}
}  // namespace

// During an add the other commands are locked (Ctrl+T does nothing); Quit asks,
// cancels the add, and the window closes once it has ended, the archive as it was.
TEST_F(FeedbackTest, CtrlTAndQuitDuringAnAdd) {
  const QString zip = makeArchive("keep.zip", {{"old.txt", "old"}});
  QStringList big;
  for (int i = 0; i < 4; ++i) {
    big << work + QString("/big%1.bin").arg(i);
    QFile f(big.last());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(noise(3 << 20, i + 1));
  }
  prompts.answerFiles({zip});
  form->BU_OpenClick();
  // Snapshot of the archive, so the test can check that the cancelled add left it unchanged.
  const QByteArray before = readFile(zip);
  form->show();
  // The Ctrl+T shortcut reaches the form only while its window is active.
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // At rest Ctrl+T tests the archive.
  QTest::keyClick(form->windowHandle(), Qt::Key_T, Qt::ControlModifier);
  ASSERT_EQ(prompts.messages(), QStringList({"All 1 files tested OK"}));
  prompts.records.clear();

  bool checked = false;
  form->ZipEngine1->OnProgress = [&](TZipEngine* s, ProgressType t, const QString& name, int64_t size) {
    form->ZipEngine1Progress(s, t, name, size);
    // The check runs once, at the first block of data, while the add is running inside this
    // callback.
    if (t != ProgBytes || checked) return;
    checked = true;
    EXPECT_FALSE(form->Test1->isEnabled());
    EXPECT_FALSE(form->Openarchive1->isEnabled());
    EXPECT_FALSE(form->Settings1->isEnabled());
    QTest::keyClick(form->windowHandle(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(prompts.records.empty()) << "a test started inside the add";
    EXPECT_EQ(form->Panel3->text(), "Adding file(s)");
    // The Yes is queued before the close click, so it answers the quit question.
    prompts.answerButton(tovrik::BtnYes);
    form->bu_Close->click();
    EXPECT_EQ(prompts.messages(), QStringList({"An operation is still running. Cancel it and quit?"}));
    // The window stays open while the add unwinds. It closes only after the add has ended, as the
    // final qWaitFor shows.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->ProgressBar1->isVisible());
  };
  modal.on<TAddForm>([&](TAddForm* dlg) {
    for (const QString& f : big) dlg->AddToSelected(f);
    dlg->BitBtn1Click();
  });
  form->Add1->trigger();
  ASSERT_TRUE(checked);
  EXPECT_EQ(readFile(zip), before);
  // The Yes cancels the add without a second message, so the question is the only record.
  EXPECT_EQ(prompts.records.size(), 1u) << "only the question; the cancel is not reported";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
}

// Quitting during an extraction or a test: no count or result follows the
// question, and the window closes.
TEST_F(FeedbackTest, QuitDuringAnExtractionOrATestReportsNothingAfter) {
  std::vector<std::pair<QString, QByteArray>> files;
  for (int i = 0; i < 4; ++i) files.push_back({QString("f%1.bin").arg(i), noise(1 << 20, i + 1)});
  const QString zip = makeArchive("four.zip", files);
  for (bool test : {false, true}) {
    SCOPED_TRACE(test ? "test" : "extract");
    // Each pass gets a fresh form, prompts and settings, so the records and the replaced
    // OnProgress of the extract pass do not reach the test pass.
    TearDown();
    SetUp();
    open(zip);
    settings->cb_AfterExtracted->setChecked(true);
    form->show();
    bool asked = false;
    form->ZipEngine1->OnProgress = [&](TZipEngine* s, ProgressType t, const QString& name, int64_t size) {
      form->ZipEngine1Progress(s, t, name, size);
      // The quit is asked for at the first file, before any member is finished, so no count is
      // possible.
      if (t != ProgFileBegin || asked) return;
      asked = true;
      prompts.answerButton(tovrik::BtnYes);
      form->close();
    };
    const QString target = dir.filePath("out");
    QDir().mkpath(target);
    modal.on<TExtract>([&](TExtract* dlg) {
      dlg->SelectFolder(target);
      dlg->BitBtn1Click();
    });
    if (test) form->Test1Click();
    else form->BU_ExtractClick();
    ASSERT_TRUE(asked);
    EXPECT_EQ(prompts.messages(), QStringList({"An operation is still running. Cancel it and quit?"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
  }
}

TEST_F(FeedbackTest, QuitDeclinedLetsTheOperationFinish) {
  const QString zip = dir.filePath("n.zip");
  const QString file = work + "/big.bin";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(noise(3 << 20, 7));
  f.close();
  open(zip);
  form->show();
  bool asked = false;
  form->ZipEngine1->OnProgress = [&](TZipEngine* s, ProgressType t, const QString& name, int64_t size) {
    form->ZipEngine1Progress(s, t, name, size);
    // The answer is No, so the close is refused and the add runs to its end.
    if (t != ProgBytes || asked) return;
    asked = true;
    prompts.answerButton(tovrik::BtnNo);
    form->close();
  };
  modal.on<TAddForm>([&](TAddForm* dlg) {
    dlg->AddToSelected(file);
    dlg->BitBtn1Click();
  });
  form->BU_AddClick();
  ASSERT_TRUE(asked);
  // The single file was added despite the close request.
  EXPECT_EQ(form->ZipEngine1->EntryCount(), 1);
  // Lets queued events run, so a close deferred until the end of the add would have happened by
  // now.
  QTest::qWait(100);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Openarchive1->isEnabled());
  EXPECT_FALSE(form->QuitPending());
}

// Both panels are recomputed from the grid whenever its rows or the
// selection change and when an operation ends.
TEST_F(FeedbackTest, StatusPanelsAfterOpenSettingsDropAndCancel) {
  const QString first = makeArchive("first.zip", {{"a", "1"}, {"b", "22"}, {"c", "333"}});
  const QString second = makeArchive("second.zip", {{"x", "4444"}, {"y", "55555"}});
  prompts.answerFiles({first});
  form->BU_OpenClick();
  form->SelectAll2Click();
  // With all three rows selected, Panel3 shows 3 files and 1+2+3 = 6 bytes.
  EXPECT_EQ(form->Panel3->text(), "Selected 3 files,  6 Bytes");

  prompts.answerFiles({second});
  form->BU_OpenClick();
  // Opening another archive leaves one 4-byte row selected. The total is 4+5 = 9 bytes over 2
  // rows.
  EXPECT_EQ(form->Panel3->text(), "Selected 1 files,  4 Bytes");
  EXPECT_EQ(form->Panel4->text(), "Total 2 files,  9 Bytes");

  form->SelectAll2Click();
  settings->show();
  // After settings OK, Panel3 is expected to report the same single 4-byte row, even though
  // select-all was clicked before it.
  settings->bu_Ok->click();
  EXPECT_EQ(form->Panel3->text(), "Selected 1 files,  4 Bytes");

  QFile dropped(work + "/dropped.txt");
  ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
  dropped.write("666666");
  dropped.close();
  settings->cb_FilesAdded->setChecked(false);
  form->HandleDroppedFiles({work + "/dropped.txt"});
  EXPECT_EQ(form->ListedRowCount(), 3);
  // The dropped 6-byte file raises the total to 9+6 = 15 bytes over 3 rows.
  EXPECT_EQ(form->Panel4->text(), "Total 3 files,  15 Bytes");

  // An add cancelled at its first file leaves no file name behind.
  const QString file = work + "/big.bin";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(noise(2 << 20, 3));
  f.close();
  form->ZipEngine1->OnProgress = [&](TZipEngine* s, ProgressType t, const QString& name, int64_t size) {
    form->ZipEngine1Progress(s, t, name, size);
    // Cancels as soon as the first file begins, so the add writes nothing and the grid keeps 3
    // rows.
    if (t == ProgFileBegin) form->CancelButClick();
  };
  modal.on<TAddForm>([&](TAddForm* dlg) {
    dlg->AddToSelected(file);
    dlg->BitBtn1Click();
  });
  // The OK is queued for a prompt that may follow the cancelled add.
  prompts.answerButton(tovrik::BtnOk);
  form->BU_AddClick();
  EXPECT_EQ(form->ListedRowCount(), 3);
  EXPECT_EQ(form->Panel4->text(), "Total 3 files,  15 Bytes");
  // Only the count is checked here, not the byte figure.
  EXPECT_TRUE(form->Panel3->text().startsWith("Selected 1 files,")) << form->Panel3->text().toStdString();
}
