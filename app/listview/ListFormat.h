#pragma once
// Texts of the file list: member names split into file and folder, size and
// ratio cells, the column configuration entries and the totals shown in the
// status panels.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "GridRows.h"
#include "LocaleFormats.h"

struct ZipDirEntry;

// The member's name without its folder part; empty for a name ending in a
// separator. Both "/" and "\" separate.
QString EntryFileName(const QString& name);
// Everything before the last separator; empty without one.
QString EntryFolder(const QString& name);

// Compressed size as a whole percentage of the uncompressed size, truncated,
// followed by "%"; "0%" when either size is 0.
QString RatioText(uint64_t packed, uint64_t unpacked);

// The totals number: a blank before the last three digits of a longer
// number, a leading blank for three digits or fewer.
QString TotalsNumberText(uint64_t value);
// "Total n files,  123 KB" and the like: prefix ("Total " or "Selected "),
// the count, " files,", " ", the number text and the unit; bytes below 1000
// are shown in "Bytes", otherwise in "KB" (integer division by 1000).
QString TotalsText(const QString& prefix, uint64_t count, uint64_t bytes);

// The six column kinds, keyed by their captions.
enum class ColumnKind { Filename, Size, Packed, Modified, Ratio, Path };
std::optional<ColumnKind> ColumnKindOf(const QString& caption);
QString ColumnCaption(ColumnKind kind);
const QStringList& ColumnCaptions();  // in the order of ColumnKind

// One entry of the column configuration, "order=caption;visible;width".
struct ColumnDef {
  int order = 0;
  QString caption;
  bool visible = false;  // the flag reads "True"
  int width = 0;
};
// Empty when the order or the width is not a number.
std::optional<ColumnDef> ParseColumnDef(const QString& entry);
QString ColumnDefText(const ColumnDef& def);
// The shown entries of the column configuration in the order of their order
// numbers (ties keep the list order); entry i goes to grid column i, so every
// shown column has a place whatever numbers the settings file holds.
std::vector<ColumnDef> ShownColumns(const QStringList& defs);
// The default layout: Filename, Packed, Size, Modified, Path shown, Ratio hidden.
QStringList DefaultColumnDefs();
// Replaces the width of the entry with that caption; false when none has it.
bool SetColumnDefWidth(QStringList& defs, const QString& caption, int width);

// What the cells of one member need besides the entry.
struct CellFormats {
  QString dateFormat = QStringLiteral("yyyy/mm/dd");
  QString timeFormat = QStringLiteral("hh:mm");
  LocaleFormats locale;
};
QString CellText(ColumnKind kind, const ZipDirEntry& entry, const CellFormats& formats);

// The listing of a directory: one row per file member in directory order,
// folder entries left out; each row's tag is the member's directory index.
struct Listing {
  GridRows rows;
  uint64_t count = 0;
  uint64_t bytes = 0;
};
// The shown columns of defs, placed as ShownColumns places them, decide which
// cell goes to which grid column; columnCount is the grid's column count,
// cells beyond it are dropped.
Listing BuildListing(const std::vector<ZipDirEntry>& entries, const QStringList& defs, int columnCount,
                     const CellFormats& formats);
