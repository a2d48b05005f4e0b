#pragma once
// The Prompts of the desktop program: Qt message boxes and dialogs. Lives in
// the widgets half of platform/, so that the services need no GUI library.
#include "Prompts.h"

namespace tovrik {

// Production implementation with Qt dialogs.
class QtPrompts : public Prompts {
 public:
  int message(PromptKind kind, const QString& caption, const QString& text, int buttons,
              int defaultButton) override;
  bool inputBox(const QString& caption, const QString& prompt, QString& text) override;
  QString password(const QString& caption, const QString& prompt) override;
  QStringList openFiles(const FileDialogRequest& request) override;
  QString saveFile(const FileDialogRequest& request) override;
  bool pickFolder(const QString& title, QString& path) override;
  bool pickColor(PromptRgb& color) override;
};

// Makes QtPrompts the process-wide default (called once at start).
void useQtPrompts();

}  // namespace tovrik
