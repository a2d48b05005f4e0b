#include "Prompts.h"

#include <QRegularExpression>

namespace tovrik {

namespace {
Prompts* installed = nullptr;
}

Prompts& prompts() {
  static QtPrompts real;
  return installed ? *installed : real;
}

void installPrompts(Prompts* p) { installed = p; }

QStringList qtNameFilters(const QString& filter) {
  QStringList out;
  const QStringList parts = filter.split('|');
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

}  // namespace tovrik
