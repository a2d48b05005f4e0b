#pragma once
// The Prompts of the desktop program: the Qt dialogs of QtPrompts, with the
// questions the program asks in a window of its own (the input dialog)
// shown in that window.
#include "QtPrompts.h"

class DesktopPrompts : public tovrik::QtPrompts {
 public:
  // The input dialog (InputDialog.h) with one masked field.
  QString secretText(const QString& caption, const QString& label, int maxLength) override;
};

// Makes DesktopPrompts the process-wide default (called once at start).
void useDesktopPrompts();
