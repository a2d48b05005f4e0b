#include "RowOrder.h"

#include <QCollator>
#include <QDate>
#include <QLocale>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include "GridSource.h"

std::optional<double> ReadNumber(QStringView cell) {
  // Plain digits, the common case, are read directly.
  if (!cell.isEmpty() && cell.size() < 16) {
    double v = 0;
    bool digits = true;
    for (QChar c : cell) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      v = v * 10 + (c.unicode() - '0');
    }
    if (digits) return v;
  }
  // Anything else must consist of number characters before it is parsed.
  for (QChar c : cell)
    if (!(c.isDigit() || c == ' ' || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
  bool ok = false;
  const double v = cell.toDouble(&ok);  // C locale, surrounding blanks allowed
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// A left-to-right reader over one cell; no allocations.
struct Scanner {
  QStringView text;
  qsizetype pos = 0;

  void skipBlanks() {
    while (pos < text.size() && text[pos] == QLatin1Char(' ')) ++pos;
  }
  bool atEnd() const { return pos >= text.size(); }
  // One to four decimal digits; digits gives how many were read.
  std::optional<int> number(int* digits = nullptr) {
    int value = 0, n = 0;
    while (pos < text.size() && n < 5 && text[pos] >= QLatin1Char('0') && text[pos] <= QLatin1Char('9')) {
      value = value * 10 + (text[pos].unicode() - '0');
      ++pos;
      ++n;
    }
    if (n == 0 || n > 4) return std::nullopt;
    if (digits) *digits = n;
    return value;
  }
  bool take(QChar c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
};

// Hours, minutes, optional seconds and an optional AM/PM marker, then the end.
std::optional<qint64> scanTime(Scanner& s, const LocaleFormats& f) {
  const auto h = s.number();
  if (!h || !s.take(f.timeSeparator)) return std::nullopt;
  const auto m = s.number();
  if (!m) return std::nullopt;
  std::optional<int> sec = 0;
  if (s.take(f.timeSeparator)) sec = s.number();
  if (!sec) return std::nullopt;
  s.skipBlanks();
  int hour = *h;
  const QStringView rest = s.text.mid(s.pos).trimmed();
  if (!rest.isEmpty()) {
    const bool am = !f.amText.isEmpty() && rest.compare(f.amText, Qt::CaseInsensitive) == 0;
    const bool pm = !f.pmText.isEmpty() && rest.compare(f.pmText, Qt::CaseInsensitive) == 0;
    if (!am && !pm) return std::nullopt;
    if (hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + (pm ? 12 : 0);
  }
  if (!QTime::isValid(hour, *m, *sec)) return std::nullopt;
  return (qint64(hour) * 3600 + *m * 60 + *sec) * 1000;
}

}  // namespace

std::optional<qint64> ReadTime(QStringView cell, const LocaleFormats& f) {
  Scanner s{cell};
  s.skipBlanks();
  return scanTime(s, f);
}

std::optional<qint64> ReadDateTime(QStringView cell, const LocaleFormats& f) {
  Scanner s{cell};
  s.skipBlanks();
  int digits[3] = {0, 0, 0};
  std::optional<int> n[3];
  n[0] = s.number(&digits[0]);
  if (!n[0] || !s.take(f.dateSeparator)) return std::nullopt;
  n[1] = s.number(&digits[1]);
  if (!n[1] || !s.take(f.dateSeparator)) return std::nullopt;
  n[2] = s.number(&digits[2]);
  if (!n[2]) return std::nullopt;
  int y = 0, m = 0, d = 0, yearDigits = 0;
  switch (f.dateOrder) {
    case LocaleFormats::DateOrder::YMD:
      y = *n[0];
      m = *n[1];
      d = *n[2];
      yearDigits = digits[0];
      break;
    case LocaleFormats::DateOrder::MDY:
      m = *n[0];
      d = *n[1];
      y = *n[2];
      yearDigits = digits[2];
      break;
    case LocaleFormats::DateOrder::DMY:
      d = *n[0];
      m = *n[1];
      y = *n[2];
      yearDigits = digits[2];
      break;
  }
  if (yearDigits <= 2) y += y < 50 ? 2000 : 1900;
  if (!QDate::isValid(y, m, d)) return std::nullopt;
  qint64 ms = 0;
  if (!s.atEnd()) {
    if (s.text[s.pos] != QLatin1Char(' ')) return std::nullopt;
    s.skipBlanks();
    if (!s.atEnd()) {
      const auto t = scanTime(s, f);
      if (!t) return std::nullopt;
      ms = *t;
    }
  }
  return QDate(y, m, d).toJulianDay() * kDayMs + ms;
}

namespace {

// Reads every cell; false as soon as one does not read.
template <typename Key, typename Read>
bool readAll(const std::vector<QStringView>& cells, Read read, std::vector<Key>* keys) {
  if (keys) keys->reserve(cells.size());
  for (QStringView c : cells) {
    const auto k = read(c);
    if (!k) return false;
    if (keys) keys->push_back(*k);
  }
  return true;
}

}  // namespace

SortKind ChooseSortKind(const std::vector<QStringView>& cells, const LocaleFormats& f) {
  if (readAll<double>(cells, ReadNumber, nullptr)) return SortKind::Numeric;
  if (readAll<qint64>(
          cells, [&](QStringView c) { return ReadDateTime(c, f); }, nullptr))
    return SortKind::DateTime;
  if (readAll<qint64>(
          cells, [&](QStringView c) { return ReadTime(c, f); }, nullptr))
    return SortKind::Time;
  return SortKind::Text;
}

namespace {

template <typename Key, typename Less>
std::vector<int> stableOrder(const std::vector<Key>& keys, bool ascending, Less less, std::vector<int> order) {
  if (ascending) ParallelStableSort(order, [&](int a, int b) { return less(keys[a], keys[b]); });
  else ParallelStableSort(order, [&](int a, int b) { return less(keys[b], keys[a]); });
  return order;
}

// Code-unit order of texts. Each text carries its first eight code units
// past the prefix that all of them share, packed into two words, so that
// most comparisons look at neither the texts nor each other's memory.
std::vector<int> codeUnitOrder(const std::vector<QStringView>& texts, bool ascending, const std::vector<int>& current) {
  qsizetype common = texts.empty() ? 0 : texts.front().size();
  for (QStringView t : texts) {
    common = std::min(common, t.size());
    while (common > 0 && t.left(common) != texts.front().left(common)) --common;
    if (common == 0) break;
  }
  struct Item {
    uint64_t high = 0, low = 0;
    int index = 0;
  };
  std::vector<Item> items(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const QStringView rest = texts[i].mid(common);
    uint64_t words[2] = {0, 0};
    for (qsizetype k = 0; k < 8 && k < rest.size(); ++k)
      words[k / 4] |= uint64_t(rest[k].unicode()) << (16 * (3 - k % 4));
    items[i] = Item{words[0], words[1], static_cast<int>(i)};
  }
  // Made in the texts' own order, which is their order in memory; sorted in
  // the present order of the rows.
  {
    std::vector<Item> present;
    present.reserve(current.size());
    for (int row : current) present.push_back(items[static_cast<size_t>(row)]);
    items = std::move(present);
  }
  const auto less = [&](const Item& a, const Item& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return texts[static_cast<size_t>(a.index)].compare(texts[static_cast<size_t>(b.index)]) < 0;
  };
  if (ascending) ParallelStableSort(items, less);
  else ParallelStableSort(items, [&](const Item& a, const Item& b) { return less(b, a); });
  std::vector<int> order(items.size());
  for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].index;
  return order;
}

}  // namespace

std::vector<int> SortedOrder(const std::vector<QStringView>& cells, bool ascending, const LocaleFormats& f,
                             SortKind* kindUsed) {
  std::vector<int> order(cells.size());
  std::iota(order.begin(), order.end(), 0);
  return SortRows(cells, std::move(order), ascending, f, kindUsed);
}

std::vector<int> SortRows(const std::vector<QStringView>& cells, std::vector<int> current, bool ascending,
                          const LocaleFormats& f, SortKind* kindUsed) {
  // The keys of the first kind that every cell reads as.
  {
    std::vector<double> numbers;
    if (readAll(cells, ReadNumber, &numbers)) {
      if (kindUsed) *kindUsed = SortKind::Numeric;
      return stableOrder(numbers, ascending, std::less<double>(), std::move(current));
    }
    std::vector<qint64> moments;
    if (readAll(
            cells, [&](QStringView c) { return ReadDateTime(c, f); }, &moments)) {
      if (kindUsed) *kindUsed = SortKind::DateTime;
      return stableOrder(moments, ascending, std::less<qint64>(), std::move(current));
    }
    moments.clear();
    if (readAll(
            cells, [&](QStringView c) { return ReadTime(c, f); }, &moments)) {
      if (kindUsed) *kindUsed = SortKind::Time;
      return stableOrder(moments, ascending, std::less<qint64>(), std::move(current));
    }
  }
  if (kindUsed) *kindUsed = SortKind::Text;
  // Case is folded before collating: not every collation back end can
  // ignore case by itself. The folded texts go into one buffer, which keeps
  // the many comparisons of a large column close together in memory.
  QString buffer;
  std::vector<std::pair<qsizetype, qsizetype>> spans;  // offset, length
  spans.reserve(cells.size());
  qsizetype total = 0;
  for (QStringView c : cells) total += c.size();
  buffer.reserve(total);
  for (QStringView c : cells) {
    spans.emplace_back(buffer.size(), c.size());
    buffer.append(c);
  }
  buffer = std::move(buffer).toCaseFolded();
  std::vector<QStringView> folded;
  folded.reserve(spans.size());
  for (const auto& [offset, length] : spans) folded.push_back(QStringView(buffer).mid(offset, length));

  const QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C)  // the C locale collates by code
    return codeUnitOrder(folded, ascending, current);
  // The sort keys of the two halves are made on two threads, each with its
  // own collator.
  const auto keysOf = [&](size_t from, size_t to) {
    const QCollator collator(locale);
    std::vector<QCollatorSortKey> part;
    part.reserve(to - from);
    for (size_t i = from; i < to; ++i) part.push_back(collator.sortKey(folded[i].toString()));
    return part;
  };
  const size_t half = folded.size() < 20000 ? folded.size() : folded.size() / 2;
  std::vector<QCollatorSortKey> second;
  std::thread other([&] { second = keysOf(half, folded.size()); });
  std::vector<QCollatorSortKey> keys = keysOf(0, half);
  other.join();
  keys.reserve(folded.size());
  for (QCollatorSortKey& k : second) keys.push_back(std::move(k));
  return stableOrder(
      keys, ascending, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; },
      std::move(current));
}
