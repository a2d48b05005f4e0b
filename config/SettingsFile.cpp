// Loading and saving the settings file through the configuration dialog's
// controls, and the start folders of the file dialogs.
#include "SettingsFile.h"

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "ColorPanel.h"
#include "NumberField.h"
#include "Prompts.h"
#include "ListFormat.h"
#include "SettingsKeys.h"
#include "Utils.h"
#include "SettingsDialog.h"

namespace {

const QString kUser = QStringLiteral("USER");
const QString kFolders = QStringLiteral("FOLDERS");

// Set while the default column layout is being installed and saved, so that
// the load at the end of that save cannot start another installation.
bool installingDefaultLayout = false;

// A radio button set from the file behaves as on the classic form: checking
// one unchecks its partner, unchecking one leaves its partner alone, so a pair
// can end up with neither checked.
void setRadio(QRadioButton* rb, bool on) {
  if (on) {
    rb->setChecked(true);
  } else {
    rb->setAutoExclusive(false);
    rb->setChecked(false);
    rb->setAutoExclusive(true);
  }
}

void loadKey(TF_Settings& s, const tovrik::ProfileFile& f, const SettingKey& k) {
  QWidget* control = s.findChild<QWidget*>(k.control);
  Q_ASSERT(control);
  switch (k.type) {
    case KeyType::Boolean: {
      const bool on = ReadBool(f, k.section, k.key, k.def == QLatin1String("1"));
      if (auto* rb = qobject_cast<QRadioButton*>(control)) setRadio(rb, on);
      else if (auto* b = qobject_cast<QAbstractButton*>(control)) b->setChecked(on);
      break;
    }
    case KeyType::Text: {
      const QString text = f.readString(k.section, k.key, k.def);
      if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(IsAcceptableNumberText(edit, text) ? (edit->validator() ? text.trimmed() : text) : k.def);
      else if (auto* box = qobject_cast<QComboBox*>(control); box && box->isEditable()) box->setEditText(text);
      else if (box)  // a fixed choice: an unknown value reads as the first
        box->setCurrentIndex(std::max(0, box->findText(text.trimmed().toLower())));
      break;
    }
    case KeyType::Integer: {
      const int v = ReadInteger(f, k.section, k.key, k.def.toInt());
      if (auto* panel = qobject_cast<TColorPanel*>(control)) panel->setValue(v);
      else if (auto* slider = qobject_cast<QSlider*>(control)) slider->setValue(v);
      break;
    }
  }
}

QString controlValue(const TF_Settings& s, const SettingKey& k) {
  QWidget* control = s.findChild<QWidget*>(k.control);
  Q_ASSERT(control);
  if (auto* b = qobject_cast<QAbstractButton*>(control)) return b->isChecked() ? "1" : "0";
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return NumberFieldText(edit);
  if (auto* box = qobject_cast<QComboBox*>(control)) return box->currentText();
  if (auto* panel = qobject_cast<TColorPanel*>(control)) return QString::number(panel->value());
  if (auto* slider = qobject_cast<QSlider*>(control)) return QString::number(slider->value());
  return QString();
}

// One entry "order=caption;flag;width" per column kind into its controls.
void applyColumnEntry(TF_Settings& s, QString entry) {
  ReplaceText(QStringLiteral("="), entry, QStringLiteral(";"), true);
  const QString kind = GetField(entry, 2, ';');
  QCheckBox* shown = s.ColumnCheck(kind);
  if (!shown) return;  // not one of the six captions
  s.ColumnWidth(kind)->setText(GetField(entry, 4, ';').trimmed());
  shown->setChecked(GetField(entry, 3, ';') == QLatin1String("True"));
  s.ColumnOrder(kind)->setText(GetField(entry, 1, ';'));
}

// The column lines in the dialog's order; two columns with the same order
// number share a key, and the later one wins it.
void writeColumns(const TF_Settings& s, tovrik::ProfileFile& f) {
  for (const QString& kind : TF_Settings::ColumnKinds()) {
    const QCheckBox* shown = s.ColumnCheck(kind);
    f.writeString(
        kUser, s.ColumnOrder(kind)->text(),
        shown->text() + ';' + (shown->isChecked() ? "True" : "False") + ';' + NumberFieldText(s.ColumnWidth(kind)));
  }
}

// A column entry of the file whose order or width is no number (or out of
// range) takes the default layout's order or width for its caption: the list
// leaves out an entry it cannot read, so a ticked column would vanish.
// Entries of other captions stay as they are.
QString repairedColumnEntry(const TF_Settings& s, const QString& entry) {
  QString fields = entry;
  ReplaceText(QStringLiteral("="), fields, QStringLiteral(";"), true);
  const QString kind = GetField(fields, 2, ';');
  const QLineEdit* width = s.ColumnWidth(kind);
  if (!width) return entry;
  std::optional<ColumnDef> standard;
  for (const QString& d : DefaultColumnDefs())
    if (const auto def = ParseColumnDef(d); def && def->caption == kind) standard = def;
  if (!standard) return entry;
  QString order = GetField(fields, 1, ';').trimmed();
  bool orderOk = false;
  const int orderValue = order.toInt(&orderOk);
  const bool orderGood = orderOk && orderValue >= 1 && orderValue <= 6;
  const QString widthText = GetField(fields, 4, ';');
  const bool widthGood = IsAcceptableNumberText(width, widthText);
  if (orderGood && widthGood) return entry;
  if (!orderGood) order = QString::number(standard->order);
  return order + '=' + kind + ';' + GetField(fields, 3, ';') + ';' +
         (widthGood ? widthText.trimmed() : QString::number(standard->width));
}

// The default columns into the controls and the file; the save's load finds
// the six columns. The owner lays out its list meanwhile, so that the list
// shows the default columns even when the file cannot be written.
void installDefaultLayout(TF_Settings& s) {
  if (installingDefaultLayout) return;
  installingDefaultLayout = true;
  s.SetDefaultColumns();
  if (s.Events.OnDefaultLayout) s.Events.OnDefaultLayout();
  SaveSettings(s);
  installingDefaultLayout = false;
}

}  // namespace

void LoadSettings(TF_Settings& s) {
  const tovrik::ProfileFile f(s.SettingsFile());
  // Table order also settles the radio pairs: the later key of a pair wins.
  for (const SettingKey& k : SettingKeys()) loadKey(s, f, k);

  LoadedSettings loaded{s.ed_Server->text(), s.ed_Port->text(), s.ed_Name->text(), s.ed_EMail->text(), {}};
  QStringList& columns = loaded.ColumnDefs;
  columns = f.readSection(kUser);
  for (QString& entry : columns) entry = repairedColumnEntry(s, entry);
  const bool complete = columns.size() > 5;
  if (complete) {
    columns.sort();
    for (int i = 0; i < 6; ++i) applyColumnEntry(s, columns[i]);
  }
  if (s.Events.OnLoaded) s.Events.OnLoaded(loaded);
  if (!complete) installDefaultLayout(s);

  if (s.Events.OnApplied)
    s.Events.OnApplied(ListLooks{s.pa_HeaderColor->color(), s.pa_WindowColor->color(), s.cb_Vert->isChecked(),
                                 s.cb_Hor->isChecked(), s.cb_Tooltip->isChecked()});
}

bool SaveSettings(TF_Settings& s) {
  tovrik::ProfileFile f(s.SettingsFile());
  // One atomic write: a file that cannot be written stays as it was.
  f.beginBatch();
  bool columnsWritten = false;
  for (const SettingKey& k : SettingKeys()) {
    if (!columnsWritten && k.section == kSectionAfterUser) {
      writeColumns(s, f);
      columnsWritten = true;
    }
    f.writeString(k.section, k.key, controlValue(s, k));
  }
  if (!f.commit()) {
    tovrik::prompts().error(f.errorString());
    return false;
  }
  if (s.Events.OnSaved) s.Events.OnSaved(s.cb_Tooltip->isChecked());
  LoadSettings(s);
  return true;
}

QString InitialFolder(TF_Settings& s, const QString& kind) {
  if (kind == QLatin1String("S")) {
    if (s.rb_WinDef->isChecked()) return DefaultFolder();
    const QString folder = s.ed_StartUp->text();
    return QFileInfo(folder).isDir() ? folder : QString();  // empty: where the system places the dialog
  }
  QString folder;
  if (kind == QLatin1String("E")) {
    folder = s.rb_Extr->isChecked()
                 ? tovrik::ProfileFile(s.SettingsFile()).readString(kFolders, "LASTE", DefaultFolder())
                 : s.ed_Extract->text();
  } else if (kind == QLatin1String("A")) {
    folder = s.rb_Last->isChecked()
                 ? tovrik::ProfileFile(s.SettingsFile()).readString(kFolders, "LASTA", DefaultFolder())
                 : s.ed_Add->text();
  }
  return QFileInfo(folder).isDir() ? folder : DefaultFolder();
}

bool RememberLastFolder(TF_Settings& s, const QString& kind, const QString& path) {
  QString key;
  if (kind == QLatin1String("E") && s.rb_Extr->isChecked()) key = QStringLiteral("LASTE");
  if (kind == QLatin1String("A") && s.rb_Last->isChecked()) key = QStringLiteral("LASTA");
  if (key.isEmpty()) return true;  // the "Other" choice keeps its own folder
  tovrik::ProfileFile f(s.SettingsFile());
  if (f.writeString(kFolders, key, path)) return true;
  tovrik::prompts().error(f.errorString());
  return false;
}
