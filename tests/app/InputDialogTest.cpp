/*
 * Tests the multi-field input dialog. The dialog reads its request from a shared text, made of
 * records split by R whose fields are split by F, and builds one line edit per record. On OK it
 * writes each field's text, followed by R, back into that same shared text. The request must be
 * set before the dialog is constructed, because construction consumes it. AskText runs the dialog
 * modally, and ModalAnswers drives it from inside its event loop.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ModalAnswers.h"
#include "TestApp.h"
#include "InputDialog.h"

namespace {
const QChar R = QChar(2), F = QChar(1);
// Builds one request record from label, kind, maximum length and initial text joined by F. For
// example, record("Code:", "S", 5) gives "Code:" F "S" F "5" F, with an empty last field.
QString record(const QString& label, const QString& kind, int max, const QString& init = {}) {
  return label + F + kind + F + QString::number(max) + F + init;
}
}  // namespace

TEST(InputDialog, PasswordFieldIsMaskedAndLimited) {
  InmDlgSharedText() = record("Password:", "L", 10);
  TF_InmDlg dlg;
  ASSERT_EQ(dlg.fields().size(), 1u);
  QLineEdit* e = dlg.fields()[0];
  EXPECT_EQ(e->echoMode(), QLineEdit::Password);
  EXPECT_EQ(e->maxLength(), 10);
  EXPECT_TRUE(InmDlgSharedText().isEmpty());  // the request is consumed
  EXPECT_EQ(dlg.height(), 78);                // one field: 48 + 30
}

TEST(InputDialog, TwoRecordsGiveTwoFieldsAndTheAnswerInOrder) {
  InmDlgSharedText() = record("Name:", "S", 20, "ann") + R + record("Code:", "S", 5);
  TF_InmDlg dlg;
  ASSERT_EQ(dlg.fields().size(), 2u);
  // The fields are stacked 30 pixels apart, the same step that the one-field height adds to its
  // base.
  EXPECT_EQ(dlg.fields()[1]->y() - dlg.fields()[0]->y(), 30);
  EXPECT_EQ(dlg.fields()[0]->text(), "ann");
  EXPECT_EQ(dlg.fields()[0]->echoMode(), QLineEdit::Normal);
  dlg.fields()[1]->setText("42");
  dlg.bu_OkClick();
  // Every answer carries a trailing R, so two fields give "ann" R "42" R rather than "ann" R "42".
  EXPECT_EQ(InmDlgSharedText(), QString("ann") + R + "42" + R);
  // Cleared so that this answer cannot become the request of a later dialog in the same process.
  InmDlgSharedText().clear();
}

TEST(InputDialog, EnterMovesFocusToOkAndKeepsTheDialogOpen) {
  InmDlgSharedText() = record("Password:", "L", 10);
  TF_InmDlg dlg;
  dlg.show();
  dlg.activateWindow();
  dlg.fields()[0]->setFocus();
  QTest::keyClick(dlg.fields()[0], Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.focusWidget(), dlg.bu_Ok);
  // Enter on the OK button does not close it either.
  QTest::keyClick(dlg.bu_Ok, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
}

TEST(InputDialog, AskTextAnswersAndCancelGivesEmpty) {
  struct Case {
    bool ok;
    QString typed;
    QString expected;
  } cases[] = {{true, "secret", QString("secret") + R}, {false, "secret", ""}};
  for (const Case& c : cases) {
    QString text = record("Password:", "L", 10);
    ModalAnswers modal;
    modal.on<QDialog>([&](QDialog* d) {
      auto* dlg = qobject_cast<TF_InmDlg*>(d);
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->windowTitle(), "Password required");
      dlg->fields()[0]->setText(c.typed);
      if (c.ok) dlg->bu_Ok->click();
      else QTest::keyClick(dlg, Qt::Key_Escape);
    });
    AskText("Password required", text);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(GetField(text, 1, R), c.ok ? c.typed : QString());
  }
}

// With no request the dialog has no fields, and OK leaves the shared text empty instead of writing
// a lone separator.
TEST(InputDialog, EmptyRequestHasNoFields) {
  InmDlgSharedText().clear();
  TF_InmDlg dlg;
  EXPECT_TRUE(dlg.fields().empty());
  dlg.bu_OkClick();
  EXPECT_TRUE(InmDlgSharedText().isEmpty());
}
