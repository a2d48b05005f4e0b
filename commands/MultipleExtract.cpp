/*
 * Extracts a list of ZIP and RAR archives one after another, each into the target folder written
 * beside it in the grid. Grid row 0 holds the headings, and rows from 1 hold an archive and its
 * target; placeholder_ tells whether row 1 is still the empty starting row. BitBtn1Click walks the
 * rows synchronously and hands each archive to extractZip or extractRar. The engines report back
 * through the callbacks set in the constructor, which move the progress bar, count errors in
 * errors_ and let events run, so Cancel can set cancelled_ during a run. running_ blocks a second
 * run and row removal until the run ends.
 */
#include "MultipleExtract.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Prompts.h"
#include "SortGrid.h"
#include "Utils.h"

using tovrik::BtnCancel;
using tovrik::BtnOk;
using tovrik::PromptKind;
using tovrik::prompts;

// Shown in the default-folder edit until the user types a folder; a row whose target still reads
// this text is refused at extraction.
const QString TF_MFE::DefaultDirText = QStringLiteral("Please, enter your default directory here");

namespace {
// Bytes per ZIP progress step; a 100000-byte member gives 100000 / 32768 = 3 steps.
constexpr int64_t kProgressStep = 32768;

// Buttons of the title and bottom bars; autoDefault off keeps Return from pressing whichever of
// them has focus.
QPushButton* flatButton(const QString& text, const QString& hint, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setAutoDefault(false);
  b->setToolTip(hint);
  b->setStyleSheet(QStringLiteral("color: white; padding: 2px 8px;"));
  return b;
}
}  // namespace

TF_MFE::TF_MFE(QWidget* parent, const QString& engineFolder, const QString& rarFolder)
    : QDialog(parent), ZipEngine1(std::make_unique<TZipEngine>()), rar(std::make_unique<TRAR>(rarFolder)) {
  setObjectName("F_MFE");
  setWindowTitle(QStringLiteral(" "));
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(13);
  setFont(f);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* titleBar = new QWidget(this);
  titleBar->setAutoFillBackground(true);
  titleBar->setStyleSheet(QStringLiteral("background: #404040;"));
  auto* tl = new QHBoxLayout(titleBar);
  tl->setContentsMargins(6, 3, 6, 3);
  auto* title = new QLabel(QStringLiteral("Multiple File Extracting"), titleBar);
  title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  tl->addWidget(title);
  tl->addStretch();
  bu_Add = flatButton(QStringLiteral("Add"), QStringLiteral("Add file(s)"), titleBar);
  bu_Delete = flatButton(QStringLiteral("Remove"), QStringLiteral("Remove selected file(s)"), titleBar);
  tl->addWidget(bu_Add);
  tl->addWidget(bu_Delete);
  outer->addWidget(titleBar);

  auto* dirBar = new QHBoxLayout;
  dirBar->setContentsMargins(6, 4, 6, 4);
  dirBar->addWidget(new QLabel(QStringLiteral("Default dir"), this));
  ed_Defdir = new QLineEdit(DefaultDirText, this);
  dirBar->addWidget(ed_Defdir, 1);
  outer->addLayout(dirBar);

  gr_Files = new TSortGrid(this);
  gr_Files->setCellsEditable(true);
  gr_Files->setShowGrid(true);
  outer->addWidget(gr_Files, 1);

  auto* bottom = new QWidget(this);
  bottom->setAutoFillBackground(true);
  bottom->setStyleSheet(QStringLiteral("background: black; color: white;"));
  auto* bl = new QHBoxLayout(bottom);
  bl->setContentsMargins(6, 4, 6, 4);
  la_Archive = new QLabel(bottom);
  la_File = new QLabel(bottom);
  // Plain text, so a file name containing markup characters is shown as written; the fixed width
  // keeps long names from widening the bar.
  for (QLabel* l : {la_Archive, la_File}) {
    l->setFixedWidth(233);
    l->setTextFormat(Qt::PlainText);
  }
  ProgressBar1 = new QProgressBar(bottom);
  ProgressBar1->setFixedSize(71, 16);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  // Shown only while a run goes on.
  ProgressBar1->hide();
  BitBtn1 = flatButton(QStringLiteral("&Start extracting"), QStringLiteral("Begin to extract all files"), bottom);
  bu_Close = flatButton(QStringLiteral("&Cancel"), QStringLiteral("Cancel operation"), bottom);
  QVBoxLayout* labels = new QVBoxLayout;
  labels->addWidget(la_Archive);
  labels->addWidget(la_File);
  bl->addLayout(labels);
  bl->addWidget(ProgressBar1);
  bl->addStretch();
  bl->addWidget(BitBtn1);
  bl->addWidget(bu_Close);
  outer->addWidget(bottom);
  resize(526, 470);

  // The dialog's own engine, set up for quiet runs. Its callbacks and the RAR component's are
  // routed to this dialog's handlers; the lambdas capture this, and both engines are owned by the
  // dialog and destroyed with it.
  ZipEngine1->setDLLDirectory(engineFolder);
  ZipEngine1->Verbose = false;
  ZipEngine1->Trace = false;
  ZipEngine1->AddCompLevel = 9;
  ZipEngine1->Unattended = false;
  ZipEngine1->OnProgress = [this](TZipEngine* s, ProgressType t, const QString& n, int64_t size) {
    ZipEngine1Progress(s, t, n, size);
  };
  ZipEngine1->OnMessage = [this](TZipEngine* s, int code, const QString& text) { ZipEngine1Message(s, code, text); };
  rar->OnExtracting = [this](TRAR* s, const RARHeaderDataEx& h) { rarExtracting(s, h); };
  rar->OnProcessData = [this](TRAR* s, const unsigned char* a, int n, int64_t pos) {
    return rarProcessData(s, a, n, pos);
  };
  rar->OnReqPassword = [this](TRAR* s, const RARHeaderDataEx& h, QString& pw) { rarReqPassword(s, h, pw); };
  rar->OnVolumeChange = [this](TRAR* s, const QString& name, int mode) { return rarVolumeChange(s, name, mode); };
  rar->OnError = [this](TRAR* s, int code) { rarError(s, code); };

  connect(bu_Add, &QPushButton::clicked, this, &TF_MFE::bu_AddClick);
  connect(bu_Delete, &QPushButton::clicked, this, &TF_MFE::bu_DeleteClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TF_MFE::BitBtn1Click);
  connect(bu_Close, &QPushButton::clicked, this, &TF_MFE::bu_CloseClick);
  // FormActivate runs here and again on each show; activated_ makes it set up the grid once.
  FormCreate();
  FormActivate();
}

TF_MFE::~TF_MFE() = default;

void TF_MFE::FormCreate() { placeholder_ = true; }

void TF_MFE::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormActivate();
}

void TF_MFE::FormActivate() {
  if (activated_) return;
  activated_ = true;
  // Two columns and two rows: the headings in row 0 and the empty placeholder row 1.
  gr_Files->setColCount(2);
  gr_Files->setRowCount(2);
  gr_Files->setCells(0, 0, QStringLiteral("Filename"));
  gr_Files->setCells(1, 0, QStringLiteral("Path"));
  gr_Files->setColWidths(0, 150);
  gr_Files->setColWidths(1, 340);
}

void TF_MFE::bu_AddClick() {
  tovrik::FileDialogRequest r;
  r.title = QStringLiteral("Add archives");
  r.filter = QStringLiteral("ZIP Files (*.ZIP)|*.ZIP|RAR Files (*.RAR)|*.RAR");
  r.multiSelect = true;
  r.mustExist = true;
  AddArchives(prompts().openFiles(r));
}

void TF_MFE::AddArchives(const QStringList& files) {
  for (const QString& file : files) {
    // The first archive fills the empty row 1, and later ones append a row. Each row's target is
    // the edit's text at the time of adding, which may still be DefaultDirText.
    if (!placeholder_) gr_Files->setRowCount(gr_Files->RowCount() + 1);
    const int row = gr_Files->RowCount() - 1;
    gr_Files->setCells(0, row, file);
    gr_Files->setCells(1, row, ed_Defdir->text());
    placeholder_ = false;
  }
}

void TF_MFE::bu_DeleteClick() {
  // Rows stay fixed during a run, because the run reads them by index.
  if (running_) return;
  const GridRect sel = gr_Files->Selection();
  QList<QStringList> rows;
  // Keeps every row outside the selected row span, with the header excluded. For rows 1..4 with
  // rows 2..3 selected, rows 1 and 4 are kept and become rows 1 and 2.
  for (int r = 1; r < gr_Files->RowCount(); ++r)
    if (r < sel.Top || r > sel.Bottom) rows << QStringList{gr_Files->Cells(0, r), gr_Files->Cells(1, r)};
  // The grid keeps at least the heading and one row; when nothing is kept, row 1 is blanked and
  // becomes the placeholder again.
  gr_Files->setRowCount(std::max<int>(2, static_cast<int>(rows.size()) + 1));
  if (rows.isEmpty()) {
    gr_Files->setCells(0, 1, QString());
    gr_Files->setCells(1, 1, QString());
    placeholder_ = true;
  }
  for (int i = 0; i < rows.size(); ++i) {
    gr_Files->setCells(0, i + 1, rows[i][0]);
    gr_Files->setCells(1, i + 1, rows[i][1]);
  }
}

void TF_MFE::BitBtn1Click() {
  if (running_) return;
  // The buttons that change the list or start a run are off until the run ends; Cancel stays on so
  // it can stop the run.
  running_ = true;
  cancelled_ = false;
  BitBtn1->setEnabled(false);
  bu_Add->setEnabled(false);
  bu_Delete->setEnabled(false);
  ProgressBar1->show();
  int count = 0;
  QStringList failed;
  // The loop ends early once cancelled_ is set, which bu_CloseClick does while an engine callback
  // is processing events.
  for (int row = 1; row < gr_Files->RowCount() && !cancelled_; ++row) {
    const QString archive = gr_Files->Cells(0, row);
    const QString target = gr_Files->Cells(1, row).trimmed();
    if (!QFileInfo(archive).isFile()) {
      prompts().message(PromptKind::Error, QString(), QStringLiteral("File not found: ") + archive, BtnOk);
      // An empty archive cell still gets the message but is not listed as failed.
      if (!archive.isEmpty()) failed << archive;
      continue;
    }
    // The edit's design text, an empty cell or a relative folder (which
    // would depend on the current folder) is no target.
    if (target.isEmpty() || target == DefaultDirText || QDir::isRelativePath(target)) {
      prompts().message(PromptKind::Error, QString(),
                        QStringLiteral("Please enter a full target directory for ") + archive +
                            (target.isEmpty() ? QString() : QStringLiteral(" (not: ") + target + QStringLiteral(")")),
                        BtnOk);
      failed << archive;
      continue;
    }
    // QDir::mkdir creates a single level, so a target whose parent folder is missing fails here.
    if (!QFileInfo(target).isDir() && !QDir().mkdir(target)) {
      prompts().message(PromptKind::Error, QString(), QStringLiteral("Couldn't create directory: ") + target, BtnOk);
      failed << archive;
      continue;
    }
    // The kind is taken from the suffix, ignoring case: Backup.RAR goes to extractRar.
    const QString ext = QFileInfo(archive).suffix().toLower();
    bool ok = false;
    if (ext == QLatin1String("rar") || ext == QLatin1String("zip")) {
      la_Archive->setText(archive);
      la_File->clear();
      // An exception from either engine fails this archive but not the run.
      try {
        ok = ext == QLatin1String("rar") ? extractRar(archive, target) : extractZip(archive, target);
      } catch (...) {
        prompts().message(PromptKind::Error, QString(), QStringLiteral("Error while extracting: ") + archive, BtnOk);
        ok = false;
      }
    } else {
      prompts().message(PromptKind::Error, QString(), QStringLiteral("Not a valid ZIP & RAR file"), BtnOk);
    }
    if (ok) ++count;
    else failed << archive;
  }
  ProgressBar1->hide();
  la_Archive->clear();
  la_File->clear();
  // For example, three rows with one missing file give "2 files extracted successfully" plus the
  // missing name, shown as a warning.
  QString text = QString::number(count) + QStringLiteral(" files extracted successfully");
  if (!failed.isEmpty()) text += QStringLiteral("\nNot extracted: ") + failed.join(QStringLiteral(", "));
  if (cancelled_) text += QStringLiteral("\nCancelled: the archives after these were not extracted");
  prompts().message(failed.isEmpty() && !cancelled_ ? PromptKind::Information : PromptKind::Warning, QString(), text,
                    BtnOk);
  running_ = false;
  BitBtn1->setEnabled(true);
  bu_Add->setEnabled(true);
  bu_Delete->setEnabled(true);
}

bool TF_MFE::extractZip(const QString& archive, const QString& target) {
  // errors_ counts the handlers' error reports for this archive alone.
  errors_ = 0;
  ZipEngine1->setZipFileName(archive);
  if (ZipEngine1->EntryCount() == 0 || ZipEngine1->StructureError()) {
    // The reader has reported what it found; an archive without members
    // extracts nothing.
    return !ZipEngine1->StructureError() && errors_ == 0 && ZipEngine1->LastErrorCode() == 0;
  }
  int files = 0;
  // Members whose name ends in / are folders and are not counted, so SuccessCount is compared with
  // the number of files alone.
  for (const ZipDirEntry& e : ZipEngine1->DirEntries())
    if (!e.Name.endsWith('/')) ++files;
  ZipEngine1->ExtrBaseDir = target;
  // Options are rebuilt from empty for each archive, then folder names and overwriting are added.
  ZipEngine1->ExtrOptions = ExtrOpts();
  ZipEngine1->ExtrOptions.include(ExtrDirNames);
  ZipEngine1->ExtrOptions.include(ExtrOverWrite);
  ZipEngine1->FSpecArgs.clear();
  ZipEngine1->Extract();
  // Success needs no counted error, no cancel, and at least as many extracted members as the
  // directory lists files.
  return errors_ == 0 && !cancelled_ && ZipEngine1->SuccessCount() >= files;
}

bool TF_MFE::extractRar(const QString& archive, const QString& target) {
  errors_ = 0;
  rar->ArchiveName = archive;
  rar->TargetDir = target;
  rar->FilesToExtract().Clear();
  const bool ok = rar->Extract();
  // A true return from Extract is not enough: any rarError call or a cancel also fails the
  // archive.
  return ok && errors_ == 0 && !cancelled_;
}

void TF_MFE::bu_CloseClick() {
  // Outside a run Cancel closes the dialog. During a run it only raises the stop flags, which the
  // engines see at their next check; BitBtn1Click then ends its loop.
  if (!running_) {
    QDialog::reject();
    return;
  }
  cancelled_ = true;
  ZipEngine1->Cancel = true;
  rar->Stop = true;
}

void TF_MFE::reject() {
  // Escape or the close box during a run stop the run first.
  if (running_) {
    bu_CloseClick();
    return;
  }
  QDialog::reject();
}

// --- feedback of the dialog's engine

void TF_MFE::ZipEngine1Progress(TZipEngine*, ProgressType type, const QString&, int64_t size) {
  switch (type) {
    case ProgFileBegin: {
      // One step per 32768 bytes, at least one. The range goes to 1..10 first so that the value 1
      // fits before the maximum is set to steps, for example 1..3 for a 100000-byte member.
      const int64_t steps = std::max<int64_t>(size / kProgressStep, 1);
      ProgressBar1->setRange(1, 10);
      ProgressBar1->setValue(1);
      ProgressBar1->setMaximum(static_cast<int>(std::min<int64_t>(steps, INT32_MAX)));
      progressBytes_ = 0;
      break;
    }
    case ProgBytes: {
      // Sizes add up, and a negative one counts as 0. After 70000 bytes of a 3-step member the
      // value is 1 + 70000 / 32768 = 3, and it never passes the maximum.
      progressBytes_ += std::max<int64_t>(size, 0);
      const int64_t pos = ProgressBar1->minimum() + progressBytes_ / kProgressStep;
      ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(pos, ProgressBar1->maximum())));
      break;
    }
    // Between batches the bar returns to its starting state.
    case ProgBatchEnd:
      ProgressBar1->setRange(1, 10);
      ProgressBar1->setValue(1);
      progressBytes_ = 0;
      break;
    default: break;
  }
  // Every callback lets the event loop run, so the bar repaints and Cancel can be clicked during
  // the synchronous extraction.
  QCoreApplication::processEvents();
}

void TF_MFE::ZipEngine1Message(TZipEngine*, int code, const QString& text) {
  // Codes of zero or below are not counted as errors.
  if (code <= 0) return;
  // Counted even after a cancel, so a cancelled archive still fails.
  ++errors_;
  // The user's own cancel is not news.
  if (cancelled_) return;
  prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error message from DLL: ") + text, BtnOk);
}

// --- RAR handlers

void TF_MFE::rarExtracting(TRAR*, const RARHeaderDataEx& h) {
  la_File->setText(RarEntryName(h));
  uint64_t size = RarUnpSize(h);
  rarShift_ = 0;
  // Halves the size until it fits in an int and counts the halvings. For example, 5368709120 bytes
  // takes two halvings to reach 1342177280, so rarShift_ is 2 and positions are shifted by 2 as
  // well.
  while (size > uint64_t(INT32_MAX)) {
    size >>= 1;
    ++rarShift_;
  }
  ProgressBar1->setMinimum(0);
  ProgressBar1->setValue(0);
  ProgressBar1->setMaximum(static_cast<int>(size));
  QCoreApplication::processEvents();
}

int TF_MFE::rarProcessData(TRAR*, const unsigned char*, int, int64_t position) {
  // The position is scaled by the same shift as the size and capped at the maximum.
  ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(position >> rarShift_, ProgressBar1->maximum())));
  QCoreApplication::processEvents();
  return 1;
}

void TF_MFE::rarReqPassword(TRAR*, const RARHeaderDataEx&, QString& password) {
  password = prompts().secretText(QStringLiteral("Password required"), QStringLiteral("Password:"),
                                  TRAR::MaxPasswordLength);
}

int TF_MFE::rarVolumeChange(TRAR*, const QString& arcName, int mode) {
  // Only a request to ask goes to the user; any other mode gets 1 without a prompt.
  if (mode != RAR_VOL_ASK) return 1;
  // OK looks for the volume again; Cancel gives up this archive.
  const int answer = prompts().message(PromptKind::Information, QString(),
                                       QStringLiteral("Please Insert disk with ") + arcName, BtnOk | BtnCancel);
  return answer == BtnCancel ? 0 : 1;
}

void TF_MFE::rarError(TRAR*, int error) {
  ++errors_;
  if (cancelled_) return;
  prompts().message(PromptKind::Error, QString(), TRAR::ErrorText(error), BtnOk);
}
