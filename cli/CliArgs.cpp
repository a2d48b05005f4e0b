#include "CliArgs.h"

namespace cli {

QStringList ParsedArgs::all(char c) const {
  const auto it = values.find(QChar::fromLatin1(c));
  return it == values.end() ? QStringList() : it->second;
}

QString ParsedArgs::last(char c) const {
  const QStringList v = all(c);
  return v.isEmpty() ? QString() : v.last();
}

std::optional<ParsedArgs> parseArgs(const QStringList& args, const QString& booleanLetters,
                                    const QString& valuedLetters) {
  ParsedArgs out;
  bool optionsEnded = false;
  QStringList positional;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (optionsEnded || a.size() < 2 || !a.startsWith(u'-')) {
      positional << a;
      continue;
    }
    if (a == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (a.size() == 2 && valuedLetters.contains(a[1])) {
      if (i + 1 >= args.size()) return std::nullopt;
      out.values[a[1]] << args[++i];
      continue;
    }
    for (qsizetype k = 1; k < a.size(); ++k) {
      if (!booleanLetters.contains(a[k])) return std::nullopt;
      out.flags.insert(a[k]);
    }
  }
  if (positional.isEmpty() || positional.first().isEmpty()) return std::nullopt;
  out.archive = positional.takeFirst();
  out.operands = positional;
  return out;
}

}  // namespace cli
