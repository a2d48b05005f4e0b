#include "EntryRows.h"

#include <QHash>
#include <algorithm>
#include <unordered_map>
#include <limits>
#include <numeric>
#include <thread>

#include "DateTimeText.h"
#include "RowOrder.h"
#include "ZipEngine.h"

namespace {

struct ViewHash {
  size_t operator()(QStringView v) const { return qHash(v); }
};

qsizetype lastSeparator(QStringView name) {
  return std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
}

// Ranks of the distinct values: texts[i] is the cell of values[i]; the result
// gives each value the place of its text in the column's order, equal texts
// sharing one rank, so that sorting rows by rank sorts them as their texts.
std::vector<int> ranksOfTexts(const std::vector<QStringView>& texts, const LocaleFormats& formats) {
  SortKind kind = SortKind::Text;
  const std::vector<int> order = SortedOrder(texts, true, formats, &kind);
  // Texts whose keys are equal share a rank, so that their rows keep their
  // places when sorted.
  const auto same = [&](QStringView a, QStringView b) {
    switch (kind) {
      case SortKind::Numeric: return ReadNumber(a) == ReadNumber(b);
      case SortKind::DateTime: return ReadDateTime(a, formats) == ReadDateTime(b, formats);
      case SortKind::Time: return ReadTime(a, formats) == ReadTime(b, formats);
      case SortKind::Text: break;
    }
    return a.compare(b, Qt::CaseInsensitive) == 0;
  };
  std::vector<int> rank(texts.size());
  int current = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || !same(texts[static_cast<size_t>(order[i])], texts[static_cast<size_t>(order[i - 1])])) ++current;
    rank[static_cast<size_t>(order[i])] = current;
  }
  return rank;
}

std::vector<int> ranksOfTexts(const std::vector<QString>& texts, const LocaleFormats& formats) {
  return ranksOfTexts(std::vector<QStringView>(texts.begin(), texts.end()), formats);
}

// Formats every value, on two threads when there are many.
template <typename Format>
std::vector<QString> formatAll(const std::vector<uint64_t>& values, Format format) {
  std::vector<QString> texts(values.size());
  const auto run = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) texts[i] = format(values[i]);
  };
  if (values.size() < 20000) {
    run(0, values.size());
  } else {
    std::thread first(run, size_t{0}, values.size() / 2);
    run(values.size() / 2, values.size());
    first.join();
  }
  return texts;
}

}  // namespace

EntryRows::EntryRows(const std::vector<ZipDirEntry>& entries, const QStringList& defs, int columnCount,
                     const CellFormats& formats)
    : columns_(static_cast<size_t>(std::max(columnCount, 0))), formats_(formats) {
  const std::vector<ColumnDef> shown = ShownColumns(defs);
  for (int column = 0; column < static_cast<int>(shown.size()) && column < columnCount; ++column)
    columns_[static_cast<size_t>(column)] = ColumnKindOf(shown[static_cast<size_t>(column)].caption);
  rows_.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipDirEntry& e = entries[i];
    // A folder entry: no file name after the last separator.
    if (e.Name.isEmpty() || e.Name.endsWith(QLatin1Char('/')) || e.Name.endsWith(QLatin1Char('\\'))) continue;
    bytes_ += e.UnpackedSize;
    rows_.push_back(Row{e.Name, e.PackedSize, e.UnpackedSize, e.DosDateTime, static_cast<int>(i)});
  }
}

std::optional<ColumnKind> EntryRows::kindOf(int col) const {
  if (col < 0 || col >= static_cast<int>(columns_.size())) return std::nullopt;
  return columns_[static_cast<size_t>(col)];
}

QStringView EntryRows::fileName(const Row& r) const { return QStringView(r.name).mid(lastSeparator(r.name) + 1); }

QStringView EntryRows::folder(const Row& r) const {
  const qsizetype sep = lastSeparator(r.name);
  return sep < 0 ? QStringView() : QStringView(r.name).left(sep);
}

std::optional<std::vector<qint64>> EntryRows::modifiedMoments() const {
  if (rows_.empty()) return std::nullopt;
  // A cell is the date format's text, a blank and the time format's text;
  // when the date text has no blank, it reads as the date text's day plus
  // the time text's time of day, so each distinct date and time is read once.
  constexpr qint64 kUnread = std::numeric_limits<qint64>::min();
  std::vector<qint64> dates(1 << 16, kUnread), times(1 << 16, kUnread);
  const LocaleFormats& f = formats_.locale;
  std::vector<qint64> moments(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    const uint32_t dos = rows_[i].dos;
    qint64& day = dates[dos >> 16];
    qint64& time = times[dos & 0xFFFF];
    if (day == kUnread || time == kUnread) {
      const auto parts = DecodeDosDateTime(dos);
      if (!parts) return std::nullopt;  // "Unknown" reads as no date
      if (day == kUnread) {
        const QString text = FormatDateTimePattern(formats_.dateFormat, parts->date, QTime(0, 0), f);
        const auto read = text.contains(QLatin1Char(' ')) ? std::nullopt : ReadDateTime(text, f);
        if (!read) return std::nullopt;
        day = *read;
      }
      if (time == kUnread) {
        const auto read = ReadTime(FormatDateTimePattern(formats_.timeFormat, QDate(2000, 1, 1), parts->time, f), f);
        if (!read) return std::nullopt;
        time = *read;
      }
    }
    moments[i] = day + time;
  }
  // The cells must be those two texts joined, and some cell must not read as
  // a number: when every cell does, the column sorts as numbers.
  bool someNotNumber = false;
  const size_t step = std::max<size_t>(rows_.size() / 64, 1);
  for (size_t i = 0; i < rows_.size(); i += step) {
    const Row& r = rows_[i];
    const auto parts = DecodeDosDateTime(r.dos);
    const QString joined = FormatDateTimePattern(formats_.dateFormat, parts->date, QTime(0, 0), f) + QLatin1Char(' ') +
                           FormatDateTimePattern(formats_.timeFormat, QDate(2000, 1, 1), parts->time, f);
    const QString text = ModifiedText(r.dos, formats_.dateFormat, formats_.timeFormat, f);
    if (joined != text) return std::nullopt;
    someNotNumber = someNotNumber || !ReadNumber(text);
  }
  if (!someNotNumber) return std::nullopt;
  return moments;
}

QString EntryRows::cell(size_t row, int col) const {
  const auto kind = kindOf(col);
  if (!kind || row >= rows_.size()) return QString();
  const Row& r = rows_[row];
  switch (*kind) {
    case ColumnKind::Filename: return fileName(r).toString();
    case ColumnKind::Path: return folder(r).toString();
    case ColumnKind::Size: return QString::number(r.unpacked);
    case ColumnKind::Packed: return QString::number(r.packed);
    case ColumnKind::Modified: return ModifiedText(r.dos, formats_.dateFormat, formats_.timeFormat, formats_.locale);
    case ColumnKind::Ratio: return RatioText(r.packed, r.unpacked);
  }
  return QString();
}

std::vector<int> EntryRows::sortedOrder(const std::vector<int>& current, int col, bool ascending) const {
  std::vector<int> order = current;
  const auto kind = kindOf(col);
  if (!kind) return order;  // every cell is empty
  switch (*kind) {
    case ColumnKind::Size:
    case ColumnKind::Packed: {
      // Decimal numbers compare as the sizes do.
      std::vector<uint64_t> keys(rows_.size());
      for (size_t i = 0; i < rows_.size(); ++i)
        keys[i] = *kind == ColumnKind::Size ? rows_[i].unpacked : rows_[i].packed;
      StableSortByKeys(order, keys, ascending);
      return order;
    }
    case ColumnKind::Filename:
    case ColumnKind::Path: {
      const auto text = [&](size_t row) {
        return *kind == ColumnKind::Filename ? fileName(rows_[row]) : folder(rows_[row]);
      };
      // Folders repeat: each distinct one is ranked once and the rows sort
      // on the ranks.
      if (*kind == ColumnKind::Path) {
        std::unordered_map<QStringView, int, ViewHash> ids;
        ids.reserve(1024);
        std::vector<QStringView> distinct;
        std::vector<int> keys(rows_.size());
        for (size_t i = 0; i < rows_.size() && distinct.size() <= rows_.size() / 4; ++i) {
          const auto [it, added] = ids.try_emplace(text(i), static_cast<int>(distinct.size()));
          if (added) distinct.push_back(text(i));
          keys[i] = it->second;
        }
        if (distinct.size() <= rows_.size() / 4) {
          const std::vector<int> rank = ranksOfTexts(distinct, formats_.locale);
          for (int& k : keys) k = rank[static_cast<size_t>(k)];
          StableSortByKeys(order, keys, ascending);
          return order;
        }
      }
      // The names are compared as texts in place, read in the directory's
      // order (their order in memory); ties keep their places in current.
      std::vector<QStringView> cells(rows_.size());
      for (size_t i = 0; i < rows_.size(); ++i) cells[i] = text(i);
      return SortRows(cells, std::move(order), ascending, formats_.locale);
    }
    case ColumnKind::Modified:
      if (const auto moments = modifiedMoments()) {
        StableSortByKeys(order, *moments, ascending);
        return order;
      }
      break;
    case ColumnKind::Ratio: break;
  }
  // Ratio and Modified cells have few distinct texts compared with the rows:
  // each distinct value is formatted once and ranked among the others as its
  // text sorts, and the rows sort on those ranks.
  const bool ratio = *kind == ColumnKind::Ratio;
  // Without seconds in the formats, the seconds of a date-time do not show.
  const bool seconds = formats_.dateFormat.contains(QLatin1Char('s'), Qt::CaseInsensitive) ||
                       formats_.timeFormat.contains(QLatin1Char('s'), Qt::CaseInsensitive);
  const auto valueOf = [&](const Row& r) -> uint64_t {
    if (ratio) return r.packed == 0 || r.unpacked == 0 ? 0 : uint64_t(r.packed) * 100 / r.unpacked;
    return seconds ? r.dos : (r.dos & ~uint32_t{0x1F});
  };
  std::vector<uint64_t> values(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) values[i] = valueOf(rows_[i]);
  std::vector<uint64_t> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  const std::vector<QString> texts = formatAll(distinct, [&](uint64_t v) {
    return ratio ? QString::number(v) + QLatin1Char('%')
                 : ModifiedText(static_cast<uint32_t>(v), formats_.dateFormat, formats_.timeFormat, formats_.locale);
  });
  const std::vector<int> rank = ranksOfTexts(texts, formats_.locale);
  std::vector<int> keys(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i)
    keys[i] =
        rank[static_cast<size_t>(std::lower_bound(distinct.begin(), distinct.end(), values[i]) - distinct.begin())];
  StableSortByKeys(order, keys, ascending);
  return order;
}
