// The main window's controls: menus, toolbar, file list and status bar.
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "mainunit.h"

void TMainform::BuildLayout() {
  resize(440, 377);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  auto action = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                       void (TMainform::*handler)()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    if (handler) connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };

  File1 = menuBar()->addMenu(QStringLiteral("&File"));
  File1->setObjectName("File1");
  Newarchive1 = action(File1, "Newarchive1", QStringLiteral("New archive..."), QKeySequence("Ctrl+N"), &TMainform::BU_NewClick);
  Openarchive1 = action(File1, "Openarchive1", QStringLiteral("Open archive..."), QKeySequence("Ctrl+O"), &TMainform::BU_OpenClick);
  Closearchive1 = action(File1, "Closearchive1", QStringLiteral("Close archive"), QKeySequence("Ctrl+L"),
                         &TMainform::Closearchive1Click);
  File1->addSeparator()->setObjectName("N3");
  MakeSelfExtractedfile1 = action(File1, "MakeSelfExtractedfile1", QStringLiteral("&Make Self Extracting file"), {}, nullptr);
  File1->addSeparator()->setObjectName("N4");
  Exit1 = action(File1, "Exit1", QStringLiteral("E&xit"), QKeySequence("Ctrl+X"), &TMainform::BU_ExitClick);
  ArchiveActions = {Closearchive1, MakeSelfExtractedfile1};

  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto button = [this](const char* name, const QString& caption, const char* icon, const QString& tip,
                       void (TMainform::*handler)()) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumSize(40, 45);
    connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    ToolBar1->addWidget(b);
    return b;
  };
  bu_Open = button("bu_Open", QStringLiteral("Open"), "document-open", QStringLiteral("Open zip archive"),
                   &TMainform::BU_OpenClick);
  bu_New = button("bu_New", QStringLiteral("New"), "document-new", QStringLiteral("Create new Zip archive"),
                  &TMainform::BU_NewClick);
  bu_Close = button("bu_Close", QStringLiteral("Quit"), "application-exit", QStringLiteral("Exit Tovrik"),
                    &TMainform::BU_ExitClick);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  StringGrid1 = new QTableWidget(central);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->verticalHeader()->hide();
  layout->addWidget(StringGrid1, 1);

  Panel2 = new QFrame(central);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(19);
  auto* status = new QHBoxLayout(Panel2);
  status->setContentsMargins(2, 0, 2, 0);
  Panel3 = new QLabel(Panel2);
  Panel3->setObjectName("Panel3");
  Panel4 = new QLabel(Panel2);
  Panel4->setObjectName("Panel4");
  for (QLabel* l : {Panel3, Panel4}) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->addWidget(l, 1);
  }
  layout->addWidget(Panel2);
  setCentralWidget(central);
}

void TMainform::SetArchiveCommands(bool on) {
  for (QAction* a : ArchiveActions) a->setEnabled(on);
}

void TMainform::SetToolbarHints(bool on) {
  for (QToolButton* b : {bu_Open, bu_New, bu_Close}) b->setToolTipDuration(on ? -1 : 0);
}
