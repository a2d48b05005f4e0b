/*
 * Turns directory entries and the column configuration into grid texts. Column entries are parsed
 * and filtered into the shown columns, each shown caption maps to a ColumnKind, and CellText
 * formats one member's value for that kind. BuildListing ties these together: it writes one
 * GridRows row per file member, tags it with the directory index, and sums the count and unpacked
 * bytes that TotalsText formats.
 */
#include "ListFormat.h"

#include <algorithm>

#include "DateTimeText.h"
#include "Utils.h"
#include "ZipEngine.h"

namespace {
// The reader turned "\\" into "/" in names from DOS and Windows hosts;
// elsewhere "\\" is a character of the name.
qsizetype lastSeparator(const QString& name) { return name.lastIndexOf(QLatin1Char('/')); }
}  // namespace

QString EntryFileName(const QString& name) { return name.mid(lastSeparator(name) + 1); }

QString EntryFolder(const QString& name) {
  const qsizetype sep = lastSeparator(name);
  return sep < 0 ? QString() : name.left(sep);
}

QString RatioText(uint64_t packed, uint64_t unpacked) {
  // The product is taken in 128 bits so packed * 100 cannot overflow; e.g. 250 packed of 1000
  // unpacked gives 25, and 1 of 3 gives 33.
  const uint64_t ratio = packed == 0 || unpacked == 0 ? 0 : uint64_t((unsigned __int128)packed * 100 / unpacked);
  return QString::number(ratio) + QLatin1Char('%');
}

QString TotalsNumberText(uint64_t value) {
  const QString digits = QString::number(value);
  // e.g. 1234567 gives "1234 567", and 42 gives " 42".
  if (digits.size() > 3) return digits.left(digits.size() - 3) + QLatin1Char(' ') + digits.right(3);
  return QLatin1Char(' ') + digits;
}

QString TotalsText(const QString& prefix, uint64_t count, uint64_t bytes) {
  // e.g. 500 bytes ends in ",  500 Bytes" with two blanks, while 1,234,567 bytes becomes 1234,
  // shown as "1 234 KB".
  const bool small = bytes < 1000;
  const uint64_t value = small ? bytes : bytes / 1000;
  return prefix + QString::number(count) + QStringLiteral(" files,") + QLatin1Char(' ') + TotalsNumberText(value) +
         QLatin1Char(' ') + (small ? QStringLiteral("Bytes") : QStringLiteral("KB"));
}

const QStringList& ColumnCaptions() {
  static const QStringList captions = {"Filename", "Size", "Packed", "Modified", "Ratio", "Path"};
  return captions;
}

std::optional<ColumnKind> ColumnKindOf(const QString& caption) {
  const qsizetype i = ColumnCaptions().indexOf(caption);
  if (i < 0) return std::nullopt;
  // The position in ColumnCaptions is the enum value, so the caption list and ColumnKind must keep
  // the same order.
  return static_cast<ColumnKind>(i);
}

QString ColumnCaption(ColumnKind kind) { return ColumnCaptions().at(static_cast<int>(kind)); }

std::optional<ColumnDef> ParseColumnDef(const QString& entry) {
  QString text = entry;
  // The "=" after the order number becomes ";" so that order, caption, flag and width are read as
  // fields 1 to 4 of one ';'-separated text.
  ReplaceText(QStringLiteral("="), text, QStringLiteral(";"), true);
  bool orderOk = false, widthOk = false;
  ColumnDef def;
  def.order = GetField(text, 1, ';').trimmed().toInt(&orderOk);
  def.caption = GetField(text, 2, ';');
  // Only the exact text "True" makes a column visible; anything else, "true" included, hides it.
  def.visible = GetField(text, 3, ';') == QLatin1String("True");
  def.width = GetField(text, 4, ';').trimmed().toInt(&widthOk);
  if (!orderOk || !widthOk) return std::nullopt;
  return def;
}

QString ColumnDefText(const ColumnDef& def) {
  return QString::number(def.order) + QLatin1Char('=') + def.caption + QLatin1Char(';') +
         (def.visible ? QStringLiteral("True") : QStringLiteral("False")) + QLatin1Char(';') +
         QString::number(def.width);
}

std::vector<ColumnDef> ShownColumns(const QStringList& defs) {
  std::vector<ColumnDef> shown;
  for (const QString& entry : defs) {
    // An entry whose order or width is no number is left out.
    const auto def = ParseColumnDef(entry);
    if (def && def->visible) shown.push_back(*def);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const ColumnDef& a, const ColumnDef& b) { return a.order < b.order; });
  return shown;
}

QStringList DefaultColumnDefs() {
  return {"1=Filename;True;80",  "2=Packed;True;84", "3=Size;True;84",
          "4=Modified;True;100", "5=Path;True;100",  "6=Ratio;False;30"};
}

bool SetColumnDefWidth(QStringList& defs, const QString& caption, int width) {
  for (QString& entry : defs) {
    auto def = ParseColumnDef(entry);
    // Entries that fail to parse are passed over, and only the first entry with that caption is
    // changed.
    if (!def || def->caption != caption) continue;
    def->width = width;
    // The entry is rewritten whole in the ColumnDefText form.
    entry = ColumnDefText(*def);
    return true;
  }
  return false;
}

QString CellText(ColumnKind kind, const ZipDirEntry& e, const CellFormats& f) {
  switch (kind) {
    case ColumnKind::Filename: return EntryFileName(e.Name);
    case ColumnKind::Size: return QString::number(e.UnpackedSize);
    case ColumnKind::Packed: return QString::number(e.PackedSize);
    case ColumnKind::Modified: return ModifiedText(e.DosDateTime, f.dateFormat, f.timeFormat, f.locale);
    case ColumnKind::Ratio: return RatioText(e.PackedSize, e.UnpackedSize);
    case ColumnKind::Path: return EntryFolder(e.Name);
  }
  return QString();
}

Listing BuildListing(const std::vector<ZipDirEntry>& entries, const QStringList& defs, int columnCount,
                     const CellFormats& formats) {
  struct Target {
    ColumnKind kind;
    int column;
  };
  std::vector<Target> targets;
  const std::vector<ColumnDef> shown = ShownColumns(defs);
  // Grid column i takes the i-th shown entry. A caption that is no known kind leaves its column
  // without cells, and shown entries beyond columnCount get no column.
  for (int column = 0; column < static_cast<int>(shown.size()) && column < columnCount; ++column)
    if (const auto kind = ColumnKindOf(shown[static_cast<size_t>(column)].caption)) targets.push_back({*kind, column});
  Listing listing{GridRows(columnCount)};
  // The text buffer is reserved at an estimate of 12 characters per cell.
  listing.rows.reserve(entries.size(), entries.size() * targets.size() * 12);
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipDirEntry& e = entries[i];
    // A folder entry: no file name after the last separator.
    if (e.Name.isEmpty() || e.Name.endsWith(QLatin1Char('/'))) continue;
    ++listing.count;
    listing.bytes += e.UnpackedSize;
    // The tag indexes entries with folder entries still counted, so it can differ from the row
    // index.
    const size_t row = listing.rows.appendRow(static_cast<int>(i));
    for (const Target& t : targets) listing.rows.setCell(row, t.column, CellText(t.kind, e, formats));
  }
  return listing;
}
