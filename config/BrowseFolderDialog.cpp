/*
 * Lets the user pick a folder from a tree of the file system that lists only folders and drives,
 * starting at the home folder. The caller sets a starting folder with SetPath, runs exec and then
 * reads SelectedPath.
 */
#include "BrowseFolderDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include "Utils.h"

TF_Browse::TF_Browse(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("F_Browse"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  model_ = new QFileSystemModel(this);
  // Folders and drives only, without . and ..; files are not listed.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());

  dirt = new QTreeView(this);
  dirt->setObjectName(QStringLiteral("dirt"));
  dirt->setModel(model_);
  // Only the name column stays visible.
  for (int c = 1; c < model_->columnCount(); ++c) dirt->hideColumn(c);
  dirt->header()->hide();
  dirt->setSelectionMode(QAbstractItemView::SingleSelection);

  bu_Ok = new QPushButton(QStringLiteral("&OK"), this);
  bu_Ok->setObjectName(QStringLiteral("bu_Ok"));
  bu_Ok->setDefault(true);
  bu_Close = new QPushButton(QStringLiteral("&Cancel"), this);
  bu_Close->setObjectName(QStringLiteral("bu_Close"));
  connect(bu_Ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(bu_Close, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bu_Ok);
  buttons->addWidget(bu_Close);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(dirt, 1);
  layout->addLayout(buttons);

  // Fixed size, enlarged when the font needs more room, and centred on the screen the dialog is
  // on.
  setFixedSize(QSize(233, 299).expandedTo(minimumSizeHint()));
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  SetPath(QDir::homePath());
}

bool TF_Browse::SetPath(const QString& folder) {
  // Empty text, or anything that is not an existing folder, leaves the selection as it was.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
  const QModelIndex index = model_->index(QFileInfo(folder).absoluteFilePath());
  if (!index.isValid()) return false;
  dirt->setCurrentIndex(index);
  dirt->scrollTo(index, QAbstractItemView::PositionAtCenter);
  return true;
}

QString TF_Browse::SelectedPath() const {
  const QModelIndex index = dirt->currentIndex();
  if (!index.isValid()) return QString();
  // The model's path with a trailing separator added.
  return AddBackslash(model_->filePath(index));
}
