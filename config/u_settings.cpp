/*
 * Creates the dialog's controls, names each one after its public member, stacks them in one form
 * column and then hands the finished dialog to LoadSettings. Other windows read these members as
 * the live settings, so every control must exist before LoadSettings runs; the constructor calls
 * it last for that reason.
 */
#include "u_settings.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "Settings.h"

TF_Settings::TF_Settings(TMainform* mainform, QWidget* parent) : QDialog(parent), Mainform(mainform) {
  setObjectName("F_Settings");
  setWindowTitle(QStringLiteral("Settings"));
  // Sets the object name and returns the same pointer with its own type, so each typed member can
  // take the result directly.
  auto make = [this](auto* w, const char* name) {
    w->setObjectName(name);
    return w;
  };
  cb_Outside = make(new QCheckBox(QStringLiteral("Accept files outside Tovrik"), this), "cb_Outside");
  cb_AskzipName = make(new QCheckBox(QStringLiteral("Ask Zipname before if new archive"), this), "cb_AskzipName");
  ed_Zipname = make(new QLineEdit(this), "ed_Zipname");
  cb_OpenStart = make(new QCheckBox(QStringLiteral("Open favorites window on start"), this), "cb_OpenStart");
  FormatCB = make(new QCheckBox(QStringLiteral("&Format each disk first"), this), "FormatCB");
  CheckBox1 = make(new QCheckBox(QStringLiteral("Automatically use disk spanning when writing to removable media"), this),
                   "CheckBox1");
  ed_StartUp = make(new QLineEdit(this), "ed_StartUp");
  rb_WinDef = make(new QRadioButton(QStringLiteral("Windows default"), this), "rb_WinDef");
  rb_OtherWin = make(new QRadioButton(QStringLiteral("Other"), this), "rb_OtherWin");
  auto* layout = new QFormLayout(this);
  layout->addRow(cb_Outside);
  layout->addRow(cb_AskzipName);
  layout->addRow(ed_Zipname);
  layout->addRow(cb_OpenStart);
  layout->addRow(FormatCB);
  layout->addRow(CheckBox1);
  layout->addRow(rb_WinDef);
  layout->addRow(rb_OtherWin);
  layout->addRow(ed_StartUp);
  // This runs only after every control and the layout exist.
  LoadSettings(*this);
}
