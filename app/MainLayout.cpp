// The main window's controls: menus, pop-up menu, toolbar, file list and
// status bar, the enabling of the archive commands and the toolbar hints.
#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "SortGrid.h"
#include "StatusPanel.h"
#include "ToolbarImages.h"
#include "MainWindow.h"

namespace {
using Handler = void (TMainform::*)();
// Minimum width and height of each toolbar button, and the side of the square toolbar pictures:
// that size is passed to LoadToolbarImages and used as the icon size of the toolbar and of every
// button.
constexpr int kButtonWidth = 40, kButtonHeight = 45, kPictureSize = 24;
}  // namespace

// BuildToolbar must run before BuildStatusBar: it fills Image_Off, whose picture 5 becomes the
// cancel button's icon. BuildStatusBar must run before Panel2 is added to the layout, since it
// creates Panel2.
void TMainform::BuildLayout() {
  resize(440, 377);
  // Centres the 440 by 377 window on the usable area of its screen. With no screen, the window
  // keeps its default position.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  BuildMenus();
  BuildToolbar();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  StringGrid1 = new TSortGrid(central);
  StringGrid1->setObjectName("StringGrid1");
  // Needed for customContextMenuRequested to be emitted, so the grid shows PopupMenu1 instead of a
  // default menu.
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(StringGrid1, &TSortGrid::ColumnWidthsChanged, this, [this] { StringGrid1ColumnWidthsChanged(); });
  connect(StringGrid1, &TSortGrid::Click, this, [this] { StringGrid1Click(); });
  // Sorting moves the cells under the selection: its totals change.
  connect(StringGrid1, &TSortGrid::Sorted, this, [this] { StringGrid1Click(); });
  // A double click on a row does the same as the View/edit command.
  connect(StringGrid1, &TSortGrid::DblClick, this, [this] { Viewfile1Click(); });
  // The request position is relative to the grid's viewport, so it is mapped to global coordinates
  // through the viewport.
  connect(StringGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(p)); });
  // Stretch 1 gives the grid all the height the fixed-height status bar leaves.
  layout->addWidget(StringGrid1, 1);
  BuildStatusBar(central);
  layout->addWidget(Panel2);
  setCentralWidget(central);

  // Right-clicks on the window outside the grid open the same pop-up menu. The toolbar is excluded
  // by its PreventContextMenu policy.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
}

void TMainform::BuildMenus() {
  // Creates one menu item, names it so it can be found by object name, and sets a shortcut only
  // when the key is not empty. It connects the item to a TMainform member function and returns the
  // item so the caller can keep it.
  auto add = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key, Handler handler) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    // The handler is a pointer to member, copied into the lambda and called on this window.
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  // Separators get names like the items, so every entry of a menu can be found by object name.
  auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(name); };

  menuBar()->setObjectName("MainMenu1");
  File1 = menuBar()->addMenu(QStringLiteral("&File"));
  File1->setObjectName("File1");
  Newarchive1 = add(File1, "Newarchive1", "New archive...", QKeySequence("Ctrl+N"), &TMainform::BU_NewClick);
  Openarchive1 = add(File1, "Openarchive1", "Open archive...", QKeySequence("Ctrl+O"), &TMainform::BU_OpenClick);
  Openspannedarchive1 = add(File1, "Openspannedarchive1", "&Open multiple volume archive...", {},
                            &TMainform::Openspannedarchive1Click);
  Closearchive1 = add(File1, "Closearchive1", "Close archive", QKeySequence("Ctrl+L"), &TMainform::Closearchive1Click);
  Savearchiveas1 = add(File1, "Savearchiveas1", "&Save archive as...", QKeySequence("Ctrl+S"),
                       &TMainform::Savearchiveas1Click);
  MultipleFileExtracting1 = add(File1, "MultipleFileExtracting1", "&Multiple file extracting (MFE)", {},
                                &TMainform::MultipleFileExtracting1Click);
  Favoritearchives1 = add(File1, "Favoritearchives1", "Favorite archives...", QKeySequence("Ctrl+F1"),
                          &TMainform::Favoritearchives1Click);
  separator(File1, "N8");
  Archiveinformation1 = add(File1, "Archiveinformation1", "Properties...", QKeySequence("Ctrl+I"),
                            &TMainform::Archiveinformation1Click);
  AddzipfiletoFavorites1 = add(File1, "AddzipfiletoFavorites1", "Add to Favorites", QKeySequence(Qt::Key_F5),
                               &TMainform::AddzipfiletoF1Click);
  Searcharchive1 = add(File1, "Searcharchive1", "Search for archive(s)...", QKeySequence("Ctrl+F3"),
                       &TMainform::Searcharchive1Click);
  separator(File1, "N7");
  Copyarchive1 = add(File1, "Copyarchive1", "Copy archive...", QKeySequence("Ctrl+C"), &TMainform::Copyarchive1Click);
  Delete2 = add(File1, "Delete2", "&Delete archive", {}, &TMainform::Delete2Click);
  separator(File1, "N3");
  Splitarchive1 = add(File1, "Splitarchive1", "&Create multiple volumes...", {}, &TMainform::Splitarchive1Click);
  MakeSelfExtractedfile1 = add(File1, "MakeSelfExtractedfile1", "Make &Self Extracting file...", {},
                               &TMainform::MakeSelfExtractedfile1Click);
  separator(File1, "N4");
  Exit1 = add(File1, "Exit1", "E&xit", QKeySequence("Ctrl+X"), &TMainform::BU_ExitClick);

  Actions1 = menuBar()->addMenu(QStringLiteral("&Actions"));
  Actions1->setObjectName("Actions1");
  Add1 = add(Actions1, "Add1", "&Add...", QKeySequence(Qt::Key_Insert), &TMainform::BU_AddClick);
  Extract1 = add(Actions1, "Extract1", "&Extract...", QKeySequence("Ctrl+E"), &TMainform::BU_ExtractClick);
  Delete1 = add(Actions1, "Delete1", "&Delete", QKeySequence("Ctrl+D"), &TMainform::BU_DeleteFileClick);
  Viewfile1 = add(Actions1, "Viewfile1", "&View/edit...", QKeySequence("Ctrl+V"), &TMainform::Viewfile1Click);
  separator(Actions1, "N2");
  SelectAll2 = add(Actions1, "SelectAll2", "Select All", QKeySequence("Ctrl+A"), &TMainform::SelectAll2Click);
  DeselectAll2 = add(Actions1, "DeselectAll2", "Deselect All", {}, &TMainform::DeselectAll2Click);
  separator(Actions1, "N9");
  Searchfile1 = add(Actions1, "Searchfile1", "&Search for file(s)...", QKeySequence("Ctrl+F4"),
                    &TMainform::Searchfile1Click);
  Test1 = add(Actions1, "Test1", "&Test", QKeySequence("Ctrl+T"), &TMainform::Test1Click);
  Executefile1 = add(Actions1, "Executefile1", "&Run...", QKeySequence("Ctrl+U"), &TMainform::Executefile1Click);
  // Ctrl+F1 belongs to "Favorite archives...": Install has no shortcut.
  Install1 = add(Actions1, "Install1", "&Install...", {}, &TMainform::Install1Click);

  Misc1 = menuBar()->addMenu(QStringLiteral("&Misc"));
  Misc1->setObjectName("Misc1");
  Settings1 = add(Misc1, "Settings1", "Config&uration...", {}, &TMainform::Settings1Click);
  separator(Misc1, "N1");
  Mailarchive1 = add(Misc1, "Mailarchive1", "&Mail archive...", {}, &TMainform::Mailarchive1Click);

  Help2 = menuBar()->addMenu(QStringLiteral("&Help"));
  Help2->setObjectName("Help2");
  Help1 = add(Help2, "Help1", "&Help", {}, &TMainform::Help1Click);
  MorvaneHomepage1 = add(Help2, "MorvaneHomepage1", "Morvane Homepage", {}, &TMainform::MorvaneHomepage1Click);
  About2 = add(Help2, "About2", "&About Tovra", {}, &TMainform::About2Click);

  // The pop-up items have no shortcuts. They call the same handlers as the main-menu items, so
  // each command behaves the same from either place.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Add2 = add(PopupMenu1, "Add2", "Add...", {}, &TMainform::BU_AddClick);
  Extract2 = add(PopupMenu1, "Extract2", "Extract...", {}, &TMainform::BU_ExtractClick);
  Delete3 = add(PopupMenu1, "Delete3", "Delete", {}, &TMainform::BU_DeleteFileClick);
  View1 = add(PopupMenu1, "View1", "View/edit...", {}, &TMainform::Viewfile1Click);
  Searchfile2 = add(PopupMenu1, "Searchfile2", "Search file...", {}, &TMainform::Searchfile1Click);
  separator(PopupMenu1, "N5");
  SelectAll1 = add(PopupMenu1, "SelectAll1", "Select All", {}, &TMainform::SelectAll2Click);
  DeselectAll1 = add(PopupMenu1, "DeselectAll1", "Deselect All", {}, &TMainform::DeselectAll2Click);
  separator(PopupMenu1, "N6");
  AddzipfiletoF1 = add(PopupMenu1, "AddzipfiletoF1", "Add archive to favorites", {}, &TMainform::AddzipfiletoF1Click);
  MakeEXEfile1 = add(PopupMenu1, "MakeEXEfile1", "&Make Self Extracting file...", {},
                     &TMainform::MakeSelfExtractedfile1Click);
  separator(PopupMenu1, "N10");
  Test2 = add(PopupMenu1, "Test2", "Test", {}, &TMainform::Test1Click);
  Run1 = add(PopupMenu1, "Run1", "Run...", {}, &TMainform::Executefile1Click);
  Install2 = add(PopupMenu1, "Install2", "Install...", {}, &TMainform::Install1Click);

  // The items SetArchiveCommands switches together. New, Open, Open multiple volume, MFE,
  // Favorites, Search for archive(s), Exit, Configuration, Mail and the Help items are not listed,
  // so they stay enabled with no archive open.
  ArchiveActions = {Closearchive1,
                    Savearchiveas1,
                    Archiveinformation1,
                    AddzipfiletoFavorites1,
                    Copyarchive1,
                    Delete2,
                    Splitarchive1,
                    MakeSelfExtractedfile1,
                    Add1,
                    Extract1,
                    Delete1,
                    Viewfile1,
                    SelectAll2,
                    DeselectAll2,
                    Searchfile1,
                    Test1,
                    Executefile1,
                    Install1,
                    Add2,
                    Extract2,
                    Delete3,
                    View1,
                    Searchfile2,
                    SelectAll1,
                    DeselectAll1,
                    AddzipfiletoF1,
                    MakeEXEfile1,
                    Test2,
                    Run1,
                    Install2};
}

void TMainform::BuildToolbar() {
  // The off and on picture sets are loaded once and kept in Image_Off and Image_On; the buttons
  // below take their icons from the same set.
  const ToolbarImages images = LoadToolbarImages(kPictureSize);
  Image_Off = images.off;
  Image_On = images.on;

  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName("ToolBar1");
  // The toolbar is fixed: it cannot be moved, floated, or hidden through a context menu.
  // PreventContextMenu also stops right-clicks on it from reaching the window's pop-up menu.
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setIconSize(QSize(kPictureSize, kPictureSize));
  // Builds one toolbar button with its caption under its picture. The button calls the handler
  // when clicked. The lambda captures the local images by reference, which is valid only because
  // it is used while BuildToolbar runs.
  auto button = [&](const char* name, const QString& caption, int picture, Handler handler) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(ToolbarIcon(images, picture));
    b->setIconSize(QSize(kPictureSize, kPictureSize));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // 40 wide at least; a caption wider than that widens its button.
    b->setMinimumSize(kButtonWidth, kButtonHeight);
    // Routes the button's events through TMainform::eventFilter, which swallows its tooltips while
    // hints are off.
    b->installEventFilter(this);
    connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    ToolBar1->addWidget(b);
    return b;
  };
  // Buttons appear in the order they are added, so Open comes before New even though its picture
  // index is 7. Quit calls the same handler as File > Exit.
  bu_Open = button("bu_Open", "Open", 7, &TMainform::BU_OpenClick);
  bu_New = button("bu_New", "New", 0, &TMainform::BU_NewClick);
  bu_run = button("bu_run", "Run", 1, &TMainform::Executefile1Click);
  bu_View = button("bu_View", "View", 2, &TMainform::Viewfile1Click);
  bu_Add = button("bu_Add", "Add", 3, &TMainform::BU_AddClick);
  bu_Extract = button("bu_Extract", "Extract", 4, &TMainform::BU_ExtractClick);
  bu_Delete = button("bu_Delete", "Delete", 5, &TMainform::BU_DeleteFileClick);
  bu_Close = button("bu_Close", "Quit", 6, &TMainform::BU_ExitClick);
  // Only these five buttons depend on an open archive. Open, New and Quit are always enabled.
  ArchiveButtons = {bu_run, bu_View, bu_Add, bu_Extract, bu_Delete};
  // Writes the tooltip texts once at start-up and turns hints on. The settings can turn them off
  // later.
  SetToolbarHints(true);
}

// Builds the 19-pixel status bar inside the central widget: selection panel Panel3 on the left,
// totals panel Panel4 on the right, with the operation controls placed inside Panel4.
void TMainform::BuildStatusBar(QWidget* parent) {
  Panel2 = new QFrame(parent);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(19);
  auto* status = new QHBoxLayout(Panel2);
  status->setContentsMargins(0, 0, 0, 0);
  status->setSpacing(0);
  // The selection panel is 152 wide at least and grows with its text, so large
  // totals are never cut; the totals panel takes the rest of the bar (and
  // while an operation runs, room for the progress bar and cancel button).
  Panel3 = new QLabel(Panel2);
  Panel3->setObjectName("Panel3");
  Panel3->setMinimumWidth(152);
  Panel3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  Panel4 = new StatusPanel(Panel2);
  Panel4->setObjectName("Panel4");
  // The Ignored horizontal policy and a minimum width of 1 stop Panel4's text from widening the
  // window. The stretch of 1 given when it is added makes it take the remaining width.
  Panel4->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Panel4->setMinimumWidth(1);
  // Both panels get the same sunken frame and a left-aligned, vertically centred text indented by
  // 2 pixels.
  for (QLabel* l : {Panel3, Panel4}) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setIndent(2);
  }
  status->addWidget(Panel3);
  status->addWidget(Panel4, 1);

  // The progress of a running operation and its cancel button sit inside the
  // totals panel and show only while an operation runs.
  ProgressBar1 = new QProgressBar(Panel4);
  ProgressBar1->setObjectName("ProgressBar1");
  // Progress runs from 0 to 100. No percentage text is drawn over the bar.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  // Placed at fixed coordinates inside Panel4 rather than by a layout. With the cancel button it
  // fills x 184 to 275, and neither moves when the panel is resized.
  ProgressBar1->setGeometry(184, 1, 71, 16);
  ProgressBar1->hide();
  CancelBut = new QToolButton(Panel4);
  CancelBut->setObjectName("CancelBut");
  CancelBut->setAutoRaise(true);
  // QList::value yields an empty pixmap, not a crash, if fewer than six pictures were loaded.
  CancelBut->setIcon(QIcon(Image_Off.value(5)));
  CancelBut->setIconSize(QSize(12, 12));
  // Sets the arrow cursor on the button itself, so the cursor over it does not follow its parent
  // panel's cursor.
  CancelBut->setCursor(Qt::ArrowCursor);
  CancelBut->setGeometry(257, 2, 18, 14);
  CancelBut->hide();
}

// Every change goes through SetCommandEnabled, so a call made while an operation has the commands
// locked takes effect when they are unlocked. Called with false, it disables all the archive
// commands and does nothing for RAR mode.
void TMainform::SetArchiveCommands(bool on) {
  for (QAction* a : ArchiveActions) SetCommandEnabled(a, on);
  for (QToolButton* b : ArchiveButtons) SetCommandEnabled(b, on);
  // The commands that change the archive or need the ZIP engine stay off
  // for as long as a RAR archive is open.
  if (on && RarMode) DisableRarCommands();
}

// Turning hints off leaves the tooltip texts in place; only ToolbarHintsOn changes, and
// eventFilter reads it. Turning them on rewrites the texts each time.
void TMainform::SetToolbarHints(bool on) {
  if (on) {
    bu_Open->setToolTip(QStringLiteral("Open zip archive"));
    bu_New->setToolTip(QStringLiteral("Create new Zip archive"));
    bu_run->setToolTip(QStringLiteral("Run selected file"));
    bu_View->setToolTip(QStringLiteral("View selected file"));
    bu_Add->setToolTip(QStringLiteral("Add file(s) to archive"));
    bu_Extract->setToolTip(QStringLiteral("Extract file(s) from archive"));
    bu_Delete->setToolTip(QStringLiteral("Delete file(s) from archive"));
    bu_Close->setToolTip(QStringLiteral("Exit Tovrik"));
  }
  ToolbarHintsOn = on;
}

// Only tooltip events of tool buttons are swallowed, and only while hints are off. Returning true
// consumes the event. Every other event goes on to the base class.
bool TMainform::eventFilter(QObject* watched, QEvent* e) {
  // Switched-off hints keep their texts but never show.
  if (e->type() == QEvent::ToolTip && !ToolbarHintsOn && qobject_cast<QToolButton*>(watched)) return true;
  return QMainWindow::eventFilter(watched, e);
}
