/*
 * Builds the configuration dialog, fills its controls from the settings file and saves them on OK.
 * On each show by the program it takes a snapshot of the value and enabled state of every named
 * control. Cancel, Escape or a No to the defaults prompt restore that snapshot, so edits made
 * since the show are undone. Column controls are found by name: ch_, la_ or ed_ followed by one of
 * the six column kinds.
 */
#include "SettingsDialog.h"

#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QScreen>
#include <QShowEvent>

#include "Prompts.h"
#include "SettingsFile.h"
#include "BrowseFolderDialog.h"

using tovrik::prompts;

TF_Settings::TF_Settings(const QString& settingsFile, SettingsEvents events, QWidget* parent)
    : QDialog(parent), Events(std::move(events)), settingsFile_(settingsFile) {
  BuildFrame();
  Connect();
  // The dialog's sizes are where the layout starts; it grows where the font needs it.
  setFixedSize(QSize(376, 420).expandedTo(sizeHint()));
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  FormCreate();
}

// The six column kinds, used to build child names and to refuse any other kind.
const QStringList& TF_Settings::ColumnKinds() {
  static const QStringList kinds = {"Filename", "Size", "Packed", "Modified", "Ratio", "Path"};
  return kinds;
}

// Returns nullptr for an unknown kind, or when no child of that name exists.
QCheckBox* TF_Settings::ColumnCheck(const QString& kind) const {
  return ColumnKinds().contains(kind) ? findChild<QCheckBox*>(QStringLiteral("ch_") + kind) : nullptr;
}

QLabel* TF_Settings::ColumnOrder(const QString& kind) const {
  return ColumnKinds().contains(kind) ? findChild<QLabel*>(QStringLiteral("la_") + kind) : nullptr;
}

QLineEdit* TF_Settings::ColumnWidth(const QString& kind) const {
  return ColumnKinds().contains(kind) ? findChild<QLineEdit*>(QStringLiteral("ed_") + kind) : nullptr;
}

void TF_Settings::Connect() {
  connect(bu_Ok, &QToolButton::clicked, this, &TF_Settings::bu_OkClick);
  connect(bu_Cancel, &QToolButton::clicked, this, &TF_Settings::bu_CancelClick);
  connect(bu_Default, &QPushButton::clicked, this, &TF_Settings::bu_DefaultClick);

  // Each spin button's up and down signals go to its column's pair of handlers.
  const std::pair<TSpinButton*, std::pair<void (TF_Settings::*)(), void (TF_Settings::*)()>> spins[] = {
      {sb_Filename, {&TF_Settings::sb_FilenameUpClick, &TF_Settings::sb_FilenameDownClick}},
      {sb_Size, {&TF_Settings::sb_SizeUpClick, &TF_Settings::sb_SizeDownClick}},
      {sb_Packed, {&TF_Settings::sb_PackedUpClick, &TF_Settings::sb_PackedDownClick}},
      {sb_Modified, {&TF_Settings::sb_ModifiedUpClick, &TF_Settings::sb_ModifiedDownClick}},
      {sb_Ratio, {&TF_Settings::sb_RatioUpClick, &TF_Settings::sb_RatioDownClick}},
      {sb_Path, {&TF_Settings::sb_PathUpClick, &TF_Settings::sb_PathDownClick}},
  };
  for (const auto& [spin, handlers] : spins) {
    connect(spin, &TSpinButton::upClicked, this, handlers.first);
    connect(spin, &TSpinButton::downClicked, this, handlers.second);
  }

  for (TColorPanel* panel : {pa_HeaderColor, pa_WindowColor})
    connect(panel, &TColorPanel::clicked, this, [this, panel] { pa_HeaderColorClick(panel); });

  connect(rb_ExtGraphic, &QRadioButton::clicked, this, &TF_Settings::rb_ExtGraphicClick);
  connect(rb_BuiltGraphic, &QRadioButton::clicked, this, &TF_Settings::rb_BuiltGraphicClick);
  // Leaving any of these fields triggers the editor check in eventFilter.
  for (QLineEdit* field : {ed_Editor, ed_Graphic, ed_Formats, ed_Virus, ed_VirusPar}) field->installEventFilter(this);

  const std::pair<QToolButton*, void (TF_Settings::*)()> browse[] = {
      {bu_Startup, &TF_Settings::bu_StartupClick}, {bu_Extract, &TF_Settings::bu_ExtractClick},
      {bu_Add, &TF_Settings::bu_AddClick},         {bu_Temp, &TF_Settings::bu_TempClick},
      {bu_Path, &TF_Settings::bu_PathClick},       {bu_GetTexTDir, &TF_Settings::bu_GetTexTDirClick},
      {bu_Graphic, &TF_Settings::bu_GraphicClick}, {bu_PathVirus, &TF_Settings::bu_PathVirusClick},
  };
  for (const auto& [button, handler] : browse) connect(button, &QToolButton::clicked, this, handler);
}

void TF_Settings::FormCreate() {
  // The controls are filled before the first show, so FormShow's snapshot holds the loaded values.
  LoadSettings(*this);
  if (rb_ExtGraphic->isChecked()) {
    ed_Graphic->setEnabled(true);
    ed_Formats->setEnabled(true);
  }
}

void TF_Settings::bu_OkClick() {
  if (!SaveSettings(*this)) return;  // the message is shown; the dialog stays open
  // OnConfirmed runs only after a successful save, and before the dialog closes.
  if (Events.OnConfirmed) Events.OnConfirmed();
  accept();
}

void TF_Settings::bu_CancelClick() { reject(); }

void TF_Settings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show by the program takes a new snapshot; a spontaneous show from the window system, such as
  // a restore, keeps the old one.
  if (!event->spontaneous()) FormShow();
}

void TF_Settings::FormShow() {
  shownState_.clear();
  // Unnamed widgets are skipped. Checkable buttons are tested first, so radio buttons and check
  // boxes store a bool; a label is kept only when it is a column's order label.
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->objectName().isEmpty()) continue;
    QVariant value;
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) value = b->isChecked();
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) value = edit->text();
    else if (auto* box = qobject_cast<QComboBox*>(w)) value = box->currentText();
    else if (auto* slider = qobject_cast<QSlider*>(w)) value = slider->value();
    else if (auto* panel = qobject_cast<TColorPanel*>(w)) value = panel->value();
    else if (w->objectName().startsWith(QLatin1String("la_")) && ColumnOrder(w->objectName().mid(3)) == w)
      value = ColumnOrder(w->objectName().mid(3))->text();  // a column's order number
    else continue;
    shownState_.append({w, value, w->isEnabled()});
  }
}

void TF_Settings::RestoreShownState() {
  for (const ControlState& s : shownState_) {
    QWidget* w = s.control.data();
    // A control deleted since the show is skipped.
    if (!w) continue;
    if (auto* rb = qobject_cast<QRadioButton*>(w)) {
      // Both of a pair are set as noted, even an unchecked one.
      rb->setAutoExclusive(false);
      rb->setChecked(s.value.toBool());
      rb->setAutoExclusive(true);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->setChecked(s.value.toBool());
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      edit->setText(s.value.toString());
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
      box->setCurrentText(s.value.toString());
    } else if (auto* slider = qobject_cast<QSlider*>(w)) {
      slider->setValue(s.value.toInt());
    } else if (auto* panel = qobject_cast<TColorPanel*>(w)) {
      panel->setValue(s.value.toInt());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(s.value.toString());
    }
    // The enabled state is restored for every kept control, whatever its kind.
    w->setEnabled(s.enabled);
  }
}

void TF_Settings::reject() {
  // Cancel, Escape and the close box undo all edits since the last show before the dialog closes.
  RestoreShownState();
  QDialog::reject();
}

void TF_Settings::SetDefaultColumns() {
  struct Default {
    const char* kind;
    bool shown;
    const char* order;
    const char* width;
  };
  // Order numbers 1 to 6 are used once each. Every kind here needs its ch_, la_ and ed_ child,
  // since the lookups are used without a null check.
  static const Default defaults[] = {
      {"Filename", true, "1", "80"},  {"Packed", true, "2", "84"}, {"Size", true, "3", "84"},
      {"Modified", true, "4", "100"}, {"Path", true, "5", "100"},  {"Ratio", false, "6", "30"},
  };
  for (const Default& d : defaults) {
    const QString kind = QLatin1String(d.kind);
    ColumnCheck(kind)->setChecked(d.shown);
    ColumnOrder(kind)->setText(QLatin1String(d.order));
    ColumnWidth(kind)->setText(QLatin1String(d.width));
  }
}

void TF_Settings::bu_DefaultClick() {
  if (prompts().confirm(QStringLiteral("Are you sure?")) == tovrik::BtnYes) {
    // Applied and saved like OK, so the file list shows the layout at once.
    SetDefaultColumns();
    bu_OkClick();
    return;
  }
  // No: the dialog closes as it does with OK, but changes nothing.
  RestoreShownState();
  accept();
}

void TF_Settings::StepOrder(QLabel* order, int step) {
  const int n = order->text().toInt();
  // Keeps the order within 1..6: "3" with +1 becomes "4", while "6" with +1 stays "6".
  if ((step < 0 && order->text() == QLatin1String("1")) || (step > 0 && order->text() == QLatin1String("6"))) return;
  order->setText(QString::number(n + step));
}

void TF_Settings::pa_HeaderColorClick(TColorPanel* sender) {
  tovrik::PromptRgb color = sender->color().rgba();
  // The current colour is offered as the start. Only an accepted pick changes the panel, and then
  // the stored value is replaced by the picked colour's value.
  if (prompts().pickColor(color)) sender->setColor(QColor::fromRgba(color));
}

void TF_Settings::rb_ExtGraphicClick() {
  if (!rb_ExtGraphic->isChecked()) return;
  ed_Graphic->setEnabled(true);
  ed_Formats->setEnabled(true);
}

void TF_Settings::rb_BuiltGraphicClick() {
  if (!rb_BuiltGraphic->isChecked()) return;
  ed_Graphic->setEnabled(false);
  ed_Formats->setEnabled(false);
}

void TF_Settings::ed_EditorExit() {
  // Whichever of the viewer fields was left, the text viewer's path is checked.
  if (!QFileInfo(ed_Editor->text()).isFile()) prompts().warning(QStringLiteral("Can't find editor!"));
}

bool TF_Settings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // Only the user moving on counts, not the window losing its activation
    // (which the warning box itself causes).
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) ed_EditorExit();
  }
  // The event is passed on, so the field still loses focus normally.
  return QDialog::eventFilter(watched, event);
}

void TF_Settings::BrowseInto(const QString& caption, QLineEdit* field) {
  TF_Browse browse(this);
  browse.setWindowTitle(caption);
  // Starts at the field's folder, or otherwise at the folder containing its text. If neither is a
  // folder, the home folder set by the constructor stays selected.
  browse.SetPath(QFileInfo(field->text()).isDir() ? field->text() : QFileInfo(field->text()).absolutePath());
  if (browse.exec() == QDialog::Accepted) {
    const QString folder = browse.SelectedPath();
    // Cancel, or an empty selection, leaves the field unchanged.
    if (!folder.isEmpty()) field->setText(folder);
  }
}
