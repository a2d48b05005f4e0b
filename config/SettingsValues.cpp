// Paths and value reading rules of the settings file.
#include <QDir>

#include "SettingsFile.h"
#include "Utils.h"

QString SettingsFilePath() { return UserFolder() + QStringLiteral("Tovra.ini"); }

QString DefaultFolder() { return AddBackslash(QDir::homePath()); }

QString DefaultArchivePath() { return DefaultFolder() + QStringLiteral("Noname.zip"); }

// Accepts an optional sign, then decimal digits or hex after "$" or "0x". It returns false and
// leaves value untouched on empty digits, a bad character or overflow. Example: "-$1" gives bits
// 1, and 0u - 1 becomes -1.
bool ParseInteger(const QString& text, int& value) {
  QString t = text.trimmed();
  bool negative = false;
  if (t.startsWith('-') || t.startsWith('+')) {
    negative = t.startsWith('-');
    t.remove(0, 1);
  }
  // Rewriting "0x" to "$" sends both hex prefixes down one path.
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = '$' + t.mid(2);
  const bool hex = t.startsWith('$');
  if (hex) t.remove(0, 1);
  if (t.isEmpty()) return false;
  qint64 v = 0;
  static const QString digits = QStringLiteral("0123456789abcdef");
  for (const QChar c : t) {
    const int digit = digits.indexOf(c.toLower());
    if (digit < 0 || digit >= (hex ? 16 : 10)) return false;
    v = v * (hex ? 16 : 10) + digit;
    // Stopping past 32 bits keeps the qint64 from overflowing and lets the hex cast below lose
    // nothing.
    if (v > 0xFFFFFFFFLL) return false;
  }
  if (hex) {
    // Hexadecimal covers all 32 bits; the top bit makes the value negative.
    const auto bits = static_cast<quint32>(v);
    value = static_cast<qint32>(negative ? 0u - bits : bits);
    return true;
  }
  if (negative) v = -v;
  // Decimal must fit signed 32 bits, so "2147483648" fails while "$80000000" gives INT32_MIN.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

int ReadInteger(const tovrik::ProfileFile& f, const QString& section, const QString& key, int def) {
  int v = def;
  // An empty or unparsable entry yields def.
  return ParseInteger(f.readString(section, key, QString()), v) ? v : def;
}

bool ReadBool(const tovrik::ProfileFile& f, const QString& section, const QString& key, bool def) {
  // Any nonzero integer is true, while text such as "true" does not parse and gives def.
  return ReadInteger(f, section, key, def ? 1 : 0) != 0;
}
