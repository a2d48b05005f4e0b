// RAR mode of the main window: a RAR archive listed, extracted and tested
// through the window's TRAR component, with its events shown in the file
// list, the status bar and message boxes.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "DateTimeText.h"
#include "ExtractCount.h"
#include "ListFormat.h"
#include "Prompts.h"
#include "QtPrompts.h"
#include "SettingsFile.h"
#include "SortGrid.h"
#include "Utils.h"
#include "ExtractDialog.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

using tovrik::BtnCancel;
using tovrik::BtnOk;
using tovrik::PromptKind;
using tovrik::prompts;

namespace {

// Shown in an error box by RefuseInRarMode when a command that only works on ZIP archives is used
// while a RAR archive is open.
const QString kRarRefusal = QStringLiteral("Tovrik don't support this action on RAR files!");

// Compressed size as a whole percentage of the unpacked size, as the ZIP
// listing shows it, for sizes beyond 32 bits.
QString ratioText(uint64_t packed, uint64_t unpacked) {
  // A zero size on either side gives "0%", which also keeps the division below from dividing by
  // zero.
  if (packed == 0 || unpacked == 0) return QStringLiteral("0%");
  // The product is formed in 128 bits so that packed * 100 cannot overflow for 64-bit sizes. The
  // division truncates: packed 300 and unpacked 1000 give 30000 / 1000 = 30, shown as "30%".
  const auto ratio = static_cast<uint64_t>(static_cast<unsigned __int128>(packed) * 100 / unpacked);
  return QString::number(ratio) + QLatin1Char('%');
}

}  // namespace

// Each TRAR event is forwarded to the window's handler of the matching name. OnExtract is not
// bound here, because RarExtract sets it for one run and clears it afterwards.
void TMainform::BindRarEvents() {
  rar->OnListFile = [this](TRAR* s, const RARHeaderDataEx& h) { rarListFile(s, h); };
  rar->OnExtracting = [this](TRAR* s, const RARHeaderDataEx& h) { rarExtracting(s, h); };
  // The handler's return value goes back to the library; rarProcessData always returns 1.
  rar->OnProcessData = [this](TRAR* s, const unsigned char* a, int n, int64_t pos) {
    return rarProcessData(s, a, n, pos);
  };
  rar->OnTesting = [this](TRAR* s, const RARHeaderDataEx& h) { rarTesting(s, h); };
  rar->OnTested = [this](TRAR* s, const RARHeaderDataEx& h, bool ok) { rarTested(s, h, ok); };
  rar->OnVolumeChange = [this](TRAR* s, const QString& name, int mode) { return rarVolumeChange(s, name, mode); };
  rar->OnReqPassword = [this](TRAR* s, const RARHeaderDataEx& h, QString& pw) { rarReqPassword(s, h, pw); };
  rar->OnError = [this](TRAR* s, int code) { rarError(s, code); };
}

// Returns true, after an error box, only in RAR mode, so a command handler can stop at once when
// it gets true.
bool TMainform::RefuseInRarMode() {
  if (!RarMode) return false;
  prompts().message(PromptKind::Error, QString(), kRarRefusal, BtnOk);
  return true;
}

// Goes through SetCommandEnabled, so a command disabled while an operation holds the lock stays
// disabled when UnlockCommands restores the saved states. Null actions are skipped.
void TMainform::DisableRarCommands() {
  for (QAction* a : {Splitarchive1, MakeSelfExtractedfile1, Add1, Delete1, Viewfile1, Executefile1, Install1, Add2,
                     Delete3, MakeEXEfile1, Run1, Install2})
    if (a) SetCommandEnabled(a, false);
}

// The window's handlers let it process messages while a RAR operation runs:
// a second one started from a menu then is refused before it changes
// anything.
static bool refuseWhileBusy() {
  // TRAR::Busy is static, so any RAR operation that is running blocks a second one.
  if (!TRAR::Busy()) return false;
  prompts().message(PromptKind::Error, QString(), TRAR::ErrorText(TRAR::ErrBusy), BtnOk);
  return true;
}

void TMainform::OpenRarArchive(const QString& path) {
  // The busy check comes first, so a refused open leaves the current archive, its rows and RarMode
  // untouched.
  if (refuseWhileBusy()) return;
  MailAttachments.clear();
  ArchiveChanged = false;
  ClearGrid();
  RarMode = true;
  SetArchiveCommands(true);
  rar->ArchiveName = path;
  RarListArchive();
  ShowArchiveTitle(path);
  RecordRecent(path);
  BuildRecentMenu();
}

// --- listing

void TMainform::RarListArchive() {
  // The counters and the name list are rebuilt from zero. Each row is appended with the index its
  // name gets in rarEntryNames_, and RarExtract maps grid rows back to names through that index.
  ListedCount = 0;
  ListedBytes = 0;
  rarEntryNames_.clear();
  rarColumns_.clear();
  // Only visible columns whose caption names a known kind and whose 1-based order fits the grid
  // are filled. For example, order 3 fills grid column 2, while order 0 or an order beyond
  // ColCount is skipped.
  for (const QString& entry : ColumnDefs) {
    const auto def = ParseColumnDef(entry);
    if (!def || !def->visible) continue;
    const auto kind = ColumnKindOf(def->caption);
    const int column = def->order - 1;
    if (kind && column >= 0 && column < StringGrid1->ColCount())
      rarColumns_.emplace_back(static_cast<int>(*kind), column);
  }
  // The formats and the row buffer are prepared once before List, because rarListFile runs for
  // every entry during it.
  rarFormats_ = ListCellFormats();
  rarRows_ = GridRows(StringGrid1->ColCount());
  StringGrid1->setScrollBarsShown(false);
  rar->List();
  // With no entries, the grid is left as it was. Otherwise the rows go in with no fixed rows, then
  // the header is fixed again and the first member row is selected.
  if (rarRows_.rowCount() > 0) {
    StringGrid1->FixedRows = 0;
    StringGrid1->setRowCount(1);
    StringGrid1->setRows(std::move(rarRows_));
    StringGrid1->FixedRows = 1;
    StringGrid1->setSelection(GridRect{0, 1, StringGrid1->ColCount() - 1, 1});
  }
  // Empties the buffer after its rows were moved into the grid.
  rarRows_ = GridRows();
  StringGrid1->setScrollBarsShown(true);
  // The selection panel follows the new rows, as after a ZIP listing.
  ShowPanelTotals();
}

// Called once per entry during rar->List(). It adds the entry's unpacked size to ListedBytes, so
// the totals cover the whole archive.
void TMainform::rarListFile(TRAR*, const RARHeaderDataEx& h) {
  const QString name = RarEntryName(h);
  const uint64_t size = RarUnpSize(h), packed = RarPackSize(h);
  const size_t row = rarRows_.appendRow(static_cast<int>(rarEntryNames_.size()));
  rarEntryNames_ << name;
  ++ListedCount;
  ListedBytes += static_cast<qint64>(size);
  const CellFormats& formats = rarFormats_;
  for (const auto& [kind, column] : rarColumns_) {
    QString text;
    switch (static_cast<ColumnKind>(kind)) {
      case ColumnKind::Filename: text = name; break;
      case ColumnKind::Size: text = QString::number(size); break;
      case ColumnKind::Packed: text = QString::number(packed); break;
      case ColumnKind::Modified:
        text = ModifiedText(h.FileTime, formats.dateFormat, formats.timeFormat, formats.locale);
        break;
      case ColumnKind::Ratio: text = ratioText(packed, size); break;
      // The path column stays empty for RAR entries.
      case ColumnKind::Path: break;
    }
    rarRows_.setCell(row, column, text);
  }
}

// --- extract

void TMainform::RarExtract() {
  if (refuseWhileBusy()) return;
  TExtract dlg(this);
  // Preselects option 1 when three or more rows are selected, and option 0 otherwise.
  dlg.RadioGroup3->setItemIndex(SelectedRowCount() >= 3 ? 1 : 0);
  if (F_Settings) dlg.SelectFolder(InitialFolder(*F_Settings, "E"));
  // Set before the dialog runs, so it stays true unless the dialog changes it.
  ExtractValues().DialogCancelled = true;
  tovrik::runDialog(dlg);
  const ExtractDialogValues& v = ExtractValues();
  if (!dlg.ClosedByOk() || v.TargetFolder.isEmpty()) return;
  if (ListedRowCount() == 0) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error :No file(s) to extract"), BtnOk);
    return;
  }
  if (F_Settings) RememberLastFolder(*F_Settings, "E", v.TargetFolder);
  // The list is cleared on every run and stays empty when all members are chosen.
  rar->FilesToExtract().Clear();
  if (!v.AllMembers) {
    const GridRect sel = StringGrid1->Selection();
    // Rows whose index falls outside the name list add nothing.
    for (int row = sel.Top; row <= sel.Bottom; ++row) {
      const int i = entryIndexOfRow(row);
      if (i >= 0 && i < rarEntryNames_.size()) rar->FilesToExtract().Add(rarEntryNames_[i]);
    }
    if (rar->FilesToExtract().isEmpty()) {
      prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error :No file(s) selected"), BtnOk);
      return;
    }
  }
  BeginOperation(QStringLiteral("Extracting files"), true);
  rar->TargetDir = v.TargetFolder;
  rarExtractedCount_ = 0;
  // Only a file the library wrote counts; one that began and failed is named.
  QStringList failed;
  // The handler holds the local list by reference, so Unbind clears OnExtract when the block ends,
  // also if Extract throws, before failed goes out of scope.
  rar->OnExtract = [this, &failed](TRAR*, const RARHeaderDataEx& h, bool ok) {
    if (ok) ++rarExtractedCount_;
    else failed << RarEntryName(h);
  };
  {
    struct Unbind {
      TRAR& rar;
      ~Unbind() { rar.OnExtract = nullptr; }
    } unbind{*rar};
    rar->Extract();
  }
  // The progress is hidden before the report box, so the commands come back and the totals show
  // under it. The box is skipped when the run was stopped through rar->Stop.
  HideProgress();
  if ((!F_Settings || F_Settings->cb_AfterExtracted->isChecked()) && !rar->Stop)
    prompts().message(PromptKind::Information, QString(), ExtractedCountText(rarExtractedCount_, failed), BtnOk);
  EndOperation();
  ShowListTotals();
}

void TMainform::rarExtracting(TRAR*, const RARHeaderDataEx& h) {
  Panel3->setText(QStringLiteral("Extracting file"));
  Panel4->setText(RarEntryName(h));
  // A size beyond the bar's int range is counted in larger units.
  uint64_t size = RarUnpSize(h);
  // For example, a 5368709120-byte entry is halved twice to 1342177280, so the shift is 2 and
  // every position is divided by 4 in rarProcessData.
  rarProgressShift_ = 0;
  while (size > uint64_t(INT32_MAX)) {
    size >>= 1;
    ++rarProgressShift_;
  }
  ProgressBar1->setMinimum(0);
  ProgressBar1->setValue(0);
  ProgressBar1->setMaximum(static_cast<int>(size));
  QCoreApplication::processEvents();
}

int TMainform::rarProcessData(TRAR*, const unsigned char*, int, int64_t position) {
  // The shifted position is clamped to the bar's maximum.
  ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(position >> rarProgressShift_, ProgressBar1->maximum())));
  QCoreApplication::processEvents();
  return 1;
}

// --- test

void TMainform::RarTestArchive() {
  if (refuseWhileBusy()) return;
  // No progress bar is shown for a test, but the cancel button is, so CancelButClick can set
  // rar->Stop.
  BeginOperation(QStringLiteral("Testing archive"), false);
  CancelBut->show();
  rar->FilesToTest().Clear();
  const bool ok = rar->Test();
  EndOperation();
  ShowListTotals();
  prompts().message(PromptKind::Information, QString(),
                    ok ? QStringLiteral("Archive is OK") : QStringLiteral("Archive is corrupted"), BtnOk);
}

void TMainform::rarTesting(TRAR*, const RARHeaderDataEx& h) {
  Panel3->setText(QStringLiteral("Testing file"));
  Panel4->setText(RarEntryName(h));
}

void TMainform::rarTested(TRAR*, const RARHeaderDataEx& h, bool result) {
  if (!result)
    prompts().message(PromptKind::Warning, QString(), RarEntryName(h) + QStringLiteral("Has CRC ERROR"), BtnOk);
  // Lets the window handle events between tested entries.
  QCoreApplication::processEvents();
}

// --- the other events

void TMainform::rarError(TRAR*, int error) {
  prompts().message(PromptKind::Error, QString(), TRAR::ErrorText(error), BtnOk);
}

int TMainform::rarVolumeChange(TRAR*, const QString& arcName, int mode) {
  // For any mode other than RAR_VOL_ASK, it returns 1 without asking.
  if (mode != RAR_VOL_ASK) return 1;
  // OK looks for the volume again; Cancel ends the operation.
  const int answer = prompts().message(PromptKind::Information, QString(),
                                       QStringLiteral("Please Insert disk with ") + arcName, BtnOk | BtnCancel);
  // Any answer other than Cancel counts as OK.
  return answer == BtnCancel ? 0 : 1;
}

void TMainform::rarReqPassword(TRAR*, const RARHeaderDataEx&, QString& password) {
  // Whatever is typed replaces the password, and the entry length is limited to
  // TRAR::MaxPasswordLength.
  password = prompts().secretText(QStringLiteral("Password required"), QStringLiteral("Password:"),
                                  TRAR::MaxPasswordLength);
}
