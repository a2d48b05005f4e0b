// The configuration dialog's handlers: OK, Cancel, "Set default", the spin
// buttons, colour fields, viewer fields and folder buttons.
#include <QApplication>
#include <QGroupBox>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ConfigFixture.h"
#include "BrowseFolderDialog.h"
#include "WinColor.h"
#include "SettingsDialog.h"

namespace {

// Every test gets a dialog built over a settings file that holds the six column lines. The file is
// written before the dialog exists because the constructor already loads it.
class SettingsDialogTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    writeIni(sixColumns());
    // The dialog must be made after writeIni; a dialog made first would load an empty file and
    // take the default layout.
    s = std::make_unique<TF_Settings>(SettingsFilePath());
  }
  void TearDown() override {
    // Destroys the dialog before the base fixture uninstalls the prompts and clears the app
    // folder, so the dialog never outlives either.
    s.reset();
    ConfigTest::TearDown();
  }
  // Tests that send Tab or other keys need a shown, active window so focus can move. A failing
  // ASSERT here only returns from this helper, and the calling test goes on.
  void showOnPage(int page) {
    s->PageControl1->setCurrentIndex(page);
    s->show();
    QApplication::setActiveWindow(s.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.get()));
  }
  // Runs action once the next modal dialog is up.
  static void whenModal(std::function<void(QWidget*)> action) {
    // A zero-delay single shot fires when an event loop next runs, which is the modal dialog's own
    // loop once the later click opens it. So whenModal must be called before that click. A failed
    // ASSERT_NE only leaves the lambda.
    QTimer::singleShot(0, [action] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      action(w);
    });
  }

  // Held by pointer so a test can drop the dialog and build a new one over another file, as the
  // unwritable-OK test does.
  std::unique_ptr<TF_Settings> s;
};

// One spin click: the column kind, the arrow pressed, the order text before the click and the
// order text expected after it.
struct SpinCase {
  const char* kind;
  bool up;
  const char* start;
  const char* expected;
};

class SpinButtonTest : public SettingsDialogTest, public ::testing::WithParamInterface<SpinCase> {};

// Collects every other column's order text before and after the click, to show that the click
// moves only its own number and never swaps with the column that held the new one.
TEST_P(SpinButtonTest, ChangesOnlyItsOwnOrder) {
  const SpinCase& c = GetParam();
  const QString kind = QLatin1String(c.kind);
  s->ColumnOrder(kind)->setText(c.start);
  QStringList others;
  for (const QString& k : TF_Settings::ColumnKinds())
    if (k != kind) others << s->ColumnOrder(k)->text();
  // The spin buttons are found by object name, "sb_" plus the kind, for example "sb_Packed".
  auto* spin = s->findChild<TSpinButton*>("sb_" + kind);
  QTest::mouseClick(c.up ? spin->upButton() : spin->downButton(), Qt::LeftButton);
  EXPECT_EQ(s->ColumnOrder(kind)->text(), c.expected);
  QStringList after;
  for (const QString& k : TF_Settings::ColumnKinds())
    if (k != kind) after << s->ColumnOrder(k)->text();
  EXPECT_EQ(after, others);
}

// Down raises the order and up lowers it: Packed 2 goes to 3, and Size 3 goes to 2 while Packed
// keeps its own 2. Both ends are clamped, so Ratio at 6 stays 6 going down and Filename at 1 stays
// 1 going up.
INSTANTIATE_TEST_SUITE_P(Lines, SpinButtonTest,
                         ::testing::Values(SpinCase{"Ratio", false, "6", "6"}, SpinCase{"Filename", true, "1", "1"},
                                           SpinCase{"Packed", false, "2", "3"}, SpinCase{"Size", true, "3", "2"},
                                           SpinCase{"Modified", true, "2", "1"}, SpinCase{"Path", false, "5", "6"}));

// Number fields take digits within their range only; a field left empty or
// below its range takes its default when Return ends the editing.
struct NumberFieldCase {
  const char* field;
  const char* start;
  const char* typed;
  const char* shown;     // after typing
  const char* afterEnd;  // after Return
};

class NumberFieldTest : public SettingsDialogTest, public ::testing::WithParamInterface<NumberFieldCase> {};

// The start text is set directly and then the typed text is sent key by key, so each character is
// accepted or refused on its own.
TEST_P(NumberFieldTest, KeepsANumber) {
  const NumberFieldCase& c = GetParam();
  auto* field = s->findChild<QLineEdit*>(QLatin1String(c.field));
  ASSERT_NE(field, nullptr);
  field->setText(QLatin1String(c.start));
  // Key-by-key input is why "12x0" shows "120": only the x is refused.
  QTest::keyClicks(field, QLatin1String(c.typed));
  EXPECT_EQ(field->text(), c.shown);
  // Return is what ends the editing. Only then does an empty field, or a value below its range,
  // take its default.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text(), c.afterEnd);
}

// The cases work out as follows. "abc" is refused entirely, so 84 stays. ed_Modified keeps only
// the first four digits of "123456". "1e6" loses the e and leaves "16", and "-1" loses the minus.
// "0" in ed_Filename is shown while typing but becomes 80 on Return. An empty MinFreeVolEdit
// becomes 65536. FreeDisk1Edit holds 4700000000, which is beyond a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Fields, NumberFieldTest,
    ::testing::Values(
        NumberFieldCase{"ed_Size", "84", "abc", "84", "84"}, NumberFieldCase{"ed_Path", "", "12x0", "120", "120"},
        NumberFieldCase{"ed_Ratio", "", "", "", "30"}, NumberFieldCase{"ed_Modified", "", "123456", "1234", "1234"},
        NumberFieldCase{"ed_Filename", "", "0", "0", "80"}, NumberFieldCase{"MaxVolSizeEdit", "", "1e6", "16", "16"},
        NumberFieldCase{"MinFreeVolEdit", "", "-1", "1", "1"}, NumberFieldCase{"MinFreeVolEdit", "", "", "", "65536"},
        NumberFieldCase{"FreeDisk1Edit", "", "4700000000", "4700000000", "4700000000"}));

TEST_F(SettingsDialogTest, SetDefaultNoClosesAndChangesNothing) {
  // These are set before show, so they are part of the state the dialog was shown with, which a No
  // leaves alone.
  s->la_Ratio->setText("2");
  s->ed_Path->setText("7");
  const QString before = iniText();
  prompts.answerButton(tovrik::BtnNo);
  s->show();
  s->ch_Size->setChecked(false);  // made in the dialog, undone with the No
  s->bu_Default->click();
  EXPECT_TRUE(s->ch_Size->isChecked());
  EXPECT_EQ(prompts.messages(), QStringList{"Are you sure?"});
  EXPECT_EQ(prompts.records.at(0).kind, tovrik::PromptKind::Confirmation);
  EXPECT_FALSE(s->isVisible());
  // The dialog is closed as Accepted even though No was answered.
  EXPECT_EQ(s->result(), QDialog::Accepted);
  EXPECT_EQ(s->la_Ratio->text(), "2");
  EXPECT_EQ(s->ed_Path->text(), "7");
  EXPECT_EQ(iniText(), before);
}

TEST_F(SettingsDialogTest, SetDefaultYesAppliesAndSavesTheDefaultColumns) {
  s->show();
  // Every column is scrambled to order 4 and width 1, with only Ratio shown, so each value checked
  // below can come only from the defaults.
  for (const QString& k : TF_Settings::ColumnKinds()) {
    s->ColumnOrder(k)->setText("4");
    s->ColumnWidth(k)->setText("1");
    s->ColumnCheck(k)->setChecked(k == "Ratio");
  }
  prompts.answerButton(tovrik::BtnYes);
  s->bu_Default->click();
  EXPECT_FALSE(s->isVisible());
  EXPECT_EQ(s->result(), QDialog::Accepted);
  const struct {
    const char* kind;
    const char* order;
    const char* width;
    bool shown;
  } expected[] = {{"Filename", "1", "80", true},  {"Packed", "2", "84", true}, {"Size", "3", "84", true},
                  {"Modified", "4", "100", true}, {"Path", "5", "100", true},  {"Ratio", "6", "30", false}};
  for (const auto& e : expected) {
    EXPECT_EQ(s->ColumnOrder(e.kind)->text(), e.order) << e.kind;
    EXPECT_EQ(s->ColumnWidth(e.kind)->text(), e.width) << e.kind;
    EXPECT_EQ(s->ColumnCheck(e.kind)->isChecked(), e.shown) << e.kind;
    // Each default column is saved under its order number as caption;True or False;width, for
    // example key 1 = "Filename;True;80".
    EXPECT_EQ(key("USER", e.order), QString(e.kind) + ";" + (e.shown ? "True" : "False") + ";" + e.width) << e.kind;
  }
}

TEST_F(SettingsDialogTest, OkSavesAndCloses) {
  s->show();
  s->cb_Vert->setChecked(true);
  s->bu_Ok->click();
  EXPECT_FALSE(s->isVisible());
  EXPECT_EQ(s->result(), QDialog::Accepted);
  // OK writes the vertical grid lines choice as GRID/VERT = "1".
  EXPECT_EQ(key("GRID", "VERT"), "1");
}

TEST_F(SettingsDialogTest, OkThatCannotWriteKeepsTheDialogOpen) {
  // The dialog keeps the file it was made with: its folder goes after that.
  s.reset();
  QDir().mkpath(dir.filePath("gone"));
  setAppFolder(dir.filePath("gone"));
  writeIni(sixColumns());
  s = std::make_unique<TF_Settings>(SettingsFilePath());
  // The folder is removed only after construction, so the load at construction succeeds and only
  // the save made by OK fails.
  QDir(dir.filePath("gone")).removeRecursively();
  s->show();
  s->bu_Ok->click();
  // The message names the file inside the folder the dialog was made with, not the folder the
  // fixture later restores.
  EXPECT_EQ(prompts.messages(), QStringList{"Unable to write to " + dir.filePath("gone/Tovra.ini")});
  // A failed write leaves the dialog open, so the user's edits are not lost.
  EXPECT_TRUE(s->isVisible());
}

// Cancel, the close box and Escape put back every control as the dialog was
// shown, and nothing reaches the file.
TEST_F(SettingsDialogTest, CancelTheCloseBoxAndEscapeRestoreEveryControl) {
  // Three ways to leave the dialog without OK, each run in turn on the same dialog.
  const std::pair<const char*, std::function<void(TF_Settings&)>> ways[] = {
      {"Cancel", [](TF_Settings& d) { d.bu_Cancel->click(); }},
      {"close box", [](TF_Settings& d) { d.close(); }},
      {"Escape", [](TF_Settings& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
  };
  for (const auto& [way, leave] : ways) {
    SCOPED_TRACE(way);
    // These are set before show, so they form the state each round must restore.
    s->rb_BuiltGraphic->setChecked(true);
    s->ed_Graphic->setEnabled(false);
    const QString before = iniText();
    const int header = s->pa_HeaderColor->value();
    s->show();
    // vert is the value the box held at show time, taken after the toggle.
    s->cb_Vert->setChecked(!s->cb_Vert->isChecked());
    const bool vert = !s->cb_Vert->isChecked();
    s->pa_HeaderColor->setColor(QColor(1, 2, 3));
    s->ch_Path->setChecked(false);
    s->la_Ratio->setText("2");
    s->ed_Path->setText("150");
    s->co_DateFormat->setCurrentText("dd/mm/yy");
    s->tb_complevel->setValue(1);
    // click rather than setChecked, so the handler runs and enables ed_Graphic, which the ASSERT
    // confirms.
    s->rb_ExtGraphic->click();
    ASSERT_TRUE(s->ed_Graphic->isEnabled());
    leave(*s);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(s->result(), QDialog::Rejected);
    EXPECT_EQ(s->cb_Vert->isChecked(), vert);
    EXPECT_EQ(s->pa_HeaderColor->value(), header);
    EXPECT_TRUE(s->ch_Path->isChecked());
    // The restored values are the fixture file's defaults: Ratio order 6, Path width 100, date
    // format yyyy/mm/dd and compression level 9.
    EXPECT_EQ(s->la_Ratio->text(), "6");
    EXPECT_EQ(s->ed_Path->text(), "100");
    EXPECT_EQ(s->co_DateFormat->currentText(), "yyyy/mm/dd");
    EXPECT_EQ(s->tb_complevel->value(), 9);
    EXPECT_TRUE(s->rb_BuiltGraphic->isChecked());
    EXPECT_FALSE(s->rb_ExtGraphic->isChecked());
    EXPECT_FALSE(s->ed_Graphic->isEnabled());
    EXPECT_EQ(iniText(), before);
  }
}

TEST_F(SettingsDialogTest, ColourFieldTakesThePickedColour) {
  // The picked colour is pure blue, yet the stored value is 0xFF0000. The value keeps blue in its
  // high byte and red in its low byte, which matches HEADER=$FF reading as red elsewhere.
  prompts.answerColor(QColor(0, 0, 255).rgba());
  QTest::mouseClick(s->pa_WindowColor, Qt::LeftButton);
  EXPECT_EQ(s->pa_WindowColor->value(), 0xFF0000);
  // A cancelled pick leaves the header at 8421376, that is 0x808000, which in the same byte order
  // is teal #008080.
  prompts.answerCancel();
  QTest::mouseClick(s->pa_HeaderColor, Qt::LeftButton);
  EXPECT_EQ(s->pa_HeaderColor->value(), 8421376);
  // Both picks raised a colour prompt, the cancelled one included.
  EXPECT_EQ(prompts.records.size(), 2u);
  EXPECT_EQ(key("COLOR", "WINDOW"), "<missing>");  // applied at the next save
}

TEST_F(SettingsDialogTest, SystemWindowColourShowsThePaletteBase) {
  // The system window colour value is drawn with the application palette's Base colour rather than
  // taken from its number.
  EXPECT_EQ(s->pa_WindowColor->value(), kSystemWindowColor);
  EXPECT_EQ(s->pa_WindowColor->color(), QApplication::palette().color(QPalette::Base));
}

TEST_F(SettingsDialogTest, GraphicViewerChoiceEnablesItsFields) {
  EXPECT_FALSE(s->ed_Graphic->isEnabled());  // built in by default
  s->show();
  // Page 3 is "Locations", per the tab list checked in PagesAndCaptions.
  s->PageControl1->setCurrentIndex(3);
  s->rb_ExtGraphic->click();
  EXPECT_TRUE(s->ed_Graphic->isEnabled());
  EXPECT_TRUE(s->ed_Formats->isEnabled());
  s->rb_BuiltGraphic->click();
  EXPECT_FALSE(s->ed_Graphic->isEnabled());
  EXPECT_FALSE(s->ed_Formats->isEnabled());
  // After OK and a new show, the fields keep the enabled state that the built-in choice gave them.
  s->bu_Ok->click();
  s->show();  // reopened: still disabled
  EXPECT_FALSE(s->ed_Graphic->isEnabled());
}

TEST_F(SettingsDialogTest, AnExternalGraphicViewerInTheFileEnablesTheFieldsAtCreation) {
  // EXTERNAL=1 under GXVIEW is enough for the fields to be enabled without any click.
  writeIni(sixColumns() + "[GXVIEW]\nEXTERNAL=1\nFASTVIEW=0\n");
  TF_Settings again(SettingsFilePath());
  EXPECT_TRUE(again.ed_Graphic->isEnabled());
  EXPECT_TRUE(again.ed_Formats->isEnabled());
}

struct ExitCase {
  const char* field;
  bool editorExists;
  bool warned;
};

class EditorExitTest : public SettingsDialogTest, public ::testing::WithParamInterface<ExitCase> {};

// Leaving any of the three viewer fields by Tab checks the text viewer path in ed_Editor, not the
// field's own text. The ed_Graphic and ed_Formats cases therefore warn on an empty ed_Editor
// alone.
TEST_P(EditorExitTest, LeavingAViewerFieldChecksTheTextViewerPath) {
  const ExitCase& c = GetParam();
  if (c.editorExists) {
    // Opening for writing creates the file, so ed_Editor names a path that exists. The file closes
    // when f leaves this scope.
    QFile f(dir.filePath("editor"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    s->ed_Editor->setText(f.fileName());
  } else {
    s->ed_Editor->setText(QString());
  }
  s->rb_ExtGraphic->click();  // so that every field can take the focus
  // The window must be active before setFocus can give the field focus.
  showOnPage(3);
  auto* field = s->findChild<QLineEdit*>(c.field);
  field->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Tab);
  // The warning does not keep the focus in the field; Tab still moves on.
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(prompts.messages(), c.warned ? QStringList{"Can't find editor!"} : QStringList{}) << c.field;
}

INSTANTIATE_TEST_SUITE_P(Fields, EditorExitTest,
                         ::testing::Values(ExitCase{"ed_Editor", false, true}, ExitCase{"ed_Editor", true, false},
                                           ExitCase{"ed_Graphic", false, true}, ExitCase{"ed_Formats", false, true},
                                           ExitCase{"ed_Formats", true, false}));

TEST_F(SettingsDialogTest, OtherFieldsDoNotCheckTheEditor) {
  showOnPage(3);
  // Tab out of a control that is not a viewer field raises no warning.
  s->rb_External->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(s->rb_External, Qt::Key_Tab);
  EXPECT_TRUE(prompts.messages().isEmpty());
}

struct BrowseCase {
  const char* button;
  const char* caption;
  const char* field;
};

class BrowseTest : public SettingsDialogTest, public ::testing::WithParamInterface<BrowseCase> {};

// First round: closing the browse dialog with bu_Close leaves the field untouched. Second round:
// OK on a chosen folder writes that folder into the field with a trailing "/".
TEST_P(BrowseTest, PutsTheChosenFolderIntoItsField) {
  const BrowseCase& c = GetParam();
  auto* field = s->findChild<QLineEdit*>(c.field);
  field->setText("unchanged");
  QDir().mkpath(dir.filePath("chosen"));
  QString caption;
  // Registered before the click, because the click blocks inside the browse dialog's modal loop.
  whenModal([&](QWidget* w) {
    auto* browse = qobject_cast<TF_Browse*>(w);
    ASSERT_NE(browse, nullptr);
    caption = browse->windowTitle();
    browse->bu_Close->click();
  });
  s->findChild<QToolButton*>(c.button)->click();
  EXPECT_EQ(caption, c.caption);
  EXPECT_EQ(field->text(), "unchanged");

  whenModal([&](QWidget* w) {
    auto* browse = qobject_cast<TF_Browse*>(w);
    ASSERT_TRUE(browse->SetPath(dir.filePath("chosen")));
    browse->bu_Ok->click();
  });
  s->findChild<QToolButton*>(c.button)->click();
  EXPECT_EQ(field->text(), dir.filePath("chosen") + "/");
}

// bu_GetTexTDir and bu_Graphic reuse the caption "Choose startup folder", and bu_Path fills
// ed_Zipname.
INSTANTIATE_TEST_SUITE_P(Buttons, BrowseTest,
                         ::testing::Values(BrowseCase{"bu_Startup", "Choose startup folder", "ed_StartUp"},
                                           BrowseCase{"bu_Extract", "Choose extract folder", "ed_Extract"},
                                           BrowseCase{"bu_Add", "Choose add folder", "ed_Add"},
                                           BrowseCase{"bu_Temp", "Choose temp folder", "ed_Temp"},
                                           BrowseCase{"bu_Path", "Choose folder", "ed_Zipname"},
                                           BrowseCase{"bu_GetTexTDir", "Choose startup folder", "ed_Editor"},
                                           BrowseCase{"bu_Graphic", "Choose startup folder", "ed_Graphic"}));

TEST_F(SettingsDialogTest, BrowseDialogStartsAtTheFieldsFolder) {
  QDir().mkpath(dir.filePath("start"));
  s->ed_Temp->setText(dir.filePath("start"));
  QString selected;
  whenModal([&](QWidget* w) {
    // The browse dialog preselects the folder already in the field, with "/" appended.
    selected = qobject_cast<TF_Browse*>(w)->SelectedPath();
    qobject_cast<TF_Browse*>(w)->reject();
  });
  s->bu_Temp->click();
  EXPECT_EQ(selected, dir.filePath("start") + "/");
}

TEST_F(SettingsDialogTest, PagesAndCaptions) {
  QStringList tabs;
  for (int i = 0; i < s->PageControl1->count(); ++i) tabs << s->PageControl1->tabText(i);
  // "&&" is Qt's escape for a literal ampersand in tab text, so the tab reads "Zip & Email".
  EXPECT_EQ(tabs, QStringList({"User Interface", "Folders", "System", "Locations", "Zip && Email", "Multi.disk.vol"}));
  EXPECT_EQ(s->windowTitle(), " ");
  // The Filename column's check box is disabled, and the virus group is both hidden and disabled.
  EXPECT_FALSE(s->ch_Filename->isEnabled());
  EXPECT_FALSE(s->VirusGroup->isVisibleTo(s.get()));
  EXPECT_FALSE(s->VirusGroup->isEnabled());
  EXPECT_GE(s->width(), 376);
  EXPECT_GE(s->height(), 420);
}

// OK tells the owner once the file holds the settings and before the dialog
// closes; every other way out tells it nothing.
struct ConfirmCase {
  const char* what;
  std::function<void(TF_Settings&, tovrik::ScriptedPrompts&)> leave;
  bool confirmed;
};

TEST_F(SettingsDialogTest, OnlyASavedOkRaisesOnConfirmed) {
  // The missing folder for the failing case, given with its trailing separator.
  const QString gone = dir.filePath("gone") + '/';
  const ConfirmCase cases[] = {
      {"OK", [](TF_Settings& d, auto&) { d.bu_Ok->click(); }, true},
      {"Set default, Yes",
       [](TF_Settings& d, auto& p) {
         p.answerButton(tovrik::BtnYes);
         d.bu_Default->click();
       },
       true},
      {"Set default, No",
       [](TF_Settings& d, auto& p) {
         p.answerButton(tovrik::BtnNo);
         d.bu_Default->click();
       },
       false},
      {"Cancel", [](TF_Settings& d, auto&) { d.bu_Cancel->click(); }, false},
      {"close box", [](TF_Settings& d, auto&) { d.close(); }, false},
      {"OK that cannot write",
       [gone](TF_Settings& d, auto&) {
         // The folder is removed only after the dialog has loaded from it, so only OK's save
         // fails.
         QDir(gone).removeRecursively();
         d.bu_Ok->click();
       },
       false},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The failing case is found by its label, so the label and this string must match.
    const bool failing = QLatin1String(c.what) == "OK that cannot write";
    if (failing) {
      QDir().mkpath(gone);
      // The app folder is switched before the dialog is made, so the dialog's file lives in the
      // folder that leave() later removes.
      setAppFolder(gone);
      writeIni(sixColumns());
    }
    int confirmed = 0;
    // Assigned after construction; OnConfirmed only reads it once leave() runs.
    TF_Settings* dialog = nullptr;
    SettingsEvents events;
    events.OnConfirmed = [&] {
      ++confirmed;
      EXPECT_TRUE(dialog->isVisible());
      // key() reads the file in the current app folder. In this case it finds the box already
      // saved when the event fires.
      EXPECT_EQ(key("GRID", "HORZ"), "1");  // saved before
    };
    TF_Settings d(SettingsFilePath(), events);
    dialog = &d;
    d.show();
    d.cb_Hor->setChecked(true);
    c.leave(d, prompts);
    EXPECT_EQ(confirmed, c.confirmed ? 1 : 0);
    // Only the failed write leaves the dialog open.
    EXPECT_EQ(d.isVisible(), failing);
    // Puts the app folder back so the later cases write beside the fixture's file.
    if (failing) setAppFolder(dir.path());
  }
}

}  // namespace
