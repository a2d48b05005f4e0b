/*
 * A dialog for choosing files and folders to add to an archive. The user browses folders in the
 * tree, which re-roots the file list. Selected files move into SelectedList through the add
 * buttons or by dragging from the file list, while the checkboxes and encryption combo hold the
 * options. SelectedListBox takes drags only from the file list and hands the drop back through
 * OnDropFromFileList; files dropped from other applications go to DeliverDroppedFiles. The shared
 * flag ExtractValues().DialogCancelled is set to true by the add buttons and Close and cleared
 * only by OK. The sorted_ flag, once set by Sort, makes every later addition insert in order.
 */
#include "AddDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <map>

#include "DropFiles.h"
#include "Prompts.h"
#include "Utils.h"
#include "ExtractDialog.h"

// Drops are enabled here, but the handlers below take them only from AcceptedSource.
SelectedListBox::SelectedListBox(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  setDragEnabled(true);
  setDropIndicatorShown(true);
}

void SelectedListBox::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags from the file list; drops from outside go to the window.
  if (AcceptedSource && e->source() == AcceptedSource) e->acceptProposedAction();
  else e->ignore();
}

void SelectedListBox::dragMoveEvent(QDragMoveEvent* e) {
  // Each move is accepted or ignored anew, so this repeats the test made on entering.
  if (AcceptedSource && e->source() == AcceptedSource) e->acceptProposedAction();
  else e->ignore();
}

void SelectedListBox::dropEvent(QDropEvent* e) {
  // Drops from anywhere but the file list are refused. The list never inserts dragged data itself:
  // OnDropFromFileList adds the file list's current selection.
  if (!AcceptedSource || e->source() != AcceptedSource) return e->ignore();
  e->acceptProposedAction();
  if (OnDropFromFileList) OnDropFromFileList();
}

namespace {
// Both helpers create buttons owned by parent, which deletes them with itself. Bar buttons are
// flat push buttons, and the others are auto-raised tool buttons.
QPushButton* barButton(const char* name, const QString& caption, const QString& hint, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setFlat(true);
  return b;
}
QToolButton* flatButton(const char* name, const QString& caption, const QString& hint, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  return b;
}
}  // namespace

TAddForm::TAddForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AddForm");
  setWindowTitle(QStringLiteral(" "));
  resize(444, 498);
  setAcceptDrops(true);

  auto* Panel8 = new QFrame(this);
  Panel8->setObjectName("Panel8");
  auto* Panel1 = new QFrame(Panel8);
  Panel1->setObjectName("Panel1");
  Panel1->setAutoFillBackground(true);
  // A dark background with white text, shared by the title strip and the button bar (Panel5).
  QPalette shadow = Panel1->palette();
  shadow.setColor(QPalette::Window, palette().color(QPalette::Dark));
  shadow.setColor(QPalette::WindowText, Qt::white);
  shadow.setColor(QPalette::ButtonText, Qt::white);
  Panel1->setPalette(shadow);
  Label2 = new QLabel(QStringLiteral("Add file(s) to archive"), Panel1);
  Label2->setObjectName("Label2");
  QFont bold = Label2->font();
  bold.setBold(true);
  Label2->setFont(bold);
  bu_SelectAll = flatButton("bu_SelectAll", QStringLiteral("Select all files"), QString(), Panel1);
  bu_NewDir = flatButton("bu_NewDir", QString(), QStringLiteral("Create new directory"), Panel1);
  bu_NewDir->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  auto* title = new QHBoxLayout(Panel1);
  title->setContentsMargins(6, 3, 6, 3);
  title->addWidget(Label2, 1);
  title->addWidget(bu_SelectAll);
  title->addWidget(bu_NewDir);
  auto* p8 = new QVBoxLayout(Panel8);
  p8->setContentsMargins(0, 0, 0, 0);
  p8->addWidget(Panel1);

  DirectoryListBox1 = new FolderTree(this);
  DirectoryListBox1->setObjectName("DirectoryListBox1");
  DirectoryListBox1->setMinimumSize(274, 200);

  files_ = new QFileSystemModel(this);
  // Folders are filtered out here because they are chosen in the tree. Hidden and system files are
  // still listed.
  files_->setFilter(QDir::Files | QDir::Hidden | QDir::System);
  FileListBox1 = new QListView(this);
  FileListBox1->setObjectName("FileListBox1");
  FileListBox1->setModel(files_);
  FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FileListBox1->setDragEnabled(true);
  FileListBox1->setDragDropMode(QAbstractItemView::DragOnly);
  FileListBox1->setMinimumSize(174, 200);
  auto* browse = new QHBoxLayout;
  // The stretch factors match the two minimum widths, 274 and 174, so extra width is shared in
  // that ratio.
  browse->addWidget(DirectoryListBox1, 274);
  browse->addWidget(FileListBox1, 174);

  auto* Panel4 = new QFrame(this);
  Panel4->setObjectName("Panel4");
  auto* Panel5 = new QFrame(Panel4);
  Panel5->setObjectName("Panel5");
  Panel5->setAutoFillBackground(true);
  Panel5->setPalette(shadow);
  SortBut = barButton("SortBut", QStringLiteral("Sort selected files"), QStringLiteral("Sort files"), Panel5);
  bu_addDir = barButton("bu_addDir", QStringLiteral("Add directory"), QStringLiteral("Add selected directory"), Panel5);
  bu_AddFiles = barButton("bu_AddFiles", QStringLiteral("Add file(s)"), QStringLiteral("Add selected file(s)"), Panel5);
  bu_Delete = barButton("bu_Delete", QStringLiteral("Remove file(s)"), QStringLiteral("Remove selected file(s)"),
                        Panel5);
  auto* bar = new QHBoxLayout(Panel5);
  bar->setContentsMargins(4, 2, 4, 2);
  for (QPushButton* b : {SortBut, bu_addDir, bu_AddFiles, bu_Delete}) bar->addWidget(b);
  auto* p4 = new QVBoxLayout(Panel4);
  p4->setContentsMargins(0, 0, 0, 0);
  p4->addWidget(Panel5);

  SelectedList = new SelectedListBox(this);
  SelectedList->setObjectName("SelectedList");
  SelectedList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  SelectedList->setFocusPolicy(Qt::ClickFocus);
  SelectedList->setMinimumHeight(172);
  // Only drags that start in FileListBox1 are accepted by the selection list.
  SelectedList->AcceptedSource = FileListBox1;
  SelectedList->OnDropFromFileList = [this] { SelectedListDragDrop(); };

  auto* Panel9 = new QFrame(this);
  Panel9->setObjectName("Panel9");
  Ch_Update = new QCheckBox(QStringLiteral("Only update file(s)"), Panel9);
  Ch_Update->setObjectName("Ch_Update");
  CB_Move = new QCheckBox(QStringLiteral("Delete file(s) after"), Panel9);
  CB_Move->setObjectName("CB_Move");
  CB_Move->setToolTip(QStringLiteral("After adding to archive, delete original file"));
  CheckBox1 = new QCheckBox(QStringLiteral("Force Multiple disk Volumes. "), Panel9);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setToolTip(QStringLiteral("Force Multiple disc spanning. "));
  CB_Encryption = new QComboBox(Panel9);
  CB_Encryption->setObjectName("CB_Encryption");
  // ChosenEncryption casts the current index straight to Encryption, so these three items must
  // stay in the enum's order.
  CB_Encryption->addItem(QStringLiteral("No encryption"));
  CB_Encryption->addItem(QStringLiteral("Password (PKWARE, compatible)"));
  CB_Encryption->addItem(QStringLiteral("Password (AES-256)"));
  CB_Encryption->setToolTip(
      QStringLiteral("PKWARE encryption opens in older tools; AES-256 is strong and needs a newer tool"));
  auto* checks = new QHBoxLayout(Panel9);
  checks->setContentsMargins(0, 0, 0, 0);
  checks->addWidget(Ch_Update);
  checks->addWidget(CB_Move);
  checks->addWidget(CheckBox1);
  checks->addWidget(CB_Encryption);

  BitBtn1 = flatButton("BitBtn1", QStringLiteral("&OK"), QStringLiteral("Start install"), this);
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  BitBtn2 = flatButton("BitBtn2", QStringLiteral("&Close"), QStringLiteral("Cancel operation"), this);
  BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  for (QToolButton* b : {BitBtn1, BitBtn2}) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Panel8);
  layout->addLayout(browse, 200);
  layout->addWidget(Panel4);
  layout->addWidget(SelectedList, 172);
  layout->addWidget(Panel9);
  layout->addLayout(buttons);

  connect(BitBtn1, &QToolButton::clicked, this, &TAddForm::BitBtn1Click);
  connect(BitBtn2, &QToolButton::clicked, this, &TAddForm::BitBtn2Click);
  connect(bu_SelectAll, &QToolButton::clicked, this, &TAddForm::BU_SelectallClick);
  connect(bu_NewDir, &QToolButton::clicked, this, &TAddForm::bu_NewDirClick);
  connect(SortBut, &QPushButton::clicked, this, &TAddForm::SortButClick);
  connect(bu_addDir, &QPushButton::clicked, this, &TAddForm::bu_AddDirClick);
  connect(bu_AddFiles, &QPushButton::clicked, this, &TAddForm::bu_AddFilesClick);
  connect(bu_Delete, &QPushButton::clicked, this, &TAddForm::RemoveButClick);
  // A change of the tree's current item re-roots the file list through DirectoryListBox1Change.
  connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TAddForm::DirectoryListBox1Change);
  // finished is emitted for both accept and reject, so OnClosed runs whichever button or key
  // closes the dialog.
  connect(this, &QDialog::finished, this, &TAddForm::FormClose);
  // Centres the dialog in the primary screen's available area. Without a primary screen, the
  // position is left to the window system.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

bool TAddForm::event(QEvent* e) {
  // Every activation, not just the first, calls FormActivate before normal processing.
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QDialog::event(e);
}

void TAddForm::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags that carry URLs and have no source widget in this application are accepted. That
  // excludes drags from the file list.
  if (!e->source() && e->mimeData()->hasUrls() && acceptDrops()) e->acceptProposedAction();
}

void TAddForm::dropEvent(QDropEvent* e) {
  // A drop with no local paths is left unaccepted.
  const QStringList paths = LocalPathsOf(e->mimeData());
  if (paths.isEmpty()) return;
  e->acceptProposedAction();
  DeliverDroppedFiles(paths);
}

void TAddForm::SelectFolder(const QString& path) {
  // The file list is re-rooted only when the tree reports that it selected the folder.
  if (DirectoryListBox1->SelectFolder(path)) DirectoryListBox1Change();
}

QString TAddForm::SelectedFolder() const { return DirectoryListBox1->SelectedFolder(); }

void TAddForm::DirectoryListBox1Change() {
  const QString folder = SelectedFolder();
  // With no folder selected, the file list keeps its current root.
  if (folder.isEmpty()) return;
  FileListBox1->setRootIndex(files_->setRootPath(folder));
}

void TAddForm::AddToSelected(const QString& path, bool unique) {
  // Duplicates are found by case-insensitive comparison with every item, so "/A/x.TXT" matches
  // "/a/X.txt".
  if (unique)
    for (int i = 0; i < SelectedList->count(); ++i)
      if (SelectedList->item(i)->text().compare(path, Qt::CaseInsensitive) == 0) return;
  if (!sorted_) {
    SelectedList->addItem(path);
    return;
  }
  // Once sorted, the new path goes after the last item that compares less than or equal to it, so
  // equal names keep their order of arrival. For example, adding "B" to [a, c] inserts it at row
  // 1.
  int row = 0;
  while (row < SelectedList->count() && SelectedList->item(row)->text().compare(path, Qt::CaseInsensitive) <= 0) ++row;
  SelectedList->insertItem(row, path);
}

QStringList TAddForm::SelectedPaths() const {
  QStringList out;
  for (int i = 0; i < SelectedList->count(); ++i) out << SelectedList->item(i)->text();
  return out;
}

void TAddForm::scrollLastIntoView() {
  if (SelectedList->count() == 0) return;
  // Scrolls the last item into view and leaves it unselected, whatever its state before.
  QListWidgetItem* last = SelectedList->item(SelectedList->count() - 1);
  last->setSelected(true);
  SelectedList->scrollToItem(last);
  last->setSelected(false);
}

void TAddForm::addSelectedFiles() {
  // Each path is the AddBackslash form of the folder followed by a file name.
  const QString folder = AddBackslash(SelectedFolder());
  // The model's other columns (size, type, date) are selected with a whole
  // row, as "Select all files" does: each selected row gives its name once.
  std::map<int, QModelIndex> rows;
  // The map is keyed by row, so files are added in row order, not in the order they were selected.
  for (const QModelIndex& index : FileListBox1->selectionModel()->selectedIndexes())
    rows.emplace(index.row(), index.siblingAtColumn(0));
  for (const auto& [row, index] : rows) {
    AddToSelected(folder + files_->fileName(index));
    // Each row that has been added is cleared from the file list's selection.
    FileListBox1->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
  scrollLastIntoView();
}

void TAddForm::bu_AddFilesClick() {
  addSelectedFiles();
  // The add buttons set the flag to true, just as Close does; only OK clears it.
  ExtractValues().DialogCancelled = true;
}

void TAddForm::SelectedListDragDrop() { addSelectedFiles(); }

void TAddForm::bu_AddDirClick() {
  const QString folder = SelectedFolder();
  // The folder itself is added, not its files. With no folder selected, nothing is added but the
  // list still scrolls.
  if (!folder.isEmpty()) AddToSelected(AddBackslash(folder));
  scrollLastIntoView();
  ExtractValues().DialogCancelled = true;
}

void TAddForm::RemoveButClick() {
  // The loop walks backwards so that taking an item does not shift the rows still to be checked.
  // takeItem hands the item over, and delete frees it.
  for (int i = SelectedList->count() - 1; i >= 0; --i)
    if (SelectedList->item(i)->isSelected()) delete SelectedList->takeItem(i);
}

void TAddForm::SortButClick() {
  // From now on AddToSelected inserts in order, so the button is disabled: the list stays sorted.
  sorted_ = true;
  QStringList items = SelectedPaths();
  std::stable_sort(items.begin(), items.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // The list is rebuilt from text, so any selection in it is lost.
  SelectedList->clear();
  SelectedList->addItems(items);
  SortBut->setEnabled(false);
}

// This selects every column of every row, and addSelectedFiles reduces that to one name per row.
void TAddForm::BU_SelectallClick() { FileListBox1->selectAll(); }

void TAddForm::bu_NewDirClick() {
  // The new folder is not selected: the tree only reads its folders again.
  if (!AskNewFolder(SelectedFolder()).isEmpty()) DirectoryListBox1->RereadFolders();
}

TAddForm::Encryption TAddForm::ChosenEncryption() const { return Encryption(CB_Encryption->currentIndex()); }

void TAddForm::BitBtn1Click() {
  // The flag is cleared before accept(), so code reacting to finished sees the dialog as not
  // cancelled.
  ExtractValues().DialogCancelled = false;
  accept();
}

void TAddForm::BitBtn2Click() {
  ExtractValues().DialogCancelled = true;
  reject();
}

void TAddForm::FormActivate() {
  // Both callbacks are optional; when one is unset, the event does nothing further.
  if (OnActivated) OnActivated(this);
}

void TAddForm::FormClose() {
  if (OnClosed) OnClosed();
}
