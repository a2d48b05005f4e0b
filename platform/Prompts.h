#pragma once
// Every question and message the user sees goes through Prompts, so that the
// windows never call QMessageBox or QFileDialog themselves and tests can
// script the answers.
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

namespace tovrik {

// A colour as 0xAARRGGBB (the layout of QRgb), so that the interface needs
// no GUI library.
using PromptRgb = unsigned int;

enum class PromptKind { Warning, Error, Information, Confirmation, Plain };

// Buttons of a message box; combine with |. The answer is one of them.
enum PromptButton : int {
  BtnOk = 0x1,
  BtnCancel = 0x2,
  BtnYes = 0x4,
  BtnNo = 0x8,
  BtnAbort = 0x10,
  BtnRetry = 0x20,
  BtnIgnore = 0x40,
  BtnYesToAll = 0x80,
  BtnNoToAll = 0x100,
};

// What an open or save file dialog is asked to show. The filter is written as
// "Caption (*.EXT)|*.EXT|..." pairs; patterns match without regard to case.
struct FileDialogRequest {
  QString title;
  QString filter;
  QString initialFolder;  // empty: wherever the dialog was last
  QString fileName;       // preset name
  QString defaultSuffix;
  bool mustExist = false;  // the file and its folder must exist
  bool multiSelect = false;
  bool hideReadOnly = true;
};

class Prompts {
 public:
  virtual ~Prompts() = default;

  // A message box; returns the button pressed (BtnCancel / BtnNo when closed).
  virtual int message(PromptKind kind, const QString& caption, const QString& text, int buttons = BtnOk,
                      int defaultButton = 0) = 0;
  // The one-line input box. False on cancel; text is the preset and the answer.
  virtual bool inputBox(const QString& caption, const QString& prompt, QString& text) = 0;
  // The engine's masked password dialog. Empty on cancel.
  virtual QString password(const QString& caption, const QString& prompt) = 0;
  // One masked field with its label, holding at most maxLength characters
  // (the RAR password). Empty on cancel.
  virtual QString secretText(const QString& caption, const QString& label, int maxLength) = 0;
  // Open dialog: the chosen files, empty on cancel.
  virtual QStringList openFiles(const FileDialogRequest& request) = 0;
  // Save dialog: the chosen name, empty on cancel.
  virtual QString saveFile(const FileDialogRequest& request) = 0;
  // Folder picker; path is the start and, on success, the choice.
  virtual bool pickFolder(const QString& title, QString& path) = 0;
  virtual bool pickColor(PromptRgb& color) = 0;

  // Convenience for the common boxes.
  int warning(const QString& text, int buttons = BtnOk) {
    return message(PromptKind::Warning, QString(), text, buttons);
  }
  int error(const QString& text, int buttons = BtnOk) { return message(PromptKind::Error, QString(), text, buttons); }
  int information(const QString& text, int buttons = BtnOk) {
    return message(PromptKind::Information, QString(), text, buttons);
  }
  int confirm(const QString& text, int buttons = BtnYes | BtnNo) {
    return message(PromptKind::Confirmation, QString(), text, buttons);
  }
  int plain(const QString& text, int buttons = BtnOk) { return message(PromptKind::Plain, QString(), text, buttons); }
};

// The process-wide Prompts. Tests install a ScriptedPrompts; without one
// installed the default is used: the desktop program sets DesktopPrompts
// (dialogs/DesktopPrompts.h: the QtPrompts of QtPrompts.h with the program's
// own input dialog) as the default at start, and a process without windows
// (the command-line tool) gets HeadlessPrompts, which prints messages to
// stderr and answers every question with its default or Cancel.
Prompts& prompts();
void installPrompts(Prompts* p);     // not owned; nullptr restores the default
void setDefaultPrompts(Prompts* p);  // not owned; nullptr restores HeadlessPrompts

// Without windows: messages go to stderr, questions get their default
// answer (or Cancel), dialogs are cancelled.
class HeadlessPrompts : public Prompts {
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

// Converts "Caption (*.ZIP)|*.ZIP|Other|*.EXE" into Qt's name filters.
QStringList qtNameFilters(const QString& filter);

// Test double: records every call and answers from a queue.
class ScriptedPrompts : public Prompts {
 public:
  enum class Call { Message, InputBox, Password, SecretText, OpenFiles, SaveFile, PickFolder, PickColor };
  struct Record {
    Call call;
    PromptKind kind = PromptKind::Plain;
    QString caption;
    QString text;  // message text, prompt, field label or dialog title
    int buttons = 0;
    FileDialogRequest request;
    int maxLength = 0;  // of a secretText() field
  };
  struct Answer {
    int button = 0;        // for message(); 0 means the default answer
    bool accepted = true;  // for the dialogs
    QString text;          // input, password, folder
    QStringList files;     // open/save
    PromptRgb color = 0;
  };

  std::vector<Record> records;
  std::deque<Answer> answers;

  ScriptedPrompts& answerButton(int button) {
    answers.push_back({button, true, {}, {}, {}});
    return *this;
  }
  ScriptedPrompts& answerText(const QString& t) {
    answers.push_back({0, true, t, {}, {}});
    return *this;
  }
  ScriptedPrompts& answerCancel() {
    answers.push_back({0, false, {}, {}, {}});
    return *this;
  }
  ScriptedPrompts& answerFiles(const QStringList& f) {
    answers.push_back({0, true, {}, f, {}});
    return *this;
  }
  ScriptedPrompts& answerColor(PromptRgb c) {
    answers.push_back({0, true, {}, {}, c});
    return *this;
  }

  // Texts of all message() calls, in order.
  QStringList messages() const;
  // The records of one kind of call, in order.
  std::vector<Record> recordsOf(Call call) const;

  int message(PromptKind kind, const QString& caption, const QString& text, int buttons, int defaultButton) override;
  bool inputBox(const QString& caption, const QString& prompt, QString& text) override;
  QString password(const QString& caption, const QString& prompt) override;
  // Answered like password(); an answer longer than the field is cut to
  // what the field would hold.
  QString secretText(const QString& caption, const QString& label, int maxLength) override;
  QStringList openFiles(const FileDialogRequest& request) override;
  QString saveFile(const FileDialogRequest& request) override;
  bool pickFolder(const QString& title, QString& path) override;
  bool pickColor(PromptRgb& color) override;

 private:
  Answer next();
};

// Installs a ScriptedPrompts for the lifetime of the guard.
class ScopedPrompts {
 public:
  explicit ScopedPrompts(Prompts* p) { installPrompts(p); }
  ~ScopedPrompts() { installPrompts(nullptr); }
  ScopedPrompts(const ScopedPrompts&) = delete;
  ScopedPrompts& operator=(const ScopedPrompts&) = delete;
};

}  // namespace tovrik
