// Dragging members out of the file list onto a file manager or the desktop.
// When the drag starts, the selected members are extracted (with their
// folders, the status bar showing the progress) into a private temporary
// folder; the drag offers what landed there as text/uri-list, and by the X
// direct-save protocol to targets that ask for it (DirectSave.h). The folder is
// kept until the next drag or the end of the program, as the target copies
// after the drop.
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "DirectSave.h"
#include "QtPrompts.h"
#include "SortGrid.h"
#include "Utils.h"
#include "MainWindow.h"

namespace {
// Marks our own drags, so the window does not take them as files to add.
const QString kDragOutFormat = QStringLiteral("application/x-tovrik-drag-out");
}  // namespace

QString TMainform::DragOutFolder() const { return dragFolder_ ? dragFolder_->path() : QString(); }

QMimeData* TMainform::DragOutData() {
  if (OperationRunning() || TRAR::Busy()) return nullptr;
  const GridRect sel = StringGrid1->Selection();
  QStringList names;
  for (int row = sel.Top; row <= sel.Bottom; ++row) {
    const int i = entryIndexOfRow(row);
    if (i < 0) continue;
    if (RarMode) {
      if (i < rarEntryNames_.size()) names << rarEntryNames_[i];
    } else if (i < static_cast<int>(ZipEngine1->DirEntries().size())) {
      names << ZipEngine1->DirEntries()[static_cast<size_t>(i)].Name;
    }
  }
  if (names.isEmpty()) return nullptr;

  dragFolder_ = std::make_unique<QTemporaryDir>(UserCacheFolder() + QStringLiteral("drag-XXXXXX"));
  if (!dragFolder_->isValid()) {
    dragFolder_.reset();
    return nullptr;
  }
  const QString target = dragFolder_->path();
  BeginOperation(QStringLiteral("Extracting files"), true);
  if (RarMode) {
    rar->FilesToExtract().Clear();
    for (const QString& n : names) rar->FilesToExtract().Add(n);
    rar->TargetDir = target;
    rarExtractedCount_ = 0;
    rar->Extract();
  } else {
    ZipEngine1->FSpecArgs = names;
    ZipEngine1->ExtrBaseDir = target;
    ZipEngine1->Verbose = true;
    ZipEngine1->Trace = false;
    ZipEngine1->ExtrOptions = ExtrOpts{ExtrDirNames, ExtrOverWrite};
    try {
      ZipEngine1->Extract();
    } catch (...) {
    }
  }
  HideProgress();
  EndOperation();
  ShowListTotals();

  // What landed at the top of the folder: files, and folders holding the
  // members that were in folders.
  QList<QUrl> urls;
  const QDir dir(target);
  for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
    urls << QUrl::fromLocalFile(dir.filePath(entry));
  if (urls.isEmpty()) return nullptr;
  QStringList files;
  for (const QUrl& u : urls) files << u.toLocalFile();
  auto* data = new DirectSaveData(files);
  data->setUrls(urls);
  data->setData(kDragOutFormat, QByteArray());
  return data;
}

void TMainform::StartDragOut() {
  QMimeData* data = DragOutData();
  if (!data) return;
  auto* drag = new QDrag(StringGrid1);
  drag->setMimeData(data);
  // The dragged rows, as they look in the list, follow the pointer.
  const GridRect sel = StringGrid1->Selection();
  QRect rows;
  for (int row = sel.Top; row <= sel.Bottom; ++row) {
    const QRect r = StringGrid1->visualRect(StringGrid1->model()->index(row - 1, 0));
    if (r.isValid() && StringGrid1->viewport()->rect().intersects(r)) rows |= r;
  }
  if (!rows.isEmpty()) {
    rows.setLeft(0);
    rows.setRight(std::min(StringGrid1->viewport()->width(), 320) - 1);
    drag->setPixmap(StringGrid1->viewport()->grab(rows));
    drag->setHotSpot(StringGrid1->viewport()->mapFromGlobal(QCursor::pos()) - rows.topLeft());
  }
  const bool ran = tovrik::runDrag(*drag, [drag, data] {
    // Once the drag runs, its source window carries the name that a target
    // speaking the direct-save protocol asks about.
    const QString offered = static_cast<DirectSaveData*>(data)->offeredName();
    QTimer::singleShot(0, drag, [offered] { DirectSaveWindow::Put(offered); });
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    DirectSaveWindow::Clear();
  });
  // Answered by a test's runner, the drag never ran and is still ours.
  if (!ran) drag->deleteLater();
}
