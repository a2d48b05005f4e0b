// The settings file: first start, reading rules, saving, start folders.
#include <QApplication>
#include <QDir>
#include <csignal>
#include <sys/resource.h>

#include "ConfigFixture.h"
#include "ListFormat.h"
#include "SettingsDialog.h"

namespace {

using SettingsFileTest = ConfigTest;

// The exact text a first start writes. AddBackslash gives the home and temp folders a trailing
// separator, and home is used for four keys. The USER lines come out as 1,3,2,4,6,5, the order in
// which the columns are written.
QString expectedFirstFile() {
  const QString home = AddBackslash(QDir::homePath());
  const QString temp = AddBackslash(QDir::tempPath());
  return QStringLiteral(
             "[DRAG&DROP]\nACCEPTFILES=1\nASKNAMEBEFORE=1\nDEFAULTPATH=%1Noname.zip\n"
             "[VIEWER/EDITOR]\nEXTERNAL=0\nBUILTIN=1\nEDITORPATH=\n"
             "[GXVIEW]\nEXTERNAL=0\nFASTVIEW=1\nEXTPATH=\nFORMATS=JPG;BMP;GIF\n"
             "[AVAILABLEINSTALL]\nFILENAMES=install.exe;setup.exe\n"
             "[MISC]\nOPENFAVORITES=0\nSAVELAYOUT=0\nAFTERADDED=1\nAFTERDELETED=1\nAFTEREXTRACTED=1\n"
             "[SPANNING]\nKEEPFREE=0\nMAXSIZE=0\nMINFREE=65536\nFORMAT=1\nAUTOSPAN=1\n"
             "[USER]\n1=Filename;True;80\n3=Size;True;84\n2=Packed;True;84\n4=Modified;True;100\n"
             "6=Ratio;False;30\n5=Path;True;100\n"
             "[COLOR]\nHEADER=8421376\nWINDOW=-2147483643\n"
             "[GRID]\nVERT=0\nHORZ=0\n"
             "[BUTTON]\nTOOLTIP=1\n"
             "[DATETIME]\nDATEFORMAT=yyyy/mm/dd\nTIMEFORMAT=hh:mm\n"
             "[COMPRESSION]\nSAVEDIRNAME=1\nRECURSEDIRS=1\nFORCEMSDOS=0\nTIMESTAMP=0\nLEVEL=9\n"
             "[SMTP]\nSERVER=Enter SMTP Server\nPORT=25\nUSER=\nSECURITY=auto\n"
             "[PERSONAL]\nNAME=Enter your name\nEMAIL=Enter your Email address\n"
             "[FOLDERS]\nSTARTUP=%1\nSTARTWIN=1\nOTHERWIN=0\nEXTRACT=%1\nLASTEXTR=1\nOTHEREXTR=0\n"
             "ADD=%1\nLASTADD=1\nOTHERADD=0\nTEMP=%2\n")
      .arg(home, temp);
}

TEST_F(SettingsFileTest, FirstStartWritesEveryKeyInOrderWithTheDefaultColumns) {
  // With no file, the constructor writes the full default file and asks nothing.
  TF_Settings s(SettingsFilePath());
  EXPECT_EQ(iniText(), expectedFirstFile());
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_EQ(s.la_Packed->text(), "2");
  EXPECT_FALSE(s.ch_Ratio->isChecked());
  EXPECT_EQ(s.tb_complevel->value(), 9);
  // The window colour control holds the same number that the file's WINDOW key holds.
  EXPECT_EQ(s.pa_WindowColor->value(), -2147483643);
}

TEST_F(SettingsFileTest, ChangedSettingsSurviveARestart) {
  QString text;
  {
    // The block ends the first dialog before the second one loads the saved file.
    TF_Settings s(SettingsFilePath());
    s.cb_Outside->setChecked(false);
    s.rb_External->setChecked(true);
    s.ed_Editor->setText("/usr/bin/vi");
    s.co_DateFormat->setEditText("dd.mm.yy");
    // Index 0 of the time format list is "hh:mm:ss", as checked after the reload.
    s.co_Timeformat->setCurrentIndex(0);
    s.pa_HeaderColor->setColor(QColor(255, 0, 0));
    s.tb_complevel->setValue(3);
    s.rb_OtherWin->setChecked(true);
    // Ratio and Path swap orders, so the save writes key 5 as Ratio and key 6 as Path, with Path's
    // new width 150.
    s.la_Ratio->setText("5");
    s.la_Path->setText("6");
    s.ch_Ratio->setChecked(true);
    s.ed_Path->setText("150");
    s.ed_Server->setText("mail.example.org");
    ASSERT_TRUE(SaveSettings(s));
    text = iniText();
  }
  TF_Settings again(SettingsFilePath());
  EXPECT_FALSE(again.cb_Outside->isChecked());
  EXPECT_TRUE(again.rb_External->isChecked());
  EXPECT_FALSE(again.rb_BuiltIn->isChecked());
  EXPECT_EQ(again.ed_Editor->text(), "/usr/bin/vi");
  EXPECT_EQ(again.co_DateFormat->currentText(), "dd.mm.yy");
  EXPECT_EQ(again.co_Timeformat->currentText(), "hh:mm:ss");
  EXPECT_EQ(again.pa_HeaderColor->color(), QColor(255, 0, 0));
  EXPECT_EQ(again.tb_complevel->value(), 3);
  EXPECT_TRUE(again.rb_OtherWin->isChecked());
  EXPECT_FALSE(again.rb_WinDef->isChecked());
  EXPECT_EQ(again.la_Ratio->text(), "5");
  EXPECT_EQ(again.la_Path->text(), "6");
  EXPECT_TRUE(again.ch_Ratio->isChecked());
  EXPECT_EQ(again.ed_Path->text(), "150");
  EXPECT_EQ(again.ed_Server->text(), "mail.example.org");
  EXPECT_EQ(key("SMTP", "SERVER"), "mail.example.org");
  EXPECT_EQ(key("USER", "5"), "Ratio;True;30");
  EXPECT_EQ(key("USER", "6"), "Path;True;150");
  EXPECT_EQ(iniText(), text);  // loading writes nothing
}

// A file holding only the given lines besides the six columns.
struct ReadCase {
  const char* lines;
  const char* what;
  std::function<bool(const TF_Settings&)> check;
};

class ReadRulesTest : public ConfigTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRulesTest, Loads) {
  // Each case's lines come before the six column lines, so the column section is always complete.
  writeIni(QString::fromUtf8(GetParam().lines) + sixColumns());
  TF_Settings s(SettingsFilePath());
  EXPECT_TRUE(GetParam().check(s)) << GetParam().what;
}

// The level reads "0x5" and "$7" as hexadecimal. A value that is no number, such as "fast" or
// "yes", gives the key's own default, true for ACCEPTFILES and false for OPENFAVORITES. Any
// nonzero number is true, and section and key names match in any case. HEADER=$FF is red because
// the low byte is red. With EXTERNAL and BUILTIN both 1, the second button of the pair ends up
// checked; with both 0, neither is.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadRulesTest,
    ::testing::Values(ReadCase{"[COMPRESSION]\nLEVEL=0x5\n", "hexadecimal level",
                               [](auto& s) { return s.tb_complevel->value() == 5; }},
                      ReadCase{"[COMPRESSION]\nLEVEL=$7\n", "dollar level",
                               [](auto& s) { return s.tb_complevel->value() == 7; }},
                      ReadCase{"[COMPRESSION]\nLEVEL=fast\n", "no number: default 9",
                               [](auto& s) { return s.tb_complevel->value() == 9; }},
                      ReadCase{"[DRAG&DROP]\nACCEPTFILES=yes\n", "yes is no number: default true",
                               [](auto& s) { return s.cb_Outside->isChecked(); }},
                      ReadCase{"[MISC]\nOPENFAVORITES=yes\n", "yes is no number: default false",
                               [](auto& s) { return !s.cb_OpenStart->isChecked(); }},
                      ReadCase{"[GRID]\nVERT=2\nHORZ=$1\n", "any number but 0 is true",
                               [](auto& s) { return s.cb_Vert->isChecked() && s.cb_Hor->isChecked(); }},
                      ReadCase{"[drag&drop]\nacceptfiles=0\n", "names in any letter case",
                               [](auto& s) { return !s.cb_Outside->isChecked(); }},
                      ReadCase{"[COLOR]\nHEADER=$FF\n", "hexadecimal colour",
                               [](auto& s) { return s.pa_HeaderColor->color() == QColor(255, 0, 0); }},
                      ReadCase{"[VIEWER/EDITOR]\nEXTERNAL=1\nBUILTIN=1\n", "both true: the partner wins",
                               [](auto& s) { return !s.rb_External->isChecked() && s.rb_BuiltIn->isChecked(); }},
                      ReadCase{"[VIEWER/EDITOR]\nEXTERNAL=0\nBUILTIN=0\n", "both false: neither",
                               [](auto& s) { return !s.rb_External->isChecked() && !s.rb_BuiltIn->isChecked(); }},
                      ReadCase{"[VIEWER/EDITOR]\nEXTERNAL=1\nBUILTIN=0\n", "first only",
                               [](auto& s) { return s.rb_External->isChecked() && !s.rb_BuiltIn->isChecked(); }},
                      ReadCase{"[FOLDERS]\nSTARTWIN=0\nOTHERWIN=0\nLASTADD=1\nOTHERADD=1\n", "pairs are independent",
                               [](auto& s) {
                                 // STARTWIN=0 and OTHERWIN=0 leave both open-folder buttons
                                 // unchecked. rb_Extr keeps its default. LASTADD=1 with OTHERADD=1
                                 // ends on rb_OtherLast, the second of that pair.
                                 return !s.rb_WinDef->isChecked() && !s.rb_OtherWin->isChecked() &&
                                        s.rb_Extr->isChecked() && !s.rb_Last->isChecked() &&
                                        s.rb_OtherLast->isChecked();
                               }},
                      ReadCase{"[USER]\n7=Bogus;True;5\n", "an unknown caption changes nothing",
                               [](auto& s) { return s.la_Ratio->text() == "6" && s.ed_Filename->text() == "80"; }}));

// A number in the file that is no number, or out of its field's range, reads
// as the default: a column keeps its place and its default width.
struct BadNumberCase {
  const char* lines;
  const char* field;
  const char* expected;
};

class BadNumberTest : public ConfigTest, public ::testing::WithParamInterface<BadNumberCase> {};

TEST_P(BadNumberTest, ReadsTheDefault) {
  const BadNumberCase& c = GetParam();
  // The Size line is left out here, and each case supplies its own version of it.
  writeIni(QStringLiteral("[USER]\n1=Filename;True;80\n2=Packed;True;84\n4=Modified;True;100\n5=Path;True;100\n"
                          "6=Ratio;False;30\n") +
           QString::fromUtf8(c.lines));
  QStringList columns;
  SettingsEvents events;
  // OnLoaded hands over the column lines as loaded, before any display.
  events.OnLoaded = [&](const LoadedSettings& loaded) { columns = loaded.ColumnDefs; };
  TF_Settings s(SettingsFilePath(), events);
  auto* field = s.findChild<QLineEdit*>(QLatin1String(c.field));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), c.expected);
  QStringList captions;
  // ShownColumns keeps only the shown columns, so Ratio, which is hidden, drops out and five
  // remain.
  for (const ColumnDef& d : ShownColumns(columns)) captions << d.caption + ':' + QString::number(d.width);
  EXPECT_EQ(captions, QStringList({"Filename:80", "Packed:84", "Size:84", "Modified:100", "Path:100"}));
}

// A width that is no number, empty, negative or padded with spaces reads as Size's default 84.
// MAXSIZE=abc gives 0, MINFREE=64k gives 65536 and KEEPFREE=-1 gives 0. A valid MAXSIZE of 1457664
// is kept.
INSTANTIATE_TEST_SUITE_P(
    Files, BadNumberTest,
    ::testing::Values(BadNumberCase{"3=Size;True;abc\n", "ed_Size", "84"},
                      BadNumberCase{"3=Size;True;\n", "ed_Size", "84"},
                      BadNumberCase{"3=Size;True;-5\n", "ed_Size", "84"},
                      BadNumberCase{"3=Size;True; 84 \n", "ed_Size", "84"},
                      BadNumberCase{"3=Size;True;84\n[SPANNING]\nMAXSIZE=abc\n", "MaxVolSizeEdit", "0"},
                      BadNumberCase{"3=Size;True;84\n[SPANNING]\nMINFREE=64k\n", "MinFreeVolEdit", "65536"},
                      BadNumberCase{"3=Size;True;84\n[SPANNING]\nKEEPFREE=-1\n", "FreeDisk1Edit", "0"},
                      BadNumberCase{"3=Size;True;84\n[SPANNING]\nMAXSIZE=1457664\n", "MaxVolSizeEdit", "1457664"}));

// An order that is no number takes the default order of its caption, so the
// column is still shown.
TEST_F(SettingsFileTest, AColumnOrderThatIsNoNumberTakesTheDefaultOrder) {
  writeIni(
      "[USER]\n1=Filename;True;80\n2=Packed;True;84\nthird=Size;True;84\n4=Modified;True;100\n"
      "5=Path;True;100\n6=Ratio;False;30\n");
  QStringList columns;
  SettingsEvents events;
  events.OnLoaded = [&](const LoadedSettings& loaded) { columns = loaded.ColumnDefs; };
  TF_Settings s(SettingsFilePath(), events);
  EXPECT_EQ(s.la_Size->text(), "3");
  // The loaded column line carries the default order 3 in place of "third".
  EXPECT_TRUE(columns.contains("3=Size;True;84"));
}

TEST_F(SettingsFileTest, FewerThanSixColumnsAreReplacedByTheDefaultLayout) {
  writeIni("[USER]\n1=Filename;True;200\n2=Size;False;10\n[GRID]\nVERT=1\n");
  TF_Settings s(SettingsFilePath());
  // With only two column lines the whole USER section is rewritten with the defaults, in the same
  // 1,2,3,4,6,5 written order. Filename's width 200 is dropped for 80.
  EXPECT_EQ(tovrik::ProfileFile(SettingsFilePath()).readSection("USER"),
            QStringList({"1=Filename;True;80", "2=Packed;True;84", "3=Size;True;84", "4=Modified;True;100",
                         "6=Ratio;False;30", "5=Path;True;100"}));
  EXPECT_EQ(s.ed_Filename->text(), "80");
  EXPECT_TRUE(s.cb_Vert->isChecked());  // the other settings are kept
  EXPECT_EQ(key("GRID", "VERT"), "1");
}

TEST_F(SettingsFileTest, TwoColumnsWithOneOrderShareAKeyAndTheLaterWins) {
  writeIni(sixColumns());
  TF_Settings s(SettingsFilePath());
  // Packed and Size now both hold order 3, and both are written under key 3.
  s.la_Packed->setText("3");  // Size already has 3
  ASSERT_TRUE(SaveSettings(s));
  // The first-start file writes Size's line before Packed's, so Packed's line lands on key 3 after
  // Size's.
  EXPECT_EQ(key("USER", "3"), "Packed;True;84");
  EXPECT_EQ(key("USER", "2"), "Packed;True;84");  // no column writes 2 any more: the old value stays
  EXPECT_EQ(s.la_Size->text(), "3");
  EXPECT_EQ(s.la_Packed->text(), "3");
}

// Makes every file bigger than a few bytes unwritable, as a full disk does.
class FileSizeLimit {
 public:
  // Lowers only the soft limit and keeps the hard one. SIGXFSZ is ignored so that a write past the
  // limit fails with an error instead of ending the test process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the old limit and signal handler, so the limit lasts only for the scope that holds
  // this object.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(SettingsFileTest, AFullDiskShowsTheMessageAndKeepsTheFile) {
  TF_Settings s(SettingsFilePath());
  const QString before = iniText();
  s.cb_Vert->setChecked(true);
  s.ed_Editor->setText("/somewhere/else");
  {
    // 64 bytes is far below the size of the settings text, so the save cannot complete.
    FileSizeLimit limit(64);
    EXPECT_FALSE(SaveSettings(s));
  }
  EXPECT_EQ(prompts.messages(), QStringList{"Unable to write to " + SettingsFilePath()});
  EXPECT_EQ(prompts.records.at(0).kind, tovrik::PromptKind::Error);
  // The file still holds its whole old text after the failed save.
  EXPECT_EQ(iniText(), before);
  // No reload happened: the controls keep what the user set.
  EXPECT_TRUE(s.cb_Vert->isChecked());
  EXPECT_EQ(s.ed_Editor->text(), "/somewhere/else");
  // Only the settings file is left in the folder after the failure.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Tovra.ini"});  // no stray temporary file
}

TEST_F(SettingsFileTest, AMissingFolderGivesTheMessageAtFirstStart) {
  setAppFolder(dir.filePath("gone"));
  // The first-start save fails because the folder is missing. The constructor reports the write
  // error but still fills the controls with the defaults.
  TF_Settings s(SettingsFilePath());
  EXPECT_EQ(prompts.messages(), QStringList{"Unable to write to " + dir.filePath("gone/Tovra.ini")});
  // The defaults are in the controls even though nothing could be saved.
  EXPECT_EQ(s.la_Path->text(), "5");
  EXPECT_TRUE(s.cb_Outside->isChecked());
}

TEST_F(SettingsFileTest, CancelKeepsTheChangeLiveButNotInTheFile) {
  TF_Settings s(SettingsFilePath());
  s.RecurseCB->setChecked(false);
  // Called directly on a dialog never shown, the handler leaves the unchecked box as it is and
  // writes nothing.
  s.bu_CancelClick();
  EXPECT_FALSE(s.RecurseCB->isChecked());
  EXPECT_EQ(key("COMPRESSION", "RECURSEDIRS"), "1");
}

// One initial-folder lookup: the kind letter, the radio choice, the folder typed in the fields,
// the LASTE/LASTA value in the file and the folder expected back.
struct FolderCase {
  const char* what;
  const char* kind;
  const char* choice;    // objectName of the radio button to check
  const char* field;     // "" or the folder in the field: "here", "missing"
  const char* lastKey;   // "" or the file's LASTE/LASTA: "here", "missing"
  const char* expected;  // "here", "home" or "empty"
};

class InitialFolderTest : public ConfigTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InitialFolderTest, Starts) {
  const FolderCase& c = GetParam();
  const QString here = AddBackslash(dir.filePath("here"));
  QDir().mkpath(here);
  auto folder = [&](const char* which) {
    // Any name but "here" maps to a folder that is never created.
    return QLatin1String(which) == "here" ? here : AddBackslash(dir.filePath("missing"));
  };
  QString ini = sixColumns();
  // LASTE and LASTA get the same folder, so one file serves both the extract and the add cases.
  if (*c.lastKey) ini += QStringLiteral("[FOLDERS]\nLASTE=%1\nLASTA=%1\n").arg(folder(c.lastKey));
  writeIni(ini);
  TF_Settings s(SettingsFilePath());
  s.findChild<QRadioButton*>(c.choice)->setChecked(true);
  // All three folder fields get the same text, so each kind reads its own field.
  if (*c.field)
    for (QLineEdit* e : {s.ed_StartUp, s.ed_Extract, s.ed_Add}) e->setText(folder(c.field));
  const QString expected = QLatin1String(c.expected) == "here"   ? here
                           : QLatin1String(c.expected) == "home" ? AddBackslash(QDir::homePath())
                                                                 : QString();
  // Kind "S" is the open folder, "E" the extract folder and "A" the add folder.
  EXPECT_EQ(InitialFolder(s, c.kind), expected) << c.what;
}

// The system default choice gives home even when the field's folder exists. A missing "other"
// folder gives an empty result for open but home for extract and add. A missing or absent last
// folder also falls back to home.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InitialFolderTest,
    ::testing::Values(FolderCase{"open, system default", "S", "rb_WinDef", "here", "", "home"},
                      FolderCase{"open, other folder", "S", "rb_OtherWin", "here", "", "here"},
                      FolderCase{"open, other folder gone", "S", "rb_OtherWin", "missing", "", "empty"},
                      FolderCase{"extract, last folder", "E", "rb_Extr", "missing", "here", "here"},
                      FolderCase{"extract, last folder gone", "E", "rb_Extr", "here", "missing", "home"},
                      FolderCase{"extract, no last folder yet", "E", "rb_Extr", "here", "", "home"},
                      FolderCase{"extract, other folder", "E", "rb_OtherExtr", "here", "missing", "here"},
                      FolderCase{"extract, other folder gone", "E", "rb_OtherExtr", "missing", "here", "home"},
                      FolderCase{"add, last folder", "A", "rb_Last", "missing", "here", "here"},
                      FolderCase{"add, other folder gone", "A", "rb_OtherLast", "missing", "here", "home"}));

// RememberLastFolder returns true whichever choice is set, but writes LASTE or LASTA only for the
// "last folder" buttons. It writes that one key and nothing else from the controls.
TEST_F(SettingsFileTest, RememberLastFolderWritesOnlyForTheLastChoice) {
  writeIni(sixColumns());
  TF_Settings s(SettingsFilePath());
  s.cb_Vert->setChecked(true);  // not saved, and no reload may undo it
  struct {
    const char* kind;
    QRadioButton* choice;
    const char* key;
    bool written;
  } cases[] = {{"E", s.rb_Extr, "LASTE", true},
               {"E", s.rb_OtherExtr, "LASTE", false},
               {"A", s.rb_Last, "LASTA", true},
               {"A", s.rb_OtherLast, "LASTA", false}};
  for (const auto& c : cases) {
    // The file is reset each round, so a key written in an earlier round cannot be read as this
    // round's.
    writeIni(sixColumns());
    c.choice->setChecked(true);
    EXPECT_TRUE(RememberLastFolder(s, c.kind, "/data/in/"));
    EXPECT_EQ(key("FOLDERS", c.key), c.written ? "/data/in/" : "<missing>") << c.kind << c.written;
  }
  EXPECT_TRUE(s.cb_Vert->isChecked());
  EXPECT_EQ(key("GRID", "VERT"), "<missing>");
}

// One load hands the mail fields to the owner, with the default placeholder for the sender address
// the file lacks. The column lines it hands over are sorted by order number, although the file had
// them shuffled.
TEST_F(SettingsFileTest, LoadingHandsOnTheMailCopiesAndTheSortedColumns) {
  writeIni(
      "[SMTP]\nSERVER=smtp.example.org\nPORT=2525\n[PERSONAL]\nNAME=Ann\n"
      "[USER]\n6=Ratio;False;30\n2=Packed;True;84\n1=Filename;True;80\n4=Modified;True;100\n"
      "3=Size;True;84\n5=Path;True;100\n");
  std::vector<LoadedSettings> loads;
  SettingsEvents events;
  events.OnLoaded = [&](const LoadedSettings& loaded) { loads.push_back(loaded); };
  TF_Settings s(SettingsFilePath(), events);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].SmtpServer, "smtp.example.org");
  EXPECT_EQ(loads[0].SmtpPort, "2525");
  EXPECT_EQ(loads[0].SenderName, "Ann");
  EXPECT_EQ(loads[0].SenderAddress, "Enter your Email address");
  EXPECT_EQ(loads[0].ColumnDefs, QStringList({"1=Filename;True;80", "2=Packed;True;84", "3=Size;True;84",
                                              "4=Modified;True;100", "5=Path;True;100", "6=Ratio;False;30"}));
}

// The events a load raises, in order, for the files a start can meet. Each
// entry tells what the owner could see at that moment.
struct EventCase {
  const char* what;
  const char* ini;  // nullptr: no file; "gone": the folder is missing
  QStringList events;
};

class LoadEventsTest : public ConfigTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(LoadEventsTest, RaisesThemInOrder) {
  const EventCase& c = GetParam();
  // "gone" points the app folder at a folder never created. nullptr writes no file at all.
  if (c.ini && QLatin1String(c.ini) == "gone") setAppFolder(dir.filePath("gone"));
  else if (c.ini) writeIni(QString::fromUtf8(c.ini));
  QStringList log;
  // The first load runs in the constructor: the dialog is found among the windows.
  auto dialogNow = [] {
    // Returns the first top-level TF_Settings, or null if none exists yet.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TF_Settings*>(w)) return d;
    return static_cast<TF_Settings*>(nullptr);
  };
  // The number of USER lines in the file at that moment, 0 when the file or section is missing.
  auto fileColumns = [] { return QString::number(tovrik::ProfileFile(SettingsFilePath()).readSection("USER").size()); };
  SettingsEvents events;
  events.OnLoaded = [&](const LoadedSettings& l) { log << "loaded " + QString::number(l.ColumnDefs.size()); };
  events.OnDefaultLayout = [&] {
    // Set here in the controls, in the file only by the save that follows.
    TF_Settings* dialog = dialogNow();
    ASSERT_NE(dialog, nullptr);
    // The texts are joined with no separator: "2100" is Packed's order "2" followed by Path's
    // width "100", and " ratio" appears only when Ratio is checked.
    log << "default layout, controls " + dialog->la_Packed->text() + dialog->ed_Path->text() +
               (dialog->ch_Ratio->isChecked() ? " ratio" : "") + ", file " + fileColumns();
  };
  events.OnSaved = [&](bool hints) {
    log << QStringLiteral("saved, hints %1, file %2").arg(int(hints)).arg(fileColumns());
  };
  events.OnApplied = [&](const ListLooks& l) {
    // The header colour name, the window colour as hex without alpha, the vertical and horizontal
    // line flags run together, and the toolbar hint flag, for example "#008080 ffffff 00 1".
    log << QStringLiteral("applied %1 %2 %3%4 %5")
               .arg(l.HeaderColor.name(), QString::number(l.WindowColor.rgb() & 0xFFFFFF, 16))
               .arg(int(l.VertLines))
               .arg(int(l.HorzLines))
               .arg(int(l.ToolbarHints));
  };
  TF_Settings s(SettingsFilePath(), events);
  EXPECT_EQ(log, c.events) << c.what;
}

// On a first start or with five columns, the load finds too few columns and sets the default
// layout in the controls. A save then writes six, a second load reads six, and the looks are
// applied twice. The file with six columns gives HEADER=$FF as #ff0000, WINDOW=$FF00 as ff00 and
// VERT=1 as "10". The unwritable case stops after one apply.
INSTANTIATE_TEST_SUITE_P(
    Starts, LoadEventsTest,
    ::testing::Values(EventCase{"first start",
                                nullptr,
                                {"loaded 0", "default layout, controls 2100, file 0", "saved, hints 1, file 6",
                                 "loaded 6", "applied #008080 ffffff 00 1", "applied #008080 ffffff 00 1"}},
                      EventCase{"six columns and looks of its own",
                                "[USER]\n1=Filename;True;80\n2=Packed;True;84\n3=Size;True;84\n4=Modified;True;100\n"
                                "5=Path;True;120\n6=Ratio;True;30\n[COLOR]\nHEADER=$FF\nWINDOW=$FF00\n[GRID]\nVERT=1\n"
                                "[BUTTON]\nTOOLTIP=0\n",
                                {"loaded 6", "applied #ff0000 ff00 10 0"}},
                      EventCase{"five columns",
                                "[USER]\n1=Filename;True;200\n2=Packed;True;84\n3=Size;True;84\n"
                                "4=Modified;True;100\n5=Path;True;100\n",
                                {"loaded 5", "default layout, controls 2100, file 5", "saved, hints 1, file 6",
                                 "loaded 6", "applied #008080 ffffff 00 1", "applied #008080 ffffff 00 1"}},
                      EventCase{"a file that cannot be written: no save, no second load",
                                "gone",
                                {"loaded 0", "default layout, controls 2100, file 0", "applied #008080 ffffff 00 1"}}));

}  // namespace
