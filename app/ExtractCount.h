#pragma once
// The message that ends an extraction: how many members were written, and
// which ones were not.
#include <QString>
#include <QStringList>

#include <algorithm>

// Beyond this many the names would make the message box taller than a screen.
constexpr int kMaxFailedNamesShown = 20;

inline QString ExtractedCountText(int extracted, const QStringList& failed) {
  QString text = QString::number(extracted) + QStringLiteral(" file(s) were extracted");
  if (failed.isEmpty()) return text;
  text += QStringLiteral("\n\n") + QString::number(failed.size()) + QStringLiteral(" file(s) were not extracted:");
  const qsizetype shown = std::min<qsizetype>(failed.size(), kMaxFailedNamesShown);
  for (qsizetype i = 0; i < shown; ++i) text += QLatin1Char('\n') + failed[i];
  if (failed.size() > shown) text += QStringLiteral("\nand %1 more").arg(failed.size() - shown);
  return text;
}
