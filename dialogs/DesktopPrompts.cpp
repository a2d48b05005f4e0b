#include "DesktopPrompts.h"

#include "InputDialog.h"
#include "Utils.h"

QString DesktopPrompts::secretText(const QString& caption, const QString& label, int maxLength) {
  // One record: the label, the masked kind "L", the longest answer and no
  // preset text. The answer is the field's text up to its record separator,
  // and nothing when the dialog was cancelled.
  const QChar field = TF_InmDlg::kFieldSep;
  QString text = label + field + QStringLiteral("L") + field + QString::number(maxLength) + field;
  AskText(caption, text);
  return GetField(text, 1, TF_InmDlg::kRecordSep);
}

void useDesktopPrompts() {
  static DesktopPrompts desktop;
  tovrik::setDefaultPrompts(&desktop);
}
