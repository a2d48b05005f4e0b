// The one runner every modal window goes through: a test's runner answers
// dialogs, drags and progress dialogs in place of the real run, and passing
// on (false) or no runner at all leaves the real run.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDrag>
#include <QMimeData>
#include <QProgressDialog>
#include <QShowEvent>
#include <QTimer>

#include "ModalAnswers.h"
#include "QtPrompts.h"

namespace {

// Closes itself with code once it shows, as a user answering it would: it
// tells whether exec() really ran.
class SelfClosingDialog : public QDialog {
 public:
  explicit SelfClosingDialog(int code) : code_(code) {}
  bool shown = false;

 protected:
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    shown = true;
    QTimer::singleShot(0, this, [this] { done(code_); });
  }

 private:
  int code_;
};

}  // namespace

TEST(ModalRunner, DialogsAreAnsweredByTheRunnerOrRunForReal) {
  struct Case {
    const char* what;
    bool install;
    bool answers;    // the runner answers (true) or passes the dialog on
    int runnerCode;  // what the runner ends the dialog with
    int expected;
    bool shown;
  } cases[] = {
      {"no runner", false, false, 0, 5, true},
      {"accepted by the runner", true, true, QDialog::Accepted, QDialog::Accepted, false},
      {"rejected by the runner", true, true, QDialog::Rejected, QDialog::Rejected, false},
      {"own code from the runner", true, true, 7, 7, false},
      {"passed on by the runner", true, false, 0, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelfClosingDialog dlg(5);
    int seen = 0;
    if (c.install)
      tovrik::installModalRunner([&](QObject& w) {
        EXPECT_EQ(&w, &dlg);
        ++seen;
        if (c.answers) dlg.done(c.runnerCode);
        return c.answers;
      });
    EXPECT_EQ(tovrik::runDialog(dlg), c.expected);
    EXPECT_EQ(dlg.shown, c.shown);
    EXPECT_EQ(seen, c.install ? 1 : 0);
    tovrik::installModalRunner({});
  }
}

TEST(ModalRunner, DragsGoToTheRunnerInsteadOfStarting) {
  struct Case {
    bool install;
    bool answers;
    bool started;
  } cases[] = {{false, false, true}, {true, true, false}, {true, false, true}};
  for (const Case& c : cases) {
    QObject source;
    QDrag drag(&source);
    drag.setMimeData(new QMimeData);
    QObject* seen = nullptr;
    if (c.install)
      tovrik::installModalRunner([&](QObject& w) {
        seen = &w;
        return c.answers;
      });
    bool started = false;
    EXPECT_EQ(tovrik::runDrag(drag, [&] { started = true; }), c.started);
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(seen, c.install ? &drag : nullptr);
    tovrik::installModalRunner({});
  }
}

TEST(ModalRunner, ProgressDialogsAreOfferedAndTheScopeEnds) {
  QProgressDialog progress;
  progress.setRange(0, 1000);
  progress.setValue(10);
  {
    tovrik::ScopedModalRunner runner([](QObject& w) {
      if (auto* p = qobject_cast<QProgressDialog*>(&w)) p->cancel();
      return true;
    });
    EXPECT_TRUE(tovrik::modalRunnerInstalled());
    tovrik::offerProgress(progress);
    EXPECT_TRUE(progress.wasCanceled());
  }
  EXPECT_FALSE(tovrik::modalRunnerInstalled());
  progress.reset();
  tovrik::offerProgress(progress);  // no runner: nothing touches it
  EXPECT_FALSE(progress.wasCanceled());
}

// The answer of the nearest registered class takes a window; a window of no
// registered class runs for real.
TEST(ModalAnswersHelper, NearestClassAnswersAndOthersRunForReal) {
  ModalAnswers modal;
  int dialogs = 0, progresses = 0;
  modal.on<QDialog>([&](QDialog& d) {
    ++dialogs;
    d.reject();
  });
  modal.on<QProgressDialog>([&](QProgressDialog* p) {
    ++progresses;
    p->cancel();
  });
  QProgressDialog progress;
  tovrik::offerProgress(progress);
  QDialog plain;
  EXPECT_EQ(tovrik::runDialog(plain), QDialog::Rejected);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(progresses, 1);
  EXPECT_EQ(modal.answered, QStringList({"QProgressDialog", "QDialog"}));

  QObject source;
  QDrag drag(&source);
  bool started = false;
  EXPECT_TRUE(tovrik::runDrag(drag, [&] { started = true; }));
  EXPECT_TRUE(started);

  // Dropped: the dialog's class runs for real again.
  modal.off<QDialog>();
  SelfClosingDialog real(3);
  EXPECT_EQ(tovrik::runDialog(real), 3);
  EXPECT_TRUE(real.shown);
}
