// The configuration dialog with the main window that owns it: what creating
// it, its saves and its OK do to the file list and the toolbar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include "ProfileFile.h"
#include "SettingsFile.h"
#include "SortGrid.h"
#include "TestApp.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

namespace {

class SettingsWindowTest : public AppFolderTest {
 protected:
  void writeIni(const QString& text) const {
    QFile f(SettingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
  }
  static QString key(const QString& section, const QString& name) {
    return tovrik::ProfileFile(SettingsFilePath()).readString(section, name, QStringLiteral("<missing>"));
  }
  // The grid's headers with their widths, "caption:width".
  static QStringList columns(const TMainform& form) {
    QStringList out;
    for (int c = 0; c < form.StringGrid1->ColCount(); ++c)
      out << form.StringGrid1->Cells(c, 0) + ':' + QString::number(form.StringGrid1->ColWidths(c));
    return out;
  }
  // Runs action once the next modal dialog is up.
  static void whenModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      action(w);
    });
  }
};

TEST_F(SettingsWindowTest, CreatingTheDialogFillsAndLaysOutTheMainWindow) {
  writeIni(
      "[SMTP]\nSERVER=smtp.example.org\nPORT=2525\n[PERSONAL]\nNAME=Ann\n"
      "[USER]\n6=Ratio;True;30\n2=Packed;True;84\n1=Filename;True;80\n4=Modified;False;100\n"
      "3=Size;True;84\n5=Path;True;120\n"
      "[COLOR]\nHEADER=$FF\nWINDOW=$FF00\n[GRID]\nVERT=1\nHORZ=0\n[BUTTON]\nTOOLTIP=0\n");
  TMainform form;
  TF_Settings s(SettingsFilePath(), form.SettingsHandlers(), &form);
  EXPECT_EQ(form.SmtpServer, "smtp.example.org");
  EXPECT_EQ(form.SmtpPort, "2525");
  EXPECT_EQ(form.SenderName, "Ann");
  EXPECT_EQ(form.SenderAddress, "Enter your Email address");
  EXPECT_EQ(form.ColumnDefs, QStringList({"1=Filename;True;80", "2=Packed;True;84", "3=Size;True;84",
                                          "4=Modified;False;100", "5=Path;True;120", "6=Ratio;True;30"}));
  EXPECT_EQ(columns(form), QStringList({"Filename:80", "Packed:84", "Size:84", "Path:120", "Ratio:30"}));
  EXPECT_EQ(form.StringGrid1->palette().color(QPalette::Base), QColor(0, 255, 0));
  const QString header = form.StringGrid1->horizontalHeader()->styleSheet();
  EXPECT_TRUE(header.contains("background-color: #ff0000")) << header.toStdString();
  EXPECT_TRUE(header.contains("border-right: 1px solid")) << header.toStdString();
  EXPECT_TRUE(header.contains("border-bottom: none")) << header.toStdString();
  EXPECT_FALSE(form.ToolbarHintsOn);
  EXPECT_TRUE(prompts.records.empty());
}

// A file with too few columns: the list shows the default columns, and they
// are saved once, so a file that cannot be written gives one message.
TEST_F(SettingsWindowTest, TooFewColumnsShowTheDefaultColumnsAndSaveThemOnce) {
  const struct {
    const char* what;
    bool writable;
  } cases[] = {{"first start", true}, {"a folder that is gone", false}};
  const QStringList defaults = {"Filename:80", "Packed:84", "Size:84", "Modified:100", "Path:100"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prompts.records.clear();
    setAppFolder(c.writable ? dir.path() : dir.filePath("gone"));
    TMainform form;
    TF_Settings s(SettingsFilePath(), form.SettingsHandlers(), &form);
    form.F_Settings = &s;
    EXPECT_EQ(columns(form), defaults);
    EXPECT_EQ(form.ColumnDefs.size(), 6);
    if (c.writable) {
      EXPECT_TRUE(prompts.records.empty());
      EXPECT_EQ(key("USER", "5"), "Path;True;100");
    } else {
      EXPECT_EQ(prompts.messages(), QStringList{"Unable to write to " + dir.filePath("gone/Tovra.ini")});
    }
  }
}

// Typing letters after a column width and pressing OK keeps the column in
// the list with its width; an emptied field saves the default width.
TEST_F(SettingsWindowTest, AColumnWidthWithLettersKeepsTheColumn) {
  TMainform form;
  TF_Settings settings(SettingsFilePath(), form.SettingsHandlers());
  form.F_Settings = &settings;
  QTest::keyClicks(settings.ed_Size, "abc");
  settings.ed_Path->clear();
  settings.bu_Ok->click();
  EXPECT_EQ(key("USER", "3"), "Size;True;84");
  EXPECT_EQ(key("USER", "5"), "Path;True;100");
  QStringList captions;
  for (int c = 0; c < form.StringGrid1->ColCount(); ++c) captions << form.StringGrid1->Cells(c, 0);
  EXPECT_EQ(captions, QStringList({"Filename", "Packed", "Size", "Modified", "Path"}));
}

TEST_F(SettingsWindowTest, MainWindowFollowsTheDropSettingAfterTheDialog) {
  TMainform form;
  TF_Settings settings(SettingsFilePath(), form.SettingsHandlers());
  form.F_Settings = &settings;
  for (bool accept : {false, true}) {
    whenModal([&](QWidget*) {
      settings.cb_Outside->setChecked(accept);
      settings.bu_OkClick();
    });
    form.Settings1Click();
    EXPECT_EQ(form.acceptDrops(), accept);
  }
}

// OK refills the file list when an archive is open, and leaves it alone when
// none is.
TEST_F(SettingsWindowTest, OkRefillsTheListOfAnOpenArchiveOnly) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "archive open" : "no archive");
    TMainform form;
    TF_Settings settings(SettingsFilePath(), form.SettingsHandlers());
    form.F_Settings = &settings;
    if (open) form.ZipEngine1->setZipFileName(dir.filePath("empty.zip"));
    ZipDirEntry e;
    e.Name = QStringLiteral("a.txt");
    e.UnpackedSize = 10;
    form.FillGridFromEntries({e, e});
    ASSERT_EQ(form.ListedCount, 2);
    settings.bu_Ok->click();
    EXPECT_EQ(form.ListedCount, open ? 0 : 2);
  }
}

}  // namespace
