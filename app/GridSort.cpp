/*
 * Reads grid cell text as a number, as a date with an optional time, or as a time of day, using
 * the locale's separators, date order and AM/PM markers. ChooseSortKind tries these readers in
 * that order and picks the first one that accepts every cell of the column; otherwise the column
 * sorts as text. SortedOrder then reads each cell again with the chosen reader, or builds a
 * collation key from the case-folded text, and returns the row indices in sorted order. The sort
 * is stable, so rows with equal keys keep their relative order.
 */
#include "GridSort.h"

#include <QCollator>
#include <QDate>
#include <QLocale>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <numeric>

std::optional<double> ReadNumber(const QString& cell) {
  bool ok = false;
  // An empty cell fails to convert, so one empty cell keeps the whole column from sorting as
  // numbers.
  const double v = cell.toDouble(&ok);  // C locale, surrounding blanks allowed
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

std::optional<int> readInt(const QString& part) {
  // Accepts one to four digits only; signs and blanks are rejected.
  if (part.isEmpty() || part.size() > 4) return std::nullopt;
  for (QChar c : part)
    if (!c.isDigit()) return std::nullopt;
  return part.toInt();
}

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

}  // namespace

// For example, "2:05 PM" with marker "PM" and separator ":" loses the marker, gets a shift of 12,
// and has hour 2 % 12 + 12 = 14, giving (14*3600 + 5*60)*1000 = 50,700,000 ms. Seconds are
// optional.
std::optional<qint64> ReadTime(const QString& cell, const LocaleFormats& f) {
  QString text = cell.trimmed();
  int pmShift = -1;  // -1 no marker, 0 AM, 12 PM
  for (const auto& [marker, shift] : {std::pair{f.amText, 0}, std::pair{f.pmText, 12}}) {
    if (!marker.isEmpty() && text.endsWith(marker, Qt::CaseInsensitive)) {
      text = text.left(text.size() - marker.size()).trimmed();
      pmShift = shift;
      break;
    }
  }
  const QStringList parts = text.split(f.timeSeparator);
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  auto h = readInt(parts[0]), m = readInt(parts[1]);
  auto s = parts.size() == 3 ? readInt(parts[2]) : std::optional<int>(0);
  if (!h || !m || !s) return std::nullopt;
  int hour = *h;
  if (pmShift >= 0) {
    if (hour < 1 || hour > 12) return std::nullopt;
    // With a marker, 12 AM becomes hour 0 and 12 PM stays 12; hours outside 1 to 12 were rejected
    // above.
    hour = hour % 12 + pmShift;
  }
  if (!QTime::isValid(hour, *m, *s)) return std::nullopt;
  return (qint64(hour) * 3600 + *m * 60 + *s) * 1000;
}

std::optional<qint64> ReadDateTime(const QString& cell, const LocaleFormats& f) {
  const QString text = cell.trimmed();
  // The date is the text before the first blank, and anything after it must read as a time.
  const qsizetype blank = text.indexOf(QLatin1Char(' '));
  const QString datePart = blank < 0 ? text : text.left(blank);
  const QStringList parts = datePart.split(f.dateSeparator);
  if (parts.size() != 3) return std::nullopt;
  std::optional<int> n[3] = {readInt(parts[0]), readInt(parts[1]), readInt(parts[2])};
  if (!n[0] || !n[1] || !n[2]) return std::nullopt;
  int y = 0, m = 0, d = 0;
  switch (f.dateOrder) {
    case LocaleFormats::DateOrder::YMD: y = *n[0]; m = *n[1]; d = *n[2]; break;
    case LocaleFormats::DateOrder::MDY: m = *n[0]; d = *n[1]; y = *n[2]; break;
    case LocaleFormats::DateOrder::DMY: d = *n[0]; m = *n[1]; y = *n[2]; break;
  }
  const qsizetype yearPart = f.dateOrder == LocaleFormats::DateOrder::YMD ? 0 : 2;
  // One- or two-digit years are placed in 1950 to 2049: "49" becomes 2049 and "50" becomes 1950.
  if (parts[yearPart].size() <= 2) y += y < 50 ? 2000 : 1900;
  const QDate date(y, m, d);
  if (!date.isValid()) return std::nullopt;
  qint64 ms = 0;
  if (blank >= 0) {
    const auto t = ReadTime(text.mid(blank + 1), f);
    if (!t) return std::nullopt;
    ms = *t;
  }
  // The Julian day times the length of a day, plus the time of day, so a later date always sorts
  // after an earlier one whatever the times.
  return date.toJulianDay() * kDayMs + ms;
}

SortKind ChooseSortKind(const std::vector<const QString*>& cells, const LocaleFormats& f) {
  auto all = [&](auto&& reads) { return std::all_of(cells.begin(), cells.end(), [&](const QString* c) { return reads(*c); }); };
  // Numbers are tried first. An empty list of cells passes every test and comes out Numeric.
  if (all([](const QString& c) { return ReadNumber(c).has_value(); })) return SortKind::Numeric;
  if (all([&](const QString& c) { return ReadDateTime(c, f).has_value(); })) return SortKind::DateTime;
  if (all([&](const QString& c) { return ReadTime(c, f).has_value(); })) return SortKind::Time;
  return SortKind::Text;
}

namespace {

template <typename Key, typename Less>
std::vector<int> stableOrder(const std::vector<Key>& keys, bool ascending, Less less) {
  std::vector<int> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  if (ascending)
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(keys[a], keys[b]); });
  else
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(keys[b], keys[a]); });
  return order;
}

template <typename Key, typename Read>
std::vector<int> orderBy(const std::vector<const QString*>& cells, bool ascending, Read read) {
  std::vector<Key> keys;
  keys.reserve(cells.size());
  // The reader cannot fail here, because ChooseSortKind has already accepted every cell with the
  // same reader.
  for (const QString* c : cells) keys.push_back(*read(*c));
  return stableOrder(keys, ascending, std::less<Key>());
}

}  // namespace

std::vector<int> SortedOrder(const std::vector<const QString*>& cells, bool ascending, const LocaleFormats& f,
                             SortKind* kindUsed) {
  const SortKind kind = ChooseSortKind(cells, f);
  if (kindUsed) *kindUsed = kind;
  switch (kind) {
    case SortKind::Numeric:
      return orderBy<double>(cells, ascending, ReadNumber);
    case SortKind::DateTime:
      return orderBy<qint64>(cells, ascending, [&](const QString& c) { return ReadDateTime(c, f); });
    case SortKind::Time:
      return orderBy<qint64>(cells, ascending, [&](const QString& c) { return ReadTime(c, f); });
    case SortKind::Text:
      break;
  }
  // Case is folded before collating: not every collation back end can
  // ignore case by itself.
  const QCollator collator(QLocale::system());
  std::vector<QCollatorSortKey> keys;
  keys.reserve(cells.size());
  for (const QString* c : cells) keys.push_back(collator.sortKey(c->toCaseFolded()));
  return stableOrder(keys, ascending, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
}
