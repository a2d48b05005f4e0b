/*
 * Shows every folder of the file system from the root in a single-column tree backed by a
 * QFileSystemModel, and gives the dialogs selection by path, the selected path and rereading. The
 * model loads folders in the background, which moves rows, so a zero-delay single-shot timer
 * re-centres the current folder after each load, layout change or row insertion while follow_ is
 * set. SelectFolder sets follow_, and any mouse press, key, wheel or scroll-bar action by the user
 * clears it.
 */
#include "FolderTree.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

#include "Prompts.h"
#include "Utils.h"

FolderTree::FolderTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  // Folders only, hidden and system ones included; "." and ".." are left out.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  model_->setRootPath(QStringLiteral("/"));
  setModel(model_);
  // Only column 0, the name, stays visible; the model's other columns are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setRootIndex(model_->index(QStringLiteral("/")));
  followTimer_.setSingleShot(true);
  connect(&followTimer_, &QTimer::timeout, this, &FolderTree::scrollToSelection);
  auto follow = [this] {
    // The timer merges a burst of model signals into one scroll after control returns to the event
    // loop.
    if (follow_) followTimer_.start(0);
  };
  connect(model_, &QFileSystemModel::directoryLoaded, this, follow);
  connect(model_, &QFileSystemModel::layoutChanged, this, follow);
  connect(model_, &QFileSystemModel::rowsInserted, this, follow);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { follow_ = false; });
}

bool FolderTree::SelectFolder(const QString& path) {
  const QModelIndex index = model_->index(QDir::cleanPath(path));
  if (!index.isValid()) return false;
  setCurrentIndex(index);
  // From here on the background loads keep the selection centred until the user acts.
  follow_ = true;
  scrollToSelection();
  return true;
}

QString FolderTree::SelectedFolder() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? AddBackslash(model_->filePath(index)) : QString();
}

void FolderTree::RereadFolders() {
  const QString selected = SelectedFolder();
  // Setting the root path to empty and back to "/" is what makes the model read the folders again;
  // the selection is saved before and restored after.
  model_->setRootPath(QString());
  model_->setRootPath(QStringLiteral("/"));
  if (!selected.isEmpty()) SelectFolder(selected);
}

void FolderTree::showEvent(QShowEvent* e) {
  QTreeView::showEvent(e);
  // Scrolls once the view is laid out, without turning following on.
  followTimer_.start(0);
}

void FolderTree::mousePressEvent(QMouseEvent* e) {
  follow_ = false;
  QTreeView::mousePressEvent(e);
}

void FolderTree::keyPressEvent(QKeyEvent* e) {
  follow_ = false;
  QTreeView::keyPressEvent(e);
}

void FolderTree::wheelEvent(QWheelEvent* e) {
  follow_ = false;
  QTreeView::wheelEvent(e);
}

void FolderTree::scrollToSelection() {
  if (currentIndex().isValid()) scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
}

QString AskNewFolder(const QString& base) {
  QString name;
  if (!tovrik::prompts().inputBox(QStringLiteral("Input Box"), QStringLiteral("Directory"), name)) return {};
  name = AddBackslash(name);
  // One level only: missing parents are not created.
  if (base.isEmpty() || name.isEmpty() || !QDir().mkdir(base + name))
    tovrik::prompts().message(tovrik::PromptKind::Error, QString(), QStringLiteral("Couldn't create directory!"),
                              tovrik::BtnOk);
  return base + name;
}
