#pragma once
// How the sortable grid orders its rows by one column: the kind of
// comparison is chosen from the column's cells, and the order is stable.
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

#include "LocaleFormats.h"

enum class SortKind { Numeric, DateTime, Time, Text };

// Readers of one cell; empty when the cell is no such value.
std::optional<double> ReadNumber(QStringView cell);
// A date in the short date order and separator, optionally followed by a
// blank and a time; the result counts milliseconds.
std::optional<qint64> ReadDateTime(QStringView cell, const LocaleFormats& formats);
// Hours and minutes, optionally seconds, with the time separator, and an
// optional AM/PM marker; milliseconds since midnight.
std::optional<qint64> ReadTime(QStringView cell, const LocaleFormats& formats);

// Numeric when every cell reads as a number, else date-time when every cell
// reads as one, else time, else text.
SortKind ChooseSortKind(const std::vector<QStringView>& cells, const LocaleFormats& formats);

// The new order of the cells' rows: result[i] is the old position of the row
// that goes to position i. Text compares case-insensitively by the system's
// collation. Rows whose keys are equal keep their order, also descending.
std::vector<int> SortedOrder(const std::vector<QStringView>& cells, bool ascending, const LocaleFormats& formats,
                             SortKind* kindUsed = nullptr);

// The same for cells given in their rows' own order: cells[r] is the cell of
// row r, current lists the rows as they stand now, and the result is current
// reordered, rows with equal keys keeping their places in it.
std::vector<int> SortRows(const std::vector<QStringView>& cells, std::vector<int> current, bool ascending,
                          const LocaleFormats& formats, SortKind* kindUsed = nullptr);
