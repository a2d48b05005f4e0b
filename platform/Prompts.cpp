/*
 * Chooses the process-wide Prompts and gives the two non-interactive implementations their
 * behaviour. HeadlessPrompts prints each message and refuses every dialog, and ScriptedPrompts'
 * record queries filter its call log. It also turns the '|'-separated dialog filter into Qt name
 * filters.
 */
#include "Prompts.h"

#include <QRegularExpression>

#include <cstdio>

namespace tovrik {

namespace {
Prompts* installed = nullptr;
Prompts* standard = nullptr;
}  // namespace

// An installed Prompts wins over the default. With neither set, a function-local HeadlessPrompts
// is used, so a caller always gets an answer.
Prompts& prompts() {
  static HeadlessPrompts headless;
  if (installed) return *installed;
  return standard ? *standard : headless;
}

void installPrompts(Prompts* p) { installed = p; }
void setDefaultPrompts(Prompts* p) { standard = p; }

int HeadlessPrompts::message(PromptKind, const QString& caption, const QString& text, int buttons, int defaultButton) {
  const QByteArray line = (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text).toLocal8Bit();
  std::fprintf(stderr, "%s\n", line.constData());
  // An offered default is returned as is. Otherwise Ok, Cancel, No and Abort are tried in that
  // order. Yes|No gives BtnNo, exactly Ok|Cancel gives BtnCancel rather than Ok, and with none of
  // the four offered (Yes alone) the answer is BtnCancel.
  if (defaultButton & buttons) return defaultButton;
  for (int b : {BtnOk, BtnCancel, BtnNo, BtnAbort})
    if (buttons & b) return buttons == (BtnOk | BtnCancel) ? BtnCancel : b;
  return BtnCancel;
}

bool HeadlessPrompts::inputBox(const QString&, const QString&, QString&) { return false; }
QString HeadlessPrompts::password(const QString&, const QString&) { return {}; }
QString HeadlessPrompts::secretText(const QString&, const QString&, int) { return {}; }
QStringList HeadlessPrompts::openFiles(const FileDialogRequest&) { return {}; }
QString HeadlessPrompts::saveFile(const FileDialogRequest&) { return {}; }
bool HeadlessPrompts::pickFolder(const QString&, QString&) { return false; }
bool HeadlessPrompts::pickColor(PromptRgb&) { return false; }

QStringList qtNameFilters(const QString& filter) {
  QStringList out;
  const QStringList parts = filter.split('|');
  // Parts pair up as a caption followed by its patterns, and an odd last part is ignored. For
  // example, "Archives (*.ZIP)|*.ZIP;*.rar" yields "Archives (*.ZIP *.zip *.rar *.RAR)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString caption = parts[i];
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    // Qt matches case-sensitively on Linux; give both cases of each pattern.
    QStringList both;
    for (const QString& p : patterns) {
      const QString t = p.trimmed();
      both << t;
      if (t.toLower() != t) both << t.toLower();
      if (t.toUpper() != t) both << t.toUpper();
    }
    both.removeDuplicates();
    // Drop a trailing "(...)" from the caption; Qt shows the patterns itself.
    caption = caption.remove(QRegularExpression(R"(\s*\([^)]*\)\s*$)"));
    out << QStringLiteral("%1 (%2)").arg(caption, both.join(' '));
  }
  return out;
}

QStringList ScriptedPrompts::messages() const {
  QStringList out;
  for (const Record& r : records)
    if (r.call == Call::Message) out << r.text;
  return out;
}

std::vector<ScriptedPrompts::Record> ScriptedPrompts::recordsOf(Call call) const {
  std::vector<Record> out;
  for (const Record& r : records)
    if (r.call == call) out.push_back(r);
  return out;
}

}  // namespace tovrik
