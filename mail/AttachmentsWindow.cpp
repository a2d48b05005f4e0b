/*
 * Lets the user build the list of files to attach by browsing. On the left, a box of mounted
 * volume roots, a folder tree and a file list feed chosen files into the attachment list on the
 * right. Two QFileSystemModel instances share the browsing: one shows only folders and one only
 * files, and picking a folder in the tree re-roots the file list there. Each attached item shows
 * the file name and the shell icon, but carries its full path in Qt::UserRole, which Paths()
 * returns to the caller after the dialog is accepted.
 */
#include "AttachmentsWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include "Utils.h"

TF_Attach::TF_Attach(QWidget* parent, const QStringList& attachments) : QDialog(parent) {
  setObjectName("F_Attach");
  setWindowTitle(QStringLiteral("Attachments"));

  DriveComboBox1 = new QComboBox(this);
  DriveComboBox1->setObjectName("DriveComboBox1");
  // Only volumes that can be read now are offered. Each root goes through AddBackslash so that
  // SelectFolder can compare it as a prefix of a folder.
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
    if (v.isValid() && v.isReady()) DriveComboBox1->addItem(AddBackslash(v.rootPath()));
  // "/" is put first when no volume reported it, so any absolute folder has at least one matching
  // entry in the box.
  if (DriveComboBox1->findText(QStringLiteral("/")) < 0) DriveComboBox1->insertItem(0, QStringLiteral("/"));

  dirs_ = new QFileSystemModel(this);
  // The tree model lists folders only. Its root "/" lets index() find any absolute folder given to
  // SelectFolder.
  dirs_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
  dirs_->setRootPath(QStringLiteral("/"));
  DirectoryListBox1 = new QTreeView(this);
  DirectoryListBox1->setObjectName("DirectoryListBox1");
  DirectoryListBox1->setModel(dirs_);
  // Only the name column stays; the size, type and date columns of the model are hidden.
  for (int c = 1; c < dirs_->columnCount(); ++c) DirectoryListBox1->hideColumn(c);
  DirectoryListBox1->header()->hide();

  files_ = new QFileSystemModel(this);
  // The file model gets no root path here; SelectFolder or a click in the tree sets one, and until
  // then the list is empty.
  files_->setFilter(QDir::Files | QDir::NoDotAndDotDot);
  FileListBox1 = new QListView(this);
  FileListBox1->setObjectName("FileListBox1");
  FileListBox1->setModel(files_);
  // Extended selection lets "Add to list" take several files in one step.
  FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);

  lb_Attached = new QListWidget(this);
  lb_Attached->setObjectName("lb_Attached");
  lb_Attached->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lb_Attached->setIconSize(QSize(16, 16));
  lb_Attached->setStyleSheet(
      QStringLiteral("QListWidget::item { height: 18px; } "
                     "QListWidget::item:selected { background: palette(highlight); }"));

  bu_AddToList = new QPushButton(QStringLiteral("&Add to list"), this);
  bu_AddToList->setObjectName("bu_AddToList");
  bu_Remove = new QPushButton(QStringLiteral("&Remove from list"), this);
  bu_Remove->setObjectName("bu_Remove");
  bu_Ok = new QPushButton(QStringLiteral("OK"), this);
  bu_Ok->setObjectName("bu_Ok");
  bu_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  bu_Cancel->setObjectName("bu_Cancel");
  for (QPushButton* b : {bu_AddToList, bu_Remove, bu_Ok, bu_Cancel}) b->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(DriveComboBox1);
  left->addWidget(DirectoryListBox1, 1);
  left->addWidget(FileListBox1, 1);
  left->addWidget(bu_AddToList);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Attached files"), this));
  right->addWidget(lb_Attached, 1);
  right->addWidget(bu_Remove);
  auto* sides = new QHBoxLayout;
  sides->addLayout(left, 1);
  sides->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bu_Ok);
  buttons->addWidget(bu_Cancel);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(sides, 1);
  outer->addLayout(buttons);
  resize(620, 420);

  // textActivated fires only on a user's choice, so the setCurrentText call in SelectFolder does
  // not come back here.
  connect(DriveComboBox1, &QComboBox::textActivated, this, [this](const QString& root) { SelectFolder(root); });
  connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            // setRootPath returns the index of that folder in files_, which becomes the list's
            // root, so the file list follows the tree's current folder.
            if (index.isValid()) FileListBox1->setRootIndex(files_->setRootPath(dirs_->filePath(index)));
          });
  // The model reads folders in the background: bring the chosen one into
  // view once its parents are there.
  connect(dirs_, &QFileSystemModel::directoryLoaded, this, [this] {
    DirectoryListBox1->scrollTo(DirectoryListBox1->currentIndex(), QAbstractItemView::PositionAtCenter);
  });
  connect(bu_AddToList, &QPushButton::clicked, this, &TF_Attach::bu_AddToListClick);
  connect(bu_Remove, &QPushButton::clicked, this, &TF_Attach::bu_RemoveClick);
  connect(bu_Ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(bu_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  // AddPath skips repeats, so an incoming list with duplicates shows each path once.
  for (const QString& p : attachments) AddPath(p);
  SelectFolder(QDir::homePath());
}

void TF_Attach::SelectFolder(const QString& folder) {
  // index() gives an invalid index for a folder the model does not know; the tree then has no
  // current item, but the file list is still re-rooted below.
  const QModelIndex index = dirs_->index(folder);
  DirectoryListBox1->setCurrentIndex(index);
  DirectoryListBox1->scrollTo(index);
  FileListBox1->setRootIndex(files_->setRootPath(folder));
  QString best;
  // The longest volume root that prefixes the folder wins. Example: with roots "/" and
  // "/mnt/usb/", the folder "/mnt/usb/docs" selects "/mnt/usb/". With no match, best stays empty.
  for (int i = 0; i < DriveComboBox1->count(); ++i) {
    const QString root = DriveComboBox1->itemText(i);
    if (AddBackslash(folder).startsWith(root) && root.size() > best.size()) best = root;
  }
  DriveComboBox1->setCurrentText(best);
}

// The file model's root is the folder last chosen through SelectFolder or the tree, and
// bu_AddToListClick builds full paths from it.
QString TF_Attach::CurrentFolder() const { return files_->rootPath(); }

bool TF_Attach::AddPath(const QString& path) {
  // The comparison is of exact path strings, so the same file reached by differently written paths
  // can be listed twice.
  if (Paths().contains(path)) return false;
  // One icon provider is built on first use and shared by every dialog.
  static QFileIconProvider icons;
  auto* item = new QListWidgetItem(icons.icon(QFileInfo(path)), QFileInfo(path).fileName(), lb_Attached);
  item->setData(Qt::UserRole, path);
  item->setToolTip(path);
  return true;
}

void TF_Attach::bu_AddToListClick() {
  // A one-column list gives one selected index per chosen file.
  const QModelIndexList chosen = FileListBox1->selectionModel()->selectedIndexes();
  // Files already attached are skipped silently, and the selection is cleared so that the next add
  // starts fresh.
  for (const QModelIndex& i : chosen) AddPath(AddBackslash(CurrentFolder()) + files_->fileName(i));
  FileListBox1->clearSelection();
}

// Deleting a QListWidgetItem takes it out of its list, so the selected entries disappear at once.
void TF_Attach::bu_RemoveClick() { qDeleteAll(lb_Attached->selectedItems()); }

QStringList TF_Attach::Paths() const {
  QStringList paths;
  // Paths come back in list order, which is the order of adding, less anything removed.
  for (int i = 0; i < lb_Attached->count(); ++i) paths << lb_Attached->item(i)->data(Qt::UserRole).toString();
  return paths;
}
