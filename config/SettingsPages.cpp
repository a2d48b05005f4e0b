// The configuration dialog's frame and its six pages.
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ListFormat.h"
#include "NumberField.h"
#include "SettingsDialog.h"

namespace {
// Sets the objectName that SettingKeys rows refer to and returns the same pointer, so a control is
// created, named and stored in one expression. A name that differs from its table row leaves
// findChild in SettingsFile.cpp without a control, and its assertion fails.
template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

// A named tool button labelled "...", given a parent so it is owned before it is laid out.
QToolButton* browseButton(QWidget* parent, const char* name) {
  auto* b = named(new QToolButton(parent), name);
  b->setText(QStringLiteral("..."));
  return b;
}

// A field with its "..." button on one line.
QHBoxLayout* fieldWithButton(QLineEdit* field, QToolButton* button) {
  // The field gets stretch factor 1, so widening the group widens the field while the button keeps
  // its own size. The row layout has no parent; it is owned by whichever layout it is added to.
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  row->addWidget(field, 1);
  row->addWidget(button);
  return row;
}

// A group with a radio pair over a field and its "..." button.
QGroupBox* folderGroup(QWidget* parent, const QString& title, QRadioButton* first, QRadioButton* second,
                       QLineEdit* field, QToolButton* button) {
  // Adding a layout to the group's layout reparents its widgets to the group, so radio buttons
  // created without a parent end up as children of this group; as auto-exclusive radios they then
  // form one set per group rather than one set of six across the page. With first null no radio
  // row is made, as for the temporary folder; second is used only when first is given.
  auto* group = new QGroupBox(title, parent);
  auto* layout = new QVBoxLayout(group);
  if (first) {
    auto* radios = new QHBoxLayout;
    radios->addWidget(first);
    radios->addWidget(second);
    radios->addStretch(1);
    layout->addLayout(radios);
  }
  layout->addLayout(fieldWithButton(field, button));
  return group;
}
}  // namespace

// Must run before anything uses the member pointers, because the page builders it calls create and
// assign every control. The dialog is three bands stacked vertically: a title label, the tab
// widget, and a black strip holding OK and Cancel.
void TF_Settings::BuildFrame() {
  setObjectName(QStringLiteral("F_Settings"));
  // A single space keeps the title bar blank; the bold label below names the dialog.
  setWindowTitle(QStringLiteral(" "));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  auto* title = named(new QLabel(QStringLiteral("Configuration"), this), "la_Title");
  // Without auto-fill the label would not paint the palette's Window colour, and the white text
  // would stand on the dialog's own background.
  title->setAutoFillBackground(true);
  QPalette tp = title->palette();
  tp.setColor(QPalette::Window, tp.color(QPalette::Dark));
  tp.setColor(QPalette::WindowText, Qt::white);
  title->setPalette(tp);
  QFont tf = title->font();
  tf.setBold(true);
  // Scales the current point size, so the title keeps 1.4 times whatever font the platform gives;
  // for a 9-point font that is 12.6 points.
  tf.setPointSizeF(tf.pointSizeF() * 1.4);
  title->setFont(tf);
  title->setContentsMargins(10, 6, 10, 6);

  PageControl1 = named(new QTabWidget(this), "PageControl1");
  PageControl1->setUsesScrollButtons(false);  // every tab caption in full
  // Together with the scroll buttons being off, no caption is shortened, so the tab bar asks for
  // room for all six tabs and the dialog cannot be made narrower than that.
  PageControl1->setElideMode(Qt::ElideNone);
  PageControl1->addTab(BuildUserInterfacePage(), QStringLiteral("User Interface"));
  PageControl1->addTab(BuildFoldersPage(), QStringLiteral("Folders"));
  PageControl1->addTab(BuildSystemPage(), QStringLiteral("System"));
  PageControl1->addTab(BuildLocationsPage(), QStringLiteral("Locations"));
  // A single ampersand in tab text marks a keyboard shortcut, so "&&" is needed to show one
  // ampersand.
  PageControl1->addTab(BuildZipEmailPage(), QStringLiteral("Zip && Email"));
  PageControl1->addTab(BuildMultiDiskPage(), QStringLiteral("Multi.disk.vol"));

  auto* bottom = named(new QFrame(this), "pa_Buttons");
  // As with the title, auto-fill paints the black Window colour; ButtonText is set to white as
  // well, since the tool buttons draw their text with that role.
  bottom->setAutoFillBackground(true);
  QPalette bp = bottom->palette();
  bp.setColor(QPalette::Window, Qt::black);
  bp.setColor(QPalette::WindowText, Qt::white);
  bp.setColor(QPalette::ButtonText, Qt::white);
  bottom->setPalette(bp);
  auto* buttons = new QHBoxLayout(bottom);
  buttons->setContentsMargins(8, 4, 8, 4);
  buttons->addStretch(1);
  bu_Ok = named(new QToolButton(bottom), "bu_Ok");
  // The ampersand makes Alt+O, and on the next button Alt+C, press these buttons.
  bu_Ok->setText(QStringLiteral("&Ok"));
  bu_Cancel = named(new QToolButton(bottom), "bu_Cancel");
  bu_Cancel->setText(QStringLiteral("&Cancel"));
  // Auto-raise draws the buttons flat on the black strip until the pointer is over them; the
  // 75-pixel minimum gives both the same width.
  for (QToolButton* b : {bu_Ok, bu_Cancel}) {
    b->setAutoRaise(true);
    b->setMinimumWidth(75);
    buttons->addWidget(b);
  }

  auto* layout = new QVBoxLayout(this);
  // No outer margins or spacing, so the title band and the button strip reach the dialog's edges;
  // only the tab widget is inset, by 6 pixels, through the middle layout.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(title);
  auto* middle = new QVBoxLayout;
  middle->setContentsMargins(6, 6, 6, 6);
  middle->addWidget(PageControl1);
  // Stretch factor 1 gives any extra height to the tab widget rather than to the two bands.
  layout->addLayout(middle, 1);
  layout->addWidget(bottom);
}

// Builds the file-window page: a grid of six column lines, the colour and date/time fields beside
// it, and three check boxes below. The column controls start empty and unchecked; a load or
// SetDefaultColumns fills them.
QWidget* TF_Settings::BuildUserInterfacePage() {
  auto* page = new QWidget;
  auto* fileWindow = new QGroupBox(QStringLiteral("File window"), page);

  auto* columns = new QGroupBox(QStringLiteral("Columns"), fileWindow);
  auto* grid = new QGridLayout(columns);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(4);
  // Row 0 holds the headings; "Order" spans grid columns 1 and 2, over the order label and its
  // spin button.
  grid->addWidget(new QLabel(QStringLiteral("Order"), columns), 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Width"), columns), 0, 3);
  // Pointers to the member pointers, so one loop can create the four controls of each line and
  // store them in the named members.
  struct Line {
    const char* kind;
    QCheckBox** ch;
    QLabel** la;
    TSpinButton** sb;
    QLineEdit** ed;
  };
  // The check box text is the kind's name, and writeColumns saves that text as the caption a later
  // load looks up, so changing a caption here changes what the file must hold.
  const Line lines[] = {
      {"Filename", &ch_Filename, &la_Filename, &sb_Filename, &ed_Filename},
      {"Size", &ch_Size, &la_Size, &sb_Size, &ed_Size},
      {"Packed", &ch_Packed, &la_Packed, &sb_Packed, &ed_Packed},
      {"Modified", &ch_Modified, &la_Modified, &sb_Modified, &ed_Modified},
      {"Ratio", &ch_Ratio, &la_Ratio, &sb_Ratio, &ed_Ratio},
      {"Path", &ch_Path, &la_Path, &sb_Path, &ed_Path},
  };
  // A width that is no number would hide its column from the list: the
  // fields take pixel counts only, the default width standing in for an
  // empty field.
  QHash<QString, int> defaultWidths;
  // Entries that ParseColumnDef rejects are skipped; a kind with no usable default entry falls
  // back to kMinColumnWidth below.
  for (const QString& entry : DefaultColumnDefs())
    if (const auto d = ParseColumnDef(entry)) defaultWidths.insert(d->caption, d->width);
  // Grid row 1 is the first column line, below the headings; after the loop row is 7, the line
  // that bu_Default takes.
  int row = 1;
  for (const Line& l : lines) {
    const QString kind = QLatin1String(l.kind);
    *l.ch = new QCheckBox(kind, columns);
    *l.la = new QLabel(columns);
    *l.sb = new TSpinButton(columns);
    *l.ed = new QLineEdit(columns);
    (*l.ch)->setObjectName(QStringLiteral("ch_") + kind);
    (*l.la)->setObjectName(QStringLiteral("la_") + kind);
    (*l.sb)->setObjectName(QStringLiteral("sb_") + kind);
    (*l.ed)->setObjectName(QStringLiteral("ed_") + kind);
    // The order label shows the position that StepOrder moves; the white fill and the fixed
    // 22-pixel width make it look like a small field.
    QLabel* order = *l.la;
    order->setAutoFillBackground(true);
    QPalette p = order->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    order->setPalette(p);
    order->setAlignment(Qt::AlignCenter);
    order->setFixedWidth(22);
    (*l.ed)->setFrame(false);
    (*l.ed)->setFixedWidth(40);
    // The default width is looked up by the same kind name used as the caption, so both must be
    // spelt alike.
    MakeNumberField(*l.ed, kMinColumnWidth, kMaxColumnWidth, defaultWidths.value(kind, kMinColumnWidth));
    grid->addWidget(*l.ch, row, 0);
    grid->addWidget(order, row, 1);
    grid->addWidget(*l.sb, row, 2);
    grid->addWidget(*l.ed, row, 3);
    ++row;
  }
  ch_Filename->setEnabled(false);  // the file name column cannot be hidden
  // Placed on the row after the six lines and spanning all four grid columns, left-aligned so it
  // keeps its natural width.
  bu_Default = named(new QPushButton(QStringLiteral("Set default"), columns), "bu_Default");
  bu_Default->setToolTip(QStringLiteral("Close and save settings"));
  grid->addWidget(bu_Default, row, 0, 1, 4, Qt::AlignLeft);

  pa_HeaderColor = named(new TColorPanel(fileWindow), "pa_HeaderColor");
  pa_WindowColor = named(new TColorPanel(fileWindow), "pa_WindowColor");
  for (TColorPanel* panel : {pa_HeaderColor, pa_WindowColor}) {
    panel->setToolTip(QStringLiteral("Click here to change color"));
    panel->setFixedSize(60, 20);
  }
  co_DateFormat = named(new QComboBox(fileWindow), "co_DateFormat");
  co_DateFormat->addItems({"yy/mm/dd", "dd/mm/yy", "yyyy/mm/dd", "dd/mm/yyyy"});
  co_Timeformat = named(new QComboBox(fileWindow), "co_Timeformat");
  co_Timeformat->addItems({"hh:mm:ss", "hh:mm", "mm:hh"});
  // Both boxes are editable so that a format not in the list can be typed or loaded, since loadKey
  // sets the edit text of an editable box directly. NoInsert keeps typed text out of the item
  // list, and the minimum width fits the longest item, "dd/mm/yyyy", plus 40 pixels for the arrow.
  for (QComboBox* box : {co_DateFormat, co_Timeformat}) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("dd/mm/yyyy")) + 40);
  }
  auto* looks = new QFormLayout;
  looks->setLabelAlignment(Qt::AlignLeft);
  // WrapAllRows puts each caption on its own line above its control, keeping the form narrow next
  // to the column grid.
  looks->setRowWrapPolicy(QFormLayout::WrapAllRows);
  looks->setVerticalSpacing(3);
  looks->addRow(QStringLiteral("Header color"), pa_HeaderColor);
  looks->addRow(QStringLiteral("Window color"), pa_WindowColor);
  looks->addRow(QStringLiteral("Date format"), co_DateFormat);
  looks->addRow(QStringLiteral("Time format"), co_Timeformat);

  cb_Vert = named(new QCheckBox(QStringLiteral("Show grid vertical lines"), fileWindow), "cb_Vert");
  cb_Hor = named(new QCheckBox(QStringLiteral("Show grid horizontal lines"), fileWindow), "cb_Hor");
  cb_Tooltip = named(new QCheckBox(QStringLiteral("Show tooltip under buttons"), fileWindow), "cb_Tooltip");

  // The column grid and the form share the top row; the trailing stretch keeps both at their
  // natural widths instead of spreading them.
  auto* top = new QHBoxLayout;
  top->addWidget(columns);
  top->addLayout(looks);
  top->addStretch(1);
  auto* inner = new QVBoxLayout(fileWindow);
  inner->addLayout(top);
  inner->addWidget(cb_Vert);
  inner->addWidget(cb_Hor);
  inner->addWidget(cb_Tooltip);
  // The stretch under the group keeps it at the top of the page when the dialog is taller than it
  // needs to be.
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(fileWindow);
  layout->addStretch(1);
  return page;
}

// The radios, fields and buttons are laid out by folderGroup, which moves each set into its own
// group box; the radios get no parent here for that reason, and the "..." buttons, though parented
// to the page, are moved in the same way.
QWidget* TF_Settings::BuildFoldersPage() {
  auto* page = new QWidget;
  rb_WinDef = named(new QRadioButton(QStringLiteral("Windows default")), "rb_WinDef");
  rb_OtherWin = named(new QRadioButton(QStringLiteral("Other")), "rb_OtherWin");
  ed_StartUp = named(new QLineEdit, "ed_StartUp");
  bu_Startup = browseButton(page, "bu_Startup");
  rb_Extr = named(new QRadioButton(QStringLiteral("Last extract folder")), "rb_Extr");
  rb_OtherExtr = named(new QRadioButton(QStringLiteral("Other")), "rb_OtherExtr");
  ed_Extract = named(new QLineEdit, "ed_Extract");
  bu_Extract = browseButton(page, "bu_Extract");
  rb_Last = named(new QRadioButton(QStringLiteral("Last add folder")), "rb_Last");
  rb_OtherLast = named(new QRadioButton(QStringLiteral("Other")), "rb_OtherLast");
  ed_Add = named(new QLineEdit, "ed_Add");
  bu_Add = browseButton(page, "bu_Add");
  ed_Temp = named(new QLineEdit, "ed_Temp");
  bu_Temp = browseButton(page, "bu_Temp");

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      folderGroup(page, QStringLiteral("Startup folder"), rb_WinDef, rb_OtherWin, ed_StartUp, bu_Startup));
  layout->addWidget(folderGroup(page, QStringLiteral("Extract folder"), rb_Extr, rb_OtherExtr, ed_Extract, bu_Extract));
  layout->addWidget(folderGroup(page, QStringLiteral("Add folder"), rb_Last, rb_OtherLast, ed_Add, bu_Add));
  // No radio pair: the temporary folder has only a field and its button.
  layout->addWidget(folderGroup(page, QStringLiteral("Temporary folder"), nullptr, nullptr, ed_Temp, bu_Temp));
  layout->addStretch(1);
  return page;
}

// Builds the System page: the drag-and-drop group, the list of install programs, and five check
// boxes placed directly on the page, each found by its objectName from its SettingKeys row.
QWidget* TF_Settings::BuildSystemPage() {
  auto* page = new QWidget;
  // As in the tab caption, "&&" shows one ampersand in the group title.
  auto* drop = new QGroupBox(QStringLiteral("Drag && Drop"), page);
  cb_Outside = named(new QCheckBox(QStringLiteral("Accept files outside Tovrik"), drop), "cb_Outside");
  cb_AskzipName = named(new QCheckBox(QStringLiteral("Ask Zipname before if new archive"), drop), "cb_AskzipName");
  ed_Zipname = named(new QLineEdit(drop), "ed_Zipname");
  bu_Path = browseButton(drop, "bu_Path");
  auto* dropLayout = new QVBoxLayout(drop);
  dropLayout->addWidget(cb_Outside);
  dropLayout->addWidget(cb_AskzipName);
  dropLayout->addWidget(new QLabel(QStringLiteral("Default path and name of Zipfile:"), drop));
  dropLayout->addLayout(fieldWithButton(ed_Zipname, bu_Path));

  auto* install = new QGroupBox(QStringLiteral("Available install programs"), page);
  ed_Install = named(new QLineEdit(install), "ed_Install");
  auto* installLayout = new QVBoxLayout(install);
  installLayout->addWidget(new QLabel(QStringLiteral("Separate each program with semicolon"), install));
  installLayout->addWidget(ed_Install);

  cb_OpenStart = named(new QCheckBox(QStringLiteral("Open favorites window on start"), page), "cb_OpenStart");
  cb_SaveLayout = named(new QCheckBox(QStringLiteral("Save Tovrik Layout"), page), "cb_SaveLayout");
  cb_FilesAdded = named(new QCheckBox(QStringLiteral("Prompt after files added"), page), "cb_FilesAdded");
  cb_AfterExtracted = named(new QCheckBox(QStringLiteral("Prompt after files extracted"), page), "cb_AfterExtracted");
  cb_AfterDeleted = named(new QCheckBox(QStringLiteral("Prompt after files deleted"), page), "cb_AfterDeleted");

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(drop);
  layout->addWidget(install);
  for (QCheckBox* c : {cb_OpenStart, cb_SaveLayout, cb_FilesAdded, cb_AfterExtracted, cb_AfterDeleted})
    layout->addWidget(c);
  layout->addStretch(1);
  return page;
}

// Each radio pair is created with its group as parent, so the text-viewer pair and the
// graphic-viewer pair are two separate exclusive sets.
QWidget* TF_Settings::BuildLocationsPage() {
  auto* page = new QWidget;
  auto* text = new QGroupBox(QStringLiteral("Text viewer"), page);
  rb_External = named(new QRadioButton(QStringLiteral("External"), text), "rb_External");
  rb_BuiltIn = named(new QRadioButton(QStringLiteral("Built in"), text), "rb_BuiltIn");
  ed_Editor = named(new QLineEdit(text), "ed_Editor");
  bu_GetTexTDir = browseButton(text, "bu_GetTexTDir");
  auto* textLayout = new QVBoxLayout(text);
  auto* textRadios = new QHBoxLayout;
  textRadios->addWidget(rb_External);
  textRadios->addWidget(rb_BuiltIn);
  textRadios->addStretch(1);
  textLayout->addLayout(textRadios);
  textLayout->addWidget(new QLabel(QStringLiteral("Path and filename"), text));
  textLayout->addLayout(fieldWithButton(ed_Editor, bu_GetTexTDir));

  auto* graphic = new QGroupBox(QStringLiteral("Graphic viewer"), page);
  rb_ExtGraphic = named(new QRadioButton(QStringLiteral("External"), graphic), "rb_ExtGraphic");
  rb_BuiltGraphic = named(new QRadioButton(QStringLiteral("Internal (GIF, GIF Anim, JPG, BMP)"), graphic),
                          "rb_BuiltGraphic");
  ed_Graphic = named(new QLineEdit(graphic), "ed_Graphic");
  bu_Graphic = browseButton(graphic, "bu_Graphic");
  ed_Formats = named(new QLineEdit(graphic), "ed_Formats");
  ed_Graphic->setEnabled(false);  // enabled while "External" is chosen
  ed_Formats->setEnabled(false);
  auto* graphicLayout = new QVBoxLayout(graphic);
  auto* graphicRadios = new QHBoxLayout;
  graphicRadios->addWidget(rb_ExtGraphic);
  graphicRadios->addWidget(rb_BuiltGraphic);
  graphicRadios->addStretch(1);
  graphicLayout->addLayout(graphicRadios);
  graphicLayout->addWidget(new QLabel(QStringLiteral("Path and filename"), graphic));
  graphicLayout->addLayout(fieldWithButton(ed_Graphic, bu_Graphic));
  graphicLayout->addWidget(new QLabel(QStringLiteral("Supported formats. Separated with ;"), graphic));
  graphicLayout->addWidget(ed_Formats);

  VirusGroup = named(new QGroupBox(QStringLiteral("Virus Scanner"), page), "VirusGroup");
  ed_Virus = named(new QLineEdit(VirusGroup), "ed_Virus");
  bu_PathVirus = browseButton(VirusGroup, "bu_PathVirus");
  ed_VirusPar = named(new QLineEdit(VirusGroup), "ed_VirusPar");
  auto* virusLayout = new QVBoxLayout(VirusGroup);
  virusLayout->addLayout(fieldWithButton(ed_Virus, bu_PathVirus));
  virusLayout->addWidget(new QLabel(QStringLiteral("Parameters:"), VirusGroup));
  virusLayout->addWidget(ed_VirusPar);
  // Hidden widgets take no room in a layout, so the page shows only the two viewer groups; being
  // disabled as well, its controls stay inert.
  VirusGroup->setEnabled(false);
  VirusGroup->setVisible(false);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(text);
  layout->addWidget(graphic);
  layout->addWidget(VirusGroup);
  layout->addStretch(1);
  return page;
}

QWidget* TF_Settings::BuildZipEmailPage() {
  auto* page = new QWidget;
  auto* zip = new QGroupBox(QStringLiteral("ZIP compression options"), page);
  DirNameCB = named(new QCheckBox(QStringLiteral("Save DirNames"), zip), "DirNameCB");
  DirNameCB->setToolTip(QStringLiteral("Saves the pathname with each filename"));
  RecurseCB = named(new QCheckBox(QStringLiteral("Recurse Dirs"), zip), "RecurseCB");
  RecurseCB->setToolTip(
      QStringLiteral("Subdirectories below EACH given filespecification will be included in the filespecification"));
  CB_ForceDos = named(new QCheckBox(QStringLiteral("Force MS-DOS"), zip), "CB_ForceDos");
  CB_ForceDos->setToolTip(
      QStringLiteral("Force all filenames that go into the ZIP file to meet the DOS 8x3 "
                     "restriction. If not checked, long filenames are supported"));
  CB_Timestamp = named(new QCheckBox(QStringLiteral("Use Timestamp"), zip), "CB_Timestamp");
  CB_Timestamp->setToolTip(QStringLiteral("Set ZIP timestamp to that of the newest file in the archive"));
  tb_complevel = named(new QSlider(Qt::Horizontal, zip), "tb_complevel");
  // The range 0 to 9 matches the LEVEL key, whose default is 9; single and page steps of 1 make
  // every key press or track click move one level, and a tick marks each level.
  tb_complevel->setRange(0, 9);
  tb_complevel->setSingleStep(1);
  tb_complevel->setPageStep(1);
  tb_complevel->setTickInterval(1);
  tb_complevel->setTickPosition(QSlider::TicksBelow);
  tb_complevel->setToolTip(QStringLiteral("Compression level, default = max = save space, Min = save time"));

  auto* checks = new QGridLayout;
  checks->addWidget(DirNameCB, 0, 0);
  checks->addWidget(RecurseCB, 0, 1);
  checks->addWidget(CB_ForceDos, 1, 0);
  checks->addWidget(CB_Timestamp, 1, 1);
  // Two equal stretches spread Min, Med and Max under the slider, placing them at its two ends and
  // roughly its middle.
  auto* marks = new QHBoxLayout;
  marks->addWidget(new QLabel(QStringLiteral("Min"), zip));
  marks->addStretch(1);
  marks->addWidget(new QLabel(QStringLiteral("Med"), zip));
  marks->addStretch(1);
  marks->addWidget(new QLabel(QStringLiteral("Max"), zip));
  auto* zipLayout = new QVBoxLayout(zip);
  zipLayout->addLayout(checks);
  zipLayout->addWidget(new QLabel(QStringLiteral("Compression level"), zip));
  zipLayout->addWidget(tb_complevel);
  zipLayout->addLayout(marks);

  auto* mail = new QGroupBox(QStringLiteral("Email server information"), page);
  ed_Server = named(new QLineEdit(mail), "ed_Server");
  ed_Server->setToolTip(QStringLiteral("Host name or IP address of SMTP server"));
  ed_Port = named(new QLineEdit(mail), "ed_Port");
  ed_Name = named(new QLineEdit(mail), "ed_Name");
  ed_EMail = named(new QLineEdit(mail), "ed_EMail");
  ed_EMail->setToolTip(QStringLiteral("Return address to use when sending SMTP mail"));
  auto* mailLayout = new QFormLayout(mail);
  mailLayout->addRow(QStringLiteral("Mail server:"), ed_Server);
  mailLayout->addRow(QStringLiteral("Port:"), ed_Port);
  mailLayout->addRow(QStringLiteral("Your name:"), ed_Name);
  mailLayout->addRow(QStringLiteral("Email address:"), ed_EMail);
  // Added after the four basic rows, so it appears fifth in the form; the placeholder shows only
  // while the field is empty.
  ed_SmtpUser = named(new QLineEdit(mail), "ed_SmtpUser");
  ed_SmtpUser->setToolTip(QStringLiteral("User name for the mail server's log-in; empty: the email address"));
  ed_SmtpUser->setPlaceholderText(QStringLiteral("(your email address)"));
  co_SmtpSecurity = named(new QComboBox(mail), "co_SmtpSecurity");
  // The box is not editable, so loadKey matches the file text trimmed and lower-cased, and falls
  // back to index 0 when nothing matches: "STARTTLS " selects starttls, while an unknown "ssl"
  // selects auto. Keep "auto", the key's default, first.
  co_SmtpSecurity->addItems(
      {QStringLiteral("auto"), QStringLiteral("starttls"), QStringLiteral("tls"), QStringLiteral("none")});
  co_SmtpSecurity->setToolTip(
      QStringLiteral("auto: TLS on port 465, else STARTTLS when offered (asks before "
                     "sending in the clear); starttls or tls: encrypted or not at all; "
                     "none: never encrypted"));
  mailLayout->addRow(QStringLiteral("Login name:"), ed_SmtpUser);
  mailLayout->addRow(QStringLiteral("Security:"), co_SmtpSecurity);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(zip);
  layout->addWidget(mail);
  layout->addStretch(1);
  return page;
}

// Builds the spanning page: three byte-count fields in a grid with their captions and a "Bytes"
// unit, then two check boxes.
QWidget* TF_Settings::BuildMultiDiskPage() {
  auto* page = new QWidget;
  auto* group = new QGroupBox(QStringLiteral("Multiple disk spanning"), page);
  FreeDisk1Edit = named(new QLineEdit(group), "FreeDisk1Edit");
  FreeDisk1Edit->setToolTip(QStringLiteral("Bytes on the first disk which will not be used for the zipfile"));
  MaxVolSizeEdit = named(new QLineEdit(group), "MaxVolSizeEdit");
  MaxVolSizeEdit->setToolTip(QStringLiteral("Maximum size of any archive part in bytes"));
  MinFreeVolEdit = named(new QLineEdit(group), "MinFreeVolEdit");
  MinFreeVolEdit->setToolTip(QStringLiteral("Min. number of bytes available before disk will be used"));
  // Byte counts up to 18 digits; an empty field stands for the default.
  MakeNumberField(FreeDisk1Edit, 0, kMaxByteCount, 0);
  // The empty-field defaults 0, 0 and 65536 equal the SPANNING defaults in SettingKeys, so an
  // empty field and a missing key mean the same; change them together.
  MakeNumberField(MaxVolSizeEdit, 0, kMaxByteCount, 0);
  MakeNumberField(MinFreeVolEdit, 0, kMaxByteCount, 65536);
  FormatCB = named(new QCheckBox(QStringLiteral("&Format each disk first"), group), "FormatCB");
  FormatCB->setToolTip(
      QStringLiteral("Format each disk before writing the zipfile\n"
                     "You will get the choice: Fast, Full format or not at all\n"
                     "On Windows NT it's possible that this will not work"));
  // Stored under SPANNING/AUTOSPAN through its objectName "CheckBox1".
  CheckBox1 = named(
      new QCheckBox(QStringLiteral("Automatically use disk spanning when writing to removable media"), group),
      "CheckBox1");

  auto* sizes = new QGridLayout;
  int row = 0;
  // Captures row by reference, so each call fills the next grid row, with the caption in column 0,
  // the field in column 1 and the unit in column 2.
  auto sizeLine = [&](const QString& caption, QLineEdit* field) {
    sizes->addWidget(new QLabel(caption, group), row, 0);
    sizes->addWidget(field, row, 1);
    sizes->addWidget(new QLabel(QStringLiteral("Bytes"), group), row, 2);
    ++row;
  };
  sizeLine(QStringLiteral("Keep free on first disk"), FreeDisk1Edit);
  sizeLine(QStringLiteral("Max. volume size"), MaxVolSizeEdit);
  // The note takes row 2 across columns 1 and 2, under the Max. volume size field, and row++ moves
  // Min. free volume size to row 3.
  sizes->addWidget(new QLabel(QStringLiteral("0 = Use available space"), group), row++, 1, 1, 2);
  sizeLine(QStringLiteral("Min. free volume size"), MinFreeVolEdit);

  auto* inner = new QVBoxLayout(group);
  inner->addLayout(sizes);
  inner->addWidget(FormatCB);
  inner->addWidget(CheckBox1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch(1);
  return page;
}
