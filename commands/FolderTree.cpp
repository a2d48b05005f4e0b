#include "FolderTree.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTimer>

#include "Prompts.h"
#include "Utils.h"

FolderTree::FolderTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  model_->setRootPath(QStringLiteral("/"));
  setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setRootIndex(model_->index(QStringLiteral("/")));
  // Folders arrive in the background: once they do, bring the selection into view.
  connect(model_, &QFileSystemModel::directoryLoaded, this, &FolderTree::scrollToSelection);
}

bool FolderTree::SelectFolder(const QString& path) {
  const QModelIndex index = model_->index(QDir::cleanPath(path));
  if (!index.isValid()) return false;
  setCurrentIndex(index);
  scrollToSelection();
  return true;
}

QString FolderTree::SelectedFolder() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? AddBackslash(model_->filePath(index)) : QString();
}

void FolderTree::RereadFolders() {
  const QString selected = SelectedFolder();
  model_->setRootPath(QString());
  model_->setRootPath(QStringLiteral("/"));
  if (!selected.isEmpty()) SelectFolder(selected);
}

void FolderTree::showEvent(QShowEvent* e) {
  QTreeView::showEvent(e);
  QTimer::singleShot(0, this, &FolderTree::scrollToSelection);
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
