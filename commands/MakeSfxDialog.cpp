/*
 * Builds the dialog that sets the self-extractor options on a TZipEngine held by reference, using
 * two tabs of choices and OK/Close buttons. The constructor lays out the widgets and ends with
 * FormCreate, which fills in the defaults. OK writes the run-time option flags, the default
 * overwrite mode, an optional icon, the caption, the default folder and the command line into the
 * engine, sets the caller's confirmed flag and accepts. An unreadable or non-icon file stops OK
 * with an error before the text fields are written, and Close sets confirmed to false.
 */
#include "MakeSfxDialog.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Prompts.h"
#include "ZipEngine.h"
#include "SfxIcon.h"

namespace {

// Labels wrap, so long captions break over lines instead of widening the dialog.
QLabel* label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// engine_ and confirmed_ are references, so both must outlive the dialog; confirmed is written
// only by the two button handlers, so closing the window any other way leaves it as the caller set
// it.
TMakeSFX::TMakeSFX(TZipEngine& engine, bool& confirmed, QWidget* parent)
    : QDialog(parent), engine_(engine), confirmed_(confirmed) {
  setObjectName("MakeSFX");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* title = new QLabel(QStringLiteral("Make self extracting archive"), this);
  title->setObjectName("Panel1");
  title->setAlignment(Qt::AlignCenter);
  title->setFrameShape(QFrame::Panel);
  title->setFrameShadow(QFrame::Raised);
  QFont big = title->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  title->setFont(big);
  title->setMinimumHeight(36);
  outer->addWidget(title);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  outer->addWidget(PageControl1, 1);

  // Page 1: overwrite action, run-time choices, caption and icon.
  auto* page1 = new QWidget;
  page1->setObjectName("TabSheet1");
  auto* p1 = new QVBoxLayout(page1);
  DfltOverWriteGrp = new RadioGroup(
      QStringLiteral("Default Overwrite Action"),
      {QStringLiteral("Ask User"), QStringLiteral("Always Overwrite"), QStringLiteral("Skip extraction")}, page1);
  DfltOverWriteGrp->setObjectName("DfltOverWriteGrp");
  DfltOverWriteGrp->setToolTip(QStringLiteral("What the self-extractor does with a file that already exists"));
  p1->addWidget(DfltOverWriteGrp);
  FileListCB = new QCheckBox(QStringLiteral("Allow User to modify the file list to be extracted"), page1);
  FileListCB->setObjectName("FileListCB");
  HideOverwriteCB = new QCheckBox(QStringLiteral("Hide the Overwrite Action group box at run time"), page1);
  HideOverwriteCB->setObjectName("HideOverwriteCB");
  CmdLineCB = new QCheckBox(QStringLiteral("Allow User to avoid running the command line"), page1);
  CmdLineCB->setObjectName("CmdLineCB");
  for (QCheckBox* c : {FileListCB, HideOverwriteCB, CmdLineCB}) p1->addWidget(c);
  p1->addWidget(label(QStringLiteral("Caption of the Self Extracting Archive Program"), page1));
  CaptionEdit = new QLineEdit(page1);
  CaptionEdit->setObjectName("CaptionEdit");
  // The caption, default folder and command line are each limited to 255 characters.
  CaptionEdit->setMaxLength(255);
  p1->addWidget(CaptionEdit);
  p1->addWidget(label(QStringLiteral("Icon filename"), page1));
  auto* iconRow = new QHBoxLayout;
  ed_IconName = new QLineEdit(page1);
  ed_IconName->setObjectName("ed_IconName");
  bu_ChooseIcon = new QToolButton(page1);
  bu_ChooseIcon->setObjectName("bu_ChooseIcon");
  bu_ChooseIcon->setText(QStringLiteral("..."));
  bu_ChooseIcon->setToolTip(QStringLiteral("Choose an icon file"));
  iconRow->addWidget(ed_IconName, 1);
  iconRow->addWidget(bu_ChooseIcon);
  p1->addLayout(iconRow);
  p1->addStretch();
  PageControl1->addTab(page1, QStringLiteral("SFX Options 1."));

  // Page 2: help on the command line, default folder, command line.
  auto* page2 = new QWidget;
  page2->setObjectName("TabSheet2");
  auto* p2 = new QVBoxLayout(page2);
  auto* help = new QFrame(page2);
  help->setObjectName("Bevel1");
  help->setFrameShape(QFrame::Box);
  help->setFrameShadow(QFrame::Sunken);
  auto* h = new QVBoxLayout(help);
  h->setSpacing(2);
  auto* helpTitle = label(QStringLiteral("Special Command Line Symbols:"), help);
  QFont bold = helpTitle->font();
  bold.setBold(true);
  helpTitle->setFont(bold);
  h->addWidget(helpTitle);
  h->addWidget(label(QStringLiteral("A vertical bar '|' separates the program name from the argument list"), help));
  h->addWidget(label(QStringLiteral("Two Arrows '><' will be replaced by the actual extract directory"), help));
  h->addWidget(label(QStringLiteral("The following example runs notepad to display readme.txt in extract dir:"), help));
  auto* example = label(QStringLiteral("notepad|><readme.txt"), help);
  example->setFont(bold);
  h->addWidget(example);
  p2->addWidget(help);
  p2->addWidget(label(QStringLiteral("Default Extract Directory on User's Computer  (if '><' then the temporary "
                                     "directory will be used)"),
                      page2));
  DirectoryEdit = new QLineEdit(page2);
  DirectoryEdit->setObjectName("DirectoryEdit");
  DirectoryEdit->setMaxLength(255);
  p2->addWidget(DirectoryEdit);
  p2->addWidget(label(QStringLiteral("Command Line to Exec After Extraction"), page2));
  CommandEdit = new QLineEdit(page2);
  CommandEdit->setObjectName("CommandEdit");
  CommandEdit->setMaxLength(255);
  p2->addWidget(CommandEdit);
  p2->addStretch();
  PageControl1->addTab(page2, QStringLiteral("SFX Options 2."));

  auto* bottom = new QFrame(this);
  bottom->setObjectName("Panel2");
  bottom->setFrameShape(QFrame::Panel);
  bottom->setFrameShadow(QFrame::Raised);
  auto* b = new QHBoxLayout(bottom);
  b->addStretch();
  bu_Ok = new QToolButton(bottom);
  bu_Ok->setObjectName("bu_Ok");
  bu_Ok->setText(QStringLiteral("&Ok"));
  bu_Ok->setToolTip(QStringLiteral("Make the self extracting archive"));
  bu_Close = new QToolButton(bottom);
  bu_Close->setObjectName("bu_Close");
  bu_Close->setText(QStringLiteral("&Close"));
  bu_Close->setToolTip(QStringLiteral("Close without making it"));
  for (QToolButton* t : {bu_Ok, bu_Close}) {
    t->setAutoRaise(true);
    t->setMinimumWidth(75);
    b->addWidget(t);
  }
  outer->addWidget(bottom);

  connect(bu_Ok, &QToolButton::clicked, this, &TMakeSFX::ExecButClick);
  connect(bu_Close, &QToolButton::clicked, this, &TMakeSFX::CancelButClick);
  connect(bu_ChooseIcon, &QToolButton::clicked, this, &TMakeSFX::bu_ChooseIconClick);

  resize(465, 336);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  // Defaults are applied after the layout, when every widget FormCreate writes to exists.
  FormCreate();
}

void TMakeSFX::FormCreate() {
  CaptionEdit->setText(QStringLiteral("Self-extracting Archive"));
  // The home folder of whoever runs the self-extractor.
  DirectoryEdit->setText(QStringLiteral("~/"));
  CommandEdit->clear();
  // Index 0 is "Ask User", which ExecButClick maps to OvrConfirm.
  DfltOverWriteGrp->setItemIndex(0);
  FileListCB->setChecked(false);
  HideOverwriteCB->setChecked(false);
  CmdLineCB->setChecked(false);
}

void TMakeSFX::ExecButClick() {
  // Each check box turns one SFXOptions flag on or off; flags outside these three keep whatever
  // the engine already held.
  auto set = [this](SFXOptsEnum o, bool on) {
    if (on) engine_.SFXOptions.include(o);
    else engine_.SFXOptions.exclude(o);
  };
  set(SFXAskCmdLine, CmdLineCB->isChecked());
  set(SFXAskFiles, FileListCB->isChecked());
  set(SFXHideOverWriteBox, HideOverwriteCB->isChecked());
  // The group index picks the mode by position: 0 "Ask User" gives OvrConfirm, 1 "Always
  // Overwrite" gives OvrAlways, 2 "Skip extraction" gives OvrNever; the clamp keeps any other
  // index inside the table, so -1 becomes 0.
  static const OvrOpts modes[] = {OvrConfirm, OvrAlways, OvrNever};
  engine_.SFXOverWriteMode = modes[std::clamp(DfltOverWriteGrp->ItemIndex(), 0, 2)];
  const QString icon = ed_IconName->text();
  // An empty name, or one that is not an existing regular file, leaves engine_.SFXIcon unchanged
  // and is not reported.
  if (!icon.isEmpty() && QFileInfo(icon).isFile()) {
    QFile f(icon);
    QString reason;
    QByteArray bytes;
    if (!f.open(QIODevice::ReadOnly)) reason = QStringLiteral("%1 cannot be read: %2").arg(icon, f.errorString());
    else bytes = f.readAll();
    // The file's content, not its extension, decides whether it is accepted.
    if (reason.isEmpty() && !sfxicon::looksLikeIconFile(bytes.toStdString()))
      reason = QStringLiteral("%1 is not an icon file.").arg(icon);
    // On error the dialog stays open; the flags and overwrite mode are already written, but the
    // icon, caption, folder, command line and confirmed keep their old values.
    if (!reason.isEmpty()) {
      tovrik::prompts().message(tovrik::PromptKind::Error, QString(),
                                QStringLiteral("Couldn't load icon") + u'\n' + reason, tovrik::BtnOk);
      return;
    }
    // The whole file's bytes go to the engine as read.
    engine_.SFXIcon = bytes;
  }
  engine_.SFXCaption = CaptionEdit->text();
  engine_.SFXDefaultDir = DirectoryEdit->text();
  engine_.SFXCommandLine = CommandEdit->text();
  // Set only after every field is stored, so a confirmed caller sees complete options.
  confirmed_ = true;
  accept();
}

void TMakeSFX::CancelButClick() {
  confirmed_ = false;
  reject();
}

void TMakeSFX::bu_ChooseIconClick() {
  tovrik::FileDialogRequest r;
  r.title = QStringLiteral("Icon filename");
  r.filter = QStringLiteral("ICO Files (*.ICO)|*.ICO");
  r.mustExist = true;
  // Only the first chosen file is used; cancelling the file dialog leaves the edit as it was.
  const QStringList chosen = tovrik::prompts().openFiles(r);
  if (!chosen.isEmpty()) ed_IconName->setText(chosen.first());
}
