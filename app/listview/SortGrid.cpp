/*
 * Builds a table view over SortGridModel, with a header that turns section clicks into sort
 * requests and batches width changes. Grid-style accessors such as Cells, RowTag and Selection,
 * which uses 1-based rows, forward to the model or the selection model. Changes the grid makes
 * itself run inside quietly, which sets programmatic_ so the selectionChanged handler does not
 * emit Click; user selection changes still do. Sorting goes through SortByColumn, which sorts the
 * model, shows the header indicator and emits Sorted.
 */
#include "SortGrid.h"

#include <QMouseEvent>
#include <QScrollBar>

#include "SortGridModel.h"

namespace {
constexpr int kRowHeight = 16;

// Runs f with the grid's own selection changes not reported as clicks.
template <typename F>
void quietly(bool& flag, F f) {
  // The old value is restored instead of cleared, so nested calls stay quiet until the outermost
  // one ends.
  const bool old = flag;
  flag = true;
  f();
  flag = old;
}
}  // namespace

SortGridHeader::SortGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setSortIndicatorShown(false);
  setStretchLastSection(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setContextMenuPolicy(Qt::PreventContextMenu);
  // While the left button is held, resizes only set pending_, so dragging a divider emits
  // widthsChanged once on release instead of on every step.
  connect(this, &QHeaderView::sectionResized, this, [this] {
    if (dragging_) pending_ = true;
    else emit widthsChanged();
  });
  // A left click on a section sorts ascending; right clicks, handled in mousePressEvent, sort
  // descending.
  connect(this, &QHeaderView::sectionClicked, this, [this](int section) { emit sortRequested(section, true); });
}

void SortGridHeader::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    const int section = logicalIndexAt(e->position().toPoint());
    if (section >= 0) emit sortRequested(section, false);
    // The right press is accepted and not handed to the base header, so the base header never
    // processes it.
    e->accept();
    return;
  }
  if (e->button() == Qt::LeftButton) dragging_ = true;
  QHeaderView::mousePressEvent(e);
}

void SortGridHeader::mouseReleaseEvent(QMouseEvent* e) {
  // dragging_ is cleared only after the base handler has run, and any pending resize is then
  // reported as a single widthsChanged.
  QHeaderView::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (pending_) {
    pending_ = false;
    emit widthsChanged();
  }
}

TSortGrid::TSortGrid(QWidget* parent)
    : QTableView(parent), model_(new SortGridModel(this)), header_(new SortGridHeader(this)) {
  setHorizontalHeader(header_);
  setModel(model_);
  setFrameShape(QFrame::NoFrame);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(11);
  setFont(f);
  header_->setFont(f);
  header_->setFixedHeight(kRowHeight + 2);
  QPalette p = palette();
  p.setColor(QPalette::Text, Qt::black);
  setPalette(p);
  applyHeaderStyle();

  connect(header_, &SortGridHeader::sortRequested, this, &TSortGrid::SortByColumn);
  connect(header_, &SortGridHeader::widthsChanged, this, &TSortGrid::ColumnWidthsChanged);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!programmatic_) emit Click();
  });
}

int TSortGrid::RowCount() const { return model_->gridRowCount(); }

void TSortGrid::setRowCount(int count) {
  quietly(programmatic_, [&] { model_->setGridRowCount(count); });
}

int TSortGrid::ColCount() const { return model_->gridColCount(); }

void TSortGrid::setColCount(int count) {
  quietly(programmatic_, [&] { model_->setGridColCount(count); });
}

QString TSortGrid::Cells(int col, int row) const { return model_->cell(col, row); }

void TSortGrid::setCells(int col, int row, const QString& text) { model_->setCell(col, row, text); }

int TSortGrid::ColWidths(int col) const { return header_->sectionSize(col); }

void TSortGrid::setColWidths(int col, int width) {
  if (col >= 0 && col < ColCount()) header_->resizeSection(col, width);
}

int TSortGrid::RowTag(int row) const { return model_->rowTag(row); }

void TSortGrid::setRowTag(int row, int tag) { model_->setRowTag(row, tag); }

void TSortGrid::setRows(GridRows&& rows) {
  quietly(programmatic_, [&] {
    model_->setRows(std::move(rows));
    // New rows carry no sorted order, so the sort column and indicator are reset.
    sortedColumn_ = -1;
    header_->setSortIndicatorShown(false);
  });
}

void TSortGrid::setSource(std::shared_ptr<const GridSource> source) {
  quietly(programmatic_, [&] {
    model_->setSource(std::move(source));
    sortedColumn_ = -1;
    header_->setSortIndicatorShown(false);
  });
}

GridRect TSortGrid::Selection() const {
  GridRect r;
  r.Right = std::max(ColCount() - 1, 0);
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    // With no selected rows, the 1-based current row, or 1 when there is none, stands as a one-row
    // selection; Right is always the last column index.
    const int current = currentIndex().isValid() ? currentIndex().row() + 1 : 1;
    r.Top = r.Bottom = current;
    return r;
  }
  r.Top = r.Bottom = rows.first().row() + 1;
  for (const QModelIndex& i : rows) {
    r.Top = std::min(r.Top, i.row() + 1);
    r.Bottom = std::max(r.Bottom, i.row() + 1);
  }
  return r;
}

void TSortGrid::setSelection(const GridRect& r) {
  quietly(programmatic_, [&] {
    const int last = RowCount() - 1;
    // Rows are 1-based here: Top is clamped into 1 to RowCount()-1, and Bottom into Top up to that
    // same limit, so Bottom is never above Top.
    const int top = std::clamp(r.Top, 1, std::max(last, 1));
    const int bottom = std::clamp(r.Bottom, top, std::max(last, 1));
    // With fewer than two rows or no columns, the selection is simply cleared.
    if (last < 1 || ColCount() == 0) {
      selectionModel()->clearSelection();
      return;
    }
    const QItemSelection range(model_->index(top - 1, 0), model_->index(bottom - 1, ColCount() - 1));
    // NoUpdate moves the current index without touching the selection, which the next call
    // replaces with whole rows.
    selectionModel()->setCurrentIndex(model_->index(top - 1, 0), QItemSelectionModel::NoUpdate);
    selectionModel()->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  });
}

void TSortGrid::SortByColumn(int col, bool ascending) {
  if (col < 0 || col >= ColCount()) return;
  // The model sort runs quietly, so any selection change it causes is not reported as Click;
  // Sorted is emitted only after the indicator is set.
  quietly(programmatic_, [&] { model_->sortByColumn(col, ascending); });
  sortedColumn_ = col;
  header_->setSortIndicatorShown(true);
  header_->setSortIndicator(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  emit Sorted();
}

void TSortGrid::setHeaderColor(const QColor& c) {
  headerColor_ = c;
  applyHeaderStyle();
}

void TSortGrid::setCellColor(const QColor& c) {
  QPalette p = palette();
  p.setColor(QPalette::Base, c);
  p.setColor(QPalette::Window, c);
  setPalette(p);
}

void TSortGrid::setFixedLines(bool vertical, bool horizontal) {
  vertLines_ = vertical;
  horzLines_ = horizontal;
  applyHeaderStyle();
}

void TSortGrid::applyHeaderStyle() {
  // Raised header cells in the header colour; the lines between them follow
  // the two grid line settings.
  const QColor light = headerColor_.lighter(140), dark = headerColor_.darker(160);
  const QString none = QStringLiteral("none");
  const QString line = QStringLiteral("1px solid %1").arg(dark.name());
  header_->setStyleSheet(
      QStringLiteral("QHeaderView::section { background-color: %1; color: black; padding: 0 4px;"
                     " border-top: 1px solid %2; border-left: 1px solid %2;"
                     " border-right: %3; border-bottom: %4; }")
          .arg(headerColor_.name(), light.name(), vertLines_ ? line : none, horzLines_ ? line : none));
}

void TSortGrid::setScrollBarsShown(bool on) {
  // AsNeeded instead of AlwaysOn, so the bars appear only when the content overflows.
  const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
}

void TSortGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  QTableView::mouseDoubleClickEvent(e);
  // Only left-button double clicks emit DblClick, and only after the view's own handling.
  if (e->button() == Qt::LeftButton) emit DblClick();
}

void TSortGrid::setCellsEditable(bool on) {
  model_->editable = on;
  // Editing needs both the model flag and the view's triggers; when on, even a plain key press
  // starts editing.
  setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed
                     : QAbstractItemView::NoEditTriggers);
}

void TSortGrid::setRowDragging(std::function<void()> onStart) {
  OnStartDrag = std::move(onStart);
  // An empty function turns dragging off in the model and the view alike.
  model_->draggable = static_cast<bool>(OnStartDrag);
  setDragEnabled(static_cast<bool>(OnStartDrag));
  setDragDropMode(OnStartDrag ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

void TSortGrid::startDrag(Qt::DropActions) {
  // This overrides the view's own drag start: no drag object is built here, and the callback does
  // all of the work.
  if (OnStartDrag) OnStartDrag();
}
