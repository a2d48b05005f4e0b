/*
 * Implements Prompts with Qt message boxes and input, file, folder and colour dialogs, each
 * parented to the active window. It also keeps the one ModalRunner through which runDialog,
 * runDrag and offerProgress hand a window to a test before running it. message() translates
 * PromptButton bits to QMessageBox buttons and back through one table. The file dialogs share
 * their setup in applyRequest, and password() and secretText() share one masked dialog.
 * useQtPrompts() makes a static QtPrompts the default, which an installed Prompts still overrides.
 */
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "QtPrompts.h"

namespace tovrik {

namespace {

// The active window may be null, and then each dialog opens without a parent.
QWidget* owner() { return QApplication::activeWindow(); }

struct ButtonMap {
  int ours;
  QMessageBox::StandardButton qt;
};
// There is one entry per PromptButton. message() walks this table in both directions, so a button
// missing here can be neither offered nor answered.
constexpr ButtonMap kButtons[] = {
    {BtnOk, QMessageBox::Ok},         {BtnCancel, QMessageBox::Cancel},     {BtnYes, QMessageBox::Yes},
    {BtnNo, QMessageBox::No},         {BtnAbort, QMessageBox::Abort},       {BtnRetry, QMessageBox::Retry},
    {BtnIgnore, QMessageBox::Ignore}, {BtnYesToAll, QMessageBox::YesToAll}, {BtnNoToAll, QMessageBox::NoToAll},
};

QString defaultCaption(PromptKind kind) {
  switch (kind) {
    case PromptKind::Warning: return QStringLiteral("Warning");
    case PromptKind::Error: return QStringLiteral("Error");
    case PromptKind::Information: return QStringLiteral("Information");
    case PromptKind::Confirmation: return QStringLiteral("Confirm");
    case PromptKind::Plain: break;
  }
  // Only Plain reaches here, so plain boxes are titled with the application's display name.
  return QApplication::applicationDisplayName();
}

}  // namespace

int QtPrompts::message(PromptKind kind, const QString& caption, const QString& text, int buttons, int defaultButton) {
  QMessageBox box(owner());
  switch (kind) {
    case PromptKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptKind::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptKind::Information: box.setIcon(QMessageBox::Information); break;
    case PromptKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    case PromptKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
  }
  box.setWindowTitle(caption.isEmpty() ? defaultCaption(kind) : caption);
  box.setText(text);
  QMessageBox::StandardButtons qtButtons;
  for (const ButtonMap& m : kButtons)
    if (buttons & m.ours) qtButtons |= m.qt;
  // When buttons holds no known bit, the box still gets an Ok button so that it can be closed.
  if (!qtButtons) qtButtons = QMessageBox::Ok;
  box.setStandardButtons(qtButtons);
  // The default is set only when defaultButton equals exactly one known bit; 0 or a combination of
  // bits leaves the choice to Qt.
  for (const ButtonMap& m : kButtons)
    if (defaultButton == m.ours) box.setDefaultButton(m.qt);
  const int result = box.exec();
  for (const ButtonMap& m : kButtons)
    if (result == m.qt) return m.ours;
  // A result that the table does not map falls back to Cancel when offered, then No, then Ok.
  return (buttons & BtnCancel) ? BtnCancel : ((buttons & BtnNo) ? BtnNo : BtnOk);
}

bool QtPrompts::inputBox(const QString& caption, const QString& prompt, QString& text) {
  bool ok = false;
  const QString answer = QInputDialog::getText(owner(), caption, prompt, QLineEdit::Normal, text, &ok);
  // On cancel the preset text is left untouched.
  if (ok) text = answer;
  return ok;
}

namespace {
// A fixed-size dialog with a prompt, a masked edit of at most maxLength
// characters, OK and Cancel. Empty on cancel.
QString askMasked(const QString& caption, const QString& prompt, int maxLength) {
  QDialog dlg(owner());
  dlg.setWindowTitle(caption);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(12);
  f.setBold(true);
  dlg.setFont(f);
  auto* layout = new QVBoxLayout(&dlg);
  auto* label = new QLabel(prompt, &dlg);
  auto* edit = new QLineEdit(&dlg);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(maxLength);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  dlg.resize(344, 137);
  // The edit belongs to dlg, so its text is read here, before the dialog on the stack and its
  // children are destroyed.
  return dlg.exec() == QDialog::Accepted ? edit->text() : QString();
}
}  // namespace

QString QtPrompts::password(const QString& caption, const QString& prompt) { return askMasked(caption, prompt, 80); }

// The desktop program puts its own input dialog here (DesktopPrompts.h).
QString QtPrompts::secretText(const QString& caption, const QString& label, int maxLength) {
  // A maxLength of zero or less gives the line edit its own default limit of 32767 characters.
  return askMasked(caption, label, maxLength > 0 ? maxLength : 32767);
}

static void applyRequest(QFileDialog& dlg, const FileDialogRequest& r) {
  dlg.setWindowTitle(r.title);
  // Empty request fields leave the dialog's own defaults in place.
  if (!r.filter.isEmpty()) dlg.setNameFilters(qtNameFilters(r.filter));
  if (!r.initialFolder.isEmpty()) dlg.setDirectory(r.initialFolder);
  if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
  if (!r.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(r.defaultSuffix);
  dlg.setOption(QFileDialog::ReadOnly, false);
}

// Qt's own dialog answers a multiple selection with the files selected in
// its list, which holds only the names the current filter shows: of several
// names typed as "a.zip" "b.rar" under the ZIP filter it drops b.rar. Every
// typed name that exists is taken, in the order typed, then the rest of the
// selection.
static QStringList typedAndSelectedFiles(const QFileDialog& dlg) {
  QStringList files;
  if (const auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    const QString text = edit->text();
    QStringList typed;
    if (text.contains(u'"')) {
      const QStringList parts = text.split(u'"');
      // Splitting on quotes puts the names at odd indices. For example, "a.zip" "b.rar" splits
      // into "", a.zip, " ", b.rar, "" and yields a.zip and b.rar.
      for (qsizetype i = 1; i < parts.size(); i += 2) typed << parts[i];  // the text between quotes
    } else {
      typed << text;
    }
    for (const QString& name : typed) {
      if (name.isEmpty()) continue;
      // Names are resolved against the folder the dialog is showing, and only existing regular
      // files are kept.
      const QFileInfo info(dlg.directory(), name);
      if (info.isFile()) files << info.absoluteFilePath();
    }
  }
  for (const QString& f : dlg.selectedFiles())
    if (QFileInfo(f).isFile()) files << QFileInfo(f).absoluteFilePath();
  // removeDuplicates keeps the first occurrence of each name, so typed names stay ahead of the
  // same files coming from the selection.
  files.removeDuplicates();
  return files;
}

QStringList QtPrompts::openFiles(const FileDialogRequest& request) {
  QFileDialog dlg(owner());
  applyRequest(dlg, request);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  // mustExist matters only for a single file, because a multiple selection always requires
  // existing files. The single answer is returned without further checks.
  dlg.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                                      : (request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  if (dlg.exec() != QDialog::Accepted) return {};
  return request.multiSelect ? typedAndSelectedFiles(dlg) : dlg.selectedFiles();
}

QString QtPrompts::saveFile(const FileDialogRequest& request) {
  QFileDialog dlg(owner());
  applyRequest(dlg, request);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // The dialog asks nothing about overwriting; the caller decides what to do with an existing
  // file.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

bool QtPrompts::pickFolder(const QString& title, QString& path) {
  const QString chosen = QFileDialog::getExistingDirectory(owner(), title, path);
  // An empty result means the user cancelled, and path then keeps the start folder.
  if (chosen.isEmpty()) return false;
  path = chosen;
  return true;
}

bool QtPrompts::pickColor(PromptRgb& color) {
  // fromRgba keeps the alpha byte of the 0xAARRGGBB value. A cancelled dialog returns an invalid
  // colour.
  const QColor c = QColorDialog::getColor(QColor::fromRgba(color), owner());
  if (!c.isValid()) return false;
  color = c.rgba();
  return true;
}

namespace {
// The runner is a function-local static, so it exists on first use whatever the order of static
// initialisation.
ModalRunner& installedRunner() {
  static ModalRunner runner;
  return runner;
}
}  // namespace

void installModalRunner(ModalRunner runner) { installedRunner() = std::move(runner); }
bool modalRunnerInstalled() { return bool(installedRunner()); }

int runDialog(QDialog& dialog) {
  if (!installedRunner()) return dialog.exec();
  // A copy, so that a runner replaced while it answers stays alive.
  const ModalRunner runner = installedRunner();
  if (!runner(dialog)) return dialog.exec();
  // When the runner has handled the dialog, the result is whatever the runner set by accepting,
  // rejecting or calling done().
  return dialog.result();
}

bool runDrag(QDrag& drag, const std::function<void()>& start) {
  if (installedRunner()) {
    const ModalRunner runner = installedRunner();
    // A drag the runner answers is never executed.
    if (runner(drag)) return false;
  }
  start();
  return true;
}

void offerProgress(QDialog& progress) {
  if (!installedRunner()) return;
  const ModalRunner runner = installedRunner();
  // The runner's return value is ignored, and the progress dialog is neither executed nor shown
  // here.
  runner(progress);
}

void useQtPrompts() {
  static QtPrompts real;
  // This sets the default rather than installing it, so a test's installed Prompts still takes
  // precedence.
  setDefaultPrompts(&real);
}

}  // namespace tovrik
