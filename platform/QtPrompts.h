#pragma once
// The Prompts of the desktop program: Qt message boxes and dialogs. Lives in
// the widgets half of platform/, so that the services need no GUI library.
#include <functional>

#include "Prompts.h"

class QDialog;
class QDrag;
class QObject;

namespace tovrik {

// Production implementation with Qt dialogs.
class QtPrompts : public Prompts {
 public:
  int message(PromptKind kind, const QString& caption, const QString& text, int buttons, int defaultButton) override;
  bool inputBox(const QString& caption, const QString& prompt, QString& text) override;
  QString password(const QString& caption, const QString& prompt) override;
  QString secretText(const QString& caption, const QString& label, int maxLength) override;
  QStringList openFiles(const FileDialogRequest& request) override;
  QString saveFile(const FileDialogRequest& request) override;
  bool pickFolder(const QString& title, QString& path) override;
  bool pickColor(PromptRgb& color) override;
};

// Makes QtPrompts the process-wide default (called once at start).
void useQtPrompts();

// Every modal window of the program runs through one runner: the dialogs
// (runDialog) and a drag out of the window (runDrag), both of which hold the
// caller until the user is done, and the window-modal progress dialogs of
// long jobs (offerProgress), whose Cancel the user may press at any step.
// Without a runner installed a dialog runs with exec() and a drag with the
// given start. A test installs a runner that gets the window first, tells it
// by its class (qobject_cast), answers it in place (fills fields, clicks OK
// or Cancel, drops the drag's data) and returns true; false lets the window
// run as it would without a runner. So one hook answers every window the
// same way. One runner at a time: installing replaces the one before.
using ModalRunner = std::function<bool(QObject& window)>;
void installModalRunner(ModalRunner runner);  // empty restores the real run
bool modalRunnerInstalled();

// Runs dialog modally and returns its result (QDialog::Accepted or
// Rejected, or what done() was given).
int runDialog(QDialog& dialog);
// Runs a drag: the runner gets it first, and start() (which calls
// drag.exec()) runs unless the runner answered it. True when the drag was
// started for real; false leaves the drag to the caller to delete.
bool runDrag(QDrag& drag, const std::function<void()>& start);
// A progress dialog shown while a job runs, after each step of the job: the
// runner gets it to read or cancel it; the user's Cancel counts either way.
void offerProgress(QDialog& progress);

// Installs a runner for the lifetime of the guard.
class ScopedModalRunner {
 public:
  explicit ScopedModalRunner(ModalRunner runner) { installModalRunner(std::move(runner)); }
  ~ScopedModalRunner() { installModalRunner({}); }
  ScopedModalRunner(const ScopedModalRunner&) = delete;
  ScopedModalRunner& operator=(const ScopedModalRunner&) = delete;
};

}  // namespace tovrik
