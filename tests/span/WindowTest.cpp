// The two multi-volume commands of the main window, and the format dialog.
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "FormatDialog.h"
#include "MainWindowFixture.h"
#include "SpanFixture.h"
#include "ZipSpan.h"
#include "SettingsDialog.h"

namespace span {
namespace {

// Fixture with a six-member archive, empty vols and out folders, and a progress hook that lets
// each test watch the window while the engine copies and optionally cancel partway.
class SpanWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    form->ZipEngine1->setDLLDirectory(QStringLiteral(TOVRIK_BIN_DIR));
    std::vector<RawMember> m;
    for (int i = 0; i < 6; ++i)
      m.push_back({"file" + QByteArray::number(i) + ".txt", QByteArray(9000, char('a' + i)), 0, {}, {}});
    archive = path("arch.zip");
    writeFile(archive, rawArchive(m, "window"));
    QDir().mkpath(path("vols"));
    QDir().mkpath(path("out"));
    // Watch the status bar while the engine copies.
    auto original = form->ZipEngine1->OnProgress;
    // The original handler is captured by value and still called last, so the window's own
    // progress handling runs unchanged after the checks.
    form->ZipEngine1->OnProgress = [this, original](TZipEngine* s, ProgressType t, const QString& n, int64_t v) {
      if (t == ProgBytes) {
        // The |= keeps progressShown true once the bar and cancel button were both visible during
        // any byte block.
        progressShown |= form->ProgressBar1->isVisibleTo(form.get()) && form->CancelBut->isVisibleTo(form.get());
        // blocks counts from 1, so the default cancelAtBlock of -1 never triggers a cancel.
        if (++blocks == cancelAtBlock) form->CancelButClick();
      }
      original(s, t, n, v);
    };
  }

  QString archive;
  bool progressShown = false;
  int blocks = 0;
  int cancelAtBlock = -1;
};

// With no archive open the command returns before asking anything.
TEST_F(SpanWindow, CreateVolumesNeedsAnOpenArchive) {
  form->Splitarchive1Click();
  EXPECT_TRUE(prompts.records.empty());
}

// With a 20000-byte maximum and 5000 bytes kept free on the first disk, the first volume holds at
// most 15000 bytes, the second at most 20000, and the rest of the archive fits in a third.
TEST_F(SpanWindow, CreateVolumesUsesTheVolumeSettings) {
  form->ZipEngine1->setZipFileName(archive);
  settings->MaxVolSizeEdit->setText("20000");
  settings->MinFreeVolEdit->setText("1000");
  settings->FreeDisk1Edit->setText("5000");
  prompts.answerText(path("vols"));
  form->Splitarchive1Click();
  // The two records are the folder request and the closing report.
  ASSERT_EQ(prompts.records.size(), 2u) << prompts.messages().join('|').toStdString();
  EXPECT_EQ(prompts.records[0].text, "Please specify a directory");
  EXPECT_EQ(prompts.records[1].text, "3 volume(s) were written");
  const QStringList volumes = volumesOf(path("vols/arch.zip"));
  ASSERT_EQ(volumes.size(), 3);
  // The first volume keeps 5000 bytes free; a header that does not fit
  // whole leaves a few bytes of a volume empty.
  EXPECT_LE(QFileInfo(volumes[0]).size(), 15000);
  EXPECT_GT(QFileInfo(volumes[0]).size(), 14900);
  EXPECT_LE(QFileInfo(volumes[1]).size(), 20000);
  EXPECT_GT(QFileInfo(volumes[1]).size(), 19900);
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), archive) << "the open archive stays";
  EXPECT_TRUE(form->ZipEngine1->AddOptions.contains(AddDiskSpan));
}

// With no size limit set the whole archive goes into one volume, still numbered 001.
TEST_F(SpanWindow, CreateVolumesWithoutALimitMakesOneVolume) {
  form->ZipEngine1->setZipFileName(archive);
  prompts.answerText(path("vols"));
  form->Splitarchive1Click();
  EXPECT_EQ(volumesOf(path("vols/arch.zip")), QStringList{path("vols/arch001.zip")});
}

TEST_F(SpanWindow, CancelButtonStopsWritingASet) {
  form->ZipEngine1->setZipFileName(archive);
  settings->MaxVolSizeEdit->setText("20000");
  settings->MinFreeVolEdit->setText("1000");
  // Cancelling at the 30th byte block lands after two volumes were complete, which the report
  // counts and removes.
  cancelAtBlock = 30;
  prompts.answerText(path("vols"));
  form->Splitarchive1Click();
  // The cancel itself is not reported; what it left is: the volumes of the
  // run are gone again.
  ASSERT_EQ(prompts.records.size(), 2u) << prompts.messages().join('|').toStdString();
  EXPECT_EQ(prompts.records[1].text, "The set is incomplete: the 2 volume(s) written were removed");
  EXPECT_EQ(QDir(path("vols")).entryList(QDir::Files | QDir::Hidden), QStringList{});
  // The engine's Cancel flag is cleared afterwards, so the next run does not stop at once.
  EXPECT_FALSE(form->ZipEngine1->Cancel);
}

// The set is written by a separate engine with the same 20000/1000 limits, giving three volumes,
// and is opened by picking the last one.
TEST_F(SpanWindow, OpenMultipleVolumeArchive) {
  TZipEngine e;
  e.MaxVolumeSize = 20000;
  e.MinFreeVolumeSize = 1000;
  ASSERT_EQ(e.WriteSpan(archive, path("vols/arch.zip")), 0);
  prompts.answerFiles({path("vols/arch003.zip")});
  prompts.answerText(path("out"));
  form->Openspannedarchive1Click();
  // One file dialog and one folder prompt, with no error message.
  ASSERT_EQ(prompts.records.size(), 2u) << prompts.messages().join('|').toStdString();
  const tovrik::FileDialogRequest& r = prompts.records[0].request;
  EXPECT_EQ(r.title, "Open spanned ZIP archive on last disk");
  EXPECT_EQ(r.filter, "ZIP Files (*.ZIP)|*.zip");
  EXPECT_EQ(r.defaultSuffix, "zip");
  EXPECT_TRUE(r.mustExist);
  const QString joined = path("out/arch.zip");
  // The rejoined archive in out/ matches the source byte for byte and becomes the open archive,
  // unchanged and ready to extract.
  EXPECT_EQ(readFile(joined), readFile(archive));
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), joined);
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + joined);
  EXPECT_EQ(form->ZipEngine1->EntryCount(), 6);
  EXPECT_FALSE(form->ArchiveChanged);
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(form->Extract1->isEnabled());
}

// A name without a volume number is rejected right after the file dialog, so the records are just
// the dialog and the message.
TEST_F(SpanWindow, OpenRefusesAFileWithoutAVolumeNumber) {
  prompts.answerFiles({archive});
  form->Openspannedarchive1Click();
  EXPECT_EQ(prompts.messages(), QStringList{"This is not a valid (last)part of a spanned archive"});
  EXPECT_EQ(prompts.records.size(), 2u) << "no folder asked for";
  EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
}

// Picking volume 001 of a three-volume set is refused before anything is written to out/.
TEST_F(SpanWindow, OpenFromTheFirstVolumeSaysSo) {
  TZipEngine e;
  e.MaxVolumeSize = 20000;
  e.MinFreeVolumeSize = 1000;
  ASSERT_EQ(e.WriteSpan(archive, path("vols/arch.zip")), 0);
  prompts.answerFiles({path("vols/arch001.zip")});
  prompts.answerText(path("out"));
  form->Openspannedarchive1Click();
  EXPECT_EQ(prompts.messages(),
            QStringList{"This is the first disk in a backup set,\nplease insert the last disk of this set"});
  EXPECT_FALSE(QFileInfo::exists(path("out/arch.zip")));
  EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
}

// One removable disk under media/, with formatting turned on, so writing the set goes through the
// format dialog; the handler notes the proposed label, whether it can be edited, and the status
// once the dialog can be closed.
TEST_F(SpanWindow, RemovableDiskIsFormattedThroughTheFormatDialog) {
  DiskDrives drives(path("media"), 1);
  tovrik::installDrives(&drives);
  form->ZipEngine1->setZipFileName(archive);
  settings->FormatCB->setChecked(true);
  QStringList seen;
  modal.on<TF_Format>([&](TF_Format* dlg) {
    seen << dlg->ed_Label->text() << (dlg->ed_Label->isEnabled() ? "editable" : "fixed");
    // Starting runs the format asynchronously; the loop below pumps events until the close button
    // is enabled again.
    dlg->bu_StartClick();
    while (!dlg->bu_Close->isEnabled()) QCoreApplication::processEvents();
    seen << dlg->la_Status->text();
  });
  prompts.answerText(drives.root);
  prompts.answerButton(tovrik::BtnOk);
  form->Splitarchive1Click();
  // The drive list is removed before the checks, so later tests do not see the test disk.
  tovrik::installDrives(nullptr);
  EXPECT_TRUE(form->ZipEngine1->AddOptions.contains(AddDiskSpanErase));
  EXPECT_EQ(seen, (QStringList{"PKBACK# 001", "fixed", "Format complete."}));
  EXPECT_EQ(drives.events, (QStringList{"format PKBACK# 001", "label PKBACK# 001", "unmount"}));
  EXPECT_EQ(readFile(drives.diskFolder(0) + "/arch.zip").size(), readFile(archive).size() + 4);
}

// Without confirmation the dialog starts and closes by itself, and its result follows Work; with
// confirmation the test clicks start or close.
TEST(FormatDialog, StartsAndClosesByItselfUnlessConfirmed) {
  struct Case {
    const char* title;
    bool confirm;
    bool works;
    bool userStarts;
    int result;
  };
  const Case cases[] = {
      {"by itself", false, true, false, TF_Format::Formatted},
      {"by itself, failing", false, false, false, TF_Format::Failed},
      {"closed by the user without starting", true, true, false, TF_Format::Cancelled},
      {"started and closed by the user", true, true, true, TF_Format::Formatted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TF_Format dlg(nullptr, "/media/x/", "PKBACK# 002", c.confirm);
    QStringList calls;
    // Work records each call as root|label and, when the case fails, sets the error text and
    // returns false.
    dlg.Work = [&](const QString& root, const QString& label, QString* error) {
      calls << root + "|" + label;
      if (!c.works) *error = "busy";
      return c.works;
    };
    QTimer poll;
    if (c.confirm) {
      // A zero-delay timer fires once Run's event loop is running, then clicks the button the case
      // calls for.
      QTimer::singleShot(0, &dlg, [&] {
        if (c.userStarts) dlg.bu_Start->click();
        else dlg.bu_Close->click();
      });
      // Every 20 ms the status is checked, and close is clicked once it reports completion.
      QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        if (dlg.la_Status->text() == "Format complete.") dlg.bu_Close->click();
      });
      poll.start(20);
    }
    EXPECT_EQ(dlg.Run(), c.result);
    // Work runs exactly once whenever formatting starts, by itself or by the user, and never when
    // the user closes first.
    EXPECT_EQ(calls.size(), c.userStarts || !c.confirm ? 1 : 0);
    EXPECT_FALSE(dlg.cb_Quick->isEnabled());
  }
}

}  // namespace
}  // namespace span
