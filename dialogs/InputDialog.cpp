/*
 * Builds a modal dialog from a request text kept in one process-wide string. AskText stores the
 * request there. The constructor's buildFields turns each record into a label and a line edit,
 * then empties the string. OK appends each field's text and the record separator to it, and
 * AskText copies the result back to the caller. Cancelling leaves the string empty, so the
 * caller's text comes back empty.
 */
#include "InputDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>

#include "QtPrompts.h"
#include "Utils.h"

QString& InmDlgSharedText() {
  static QString text;
  return text;
}

void AskText(const QString& caption, QString& text) {
  // The request must be stored before the dialog is constructed, because the constructor reads and
  // clears it.
  InmDlgSharedText() = text;
  TF_InmDlg dlg(QApplication::activeWindow());
  dlg.setWindowTitle(caption);
  tovrik::runDialog(dlg);
  // After OK this is the answer; after cancel or Esc it is empty, because buildFields cleared the
  // request.
  text = InmDlgSharedText();
  InmDlgSharedText().clear();
}

namespace {
// The field descriptions are short: records and fields are held to 255
// characters, as the request format promises.
QString shortField(const QString& text, int n, QChar sep) { return GetField(text.left(255), n, sep).left(255); }
constexpr int kWidestField = 32;
}  // namespace

TF_InmDlg::TF_InmDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("F_InmDlg");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(13);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Raised);
  bu_Ok = new QPushButton(QStringLiteral("&OK"), this);
  bu_Ok->setObjectName("bu_Ok");
  bu_Avbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
  bu_Avbryt->setObjectName("bu_Avbryt");
  // Auto-default is off so that Enter never activates a button by itself; the filter turns it into
  // a focus move instead.
  for (QPushButton* b : {bu_Ok, bu_Avbryt}) {
    b->setAutoDefault(false);
    b->resize(75, 25);
    b->installEventFilter(this);
  }
  connect(bu_Ok, &QPushButton::clicked, this, &TF_InmDlg::bu_OkClick);
  connect(bu_Avbryt, &QPushButton::clicked, this, &TF_InmDlg::bu_AvbrytClick);

  // This is the size with no records; buildFields grows it, and setFixedSize then freezes whatever
  // size it reached.
  resize(157, 48);
  buildFields();
  setFixedSize(size());
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void TF_InmDlg::buildFields() {
  QString& request = InmDlgSharedText();
  const QFontMetrics fm(font());
  QFont bold = font();
  bold.setBold(true);
  // Rows start 15 pixels down and each adds 30 to the base height of 48, so two records give a
  // height of 108.
  int y = 15, widestLabel = 0, widestField = 0, height = 48;
  int n = 1;
  // An empty request has no records; otherwise every record, the last one
  // with or without its closing separator.
  const QStringList records = request.isEmpty() ? QStringList() : request.split(kRecordSep);
  for (const QString& rawRecord : records) {
    // A request ending in the separator splits into one extra empty item at the end, which is
    // skipped; n equals records.size() only on that last item. An empty record anywhere else still
    // gets a row.
    if (n == records.size() && rawRecord.isEmpty()) break;  // trailing separator
    ++n;
    const QString record = rawRecord.left(255);
    auto* label = new QLabel(shortField(record, 1, kFieldSep), this);
    label->adjustSize();
    label->move(10, y);
    auto* edit = new QLineEdit(this);
    edit->hide();
    edit->setFont(bold);
    // Field 3 is the length limit; text that is not a number gives 0, and 0 or less means the
    // 32767 limit.
    const int maxLen = shortField(record, 3, kFieldSep).toInt();
    edit->setMaxLength(maxLen > 0 ? maxLen : 32767);
    // A long limit (a 127-character password) still gets a field that fits
    // on the screen: the width stops growing at kWidestField characters.
    edit->resize(std::max(30, std::min(maxLen, kWidestField) * fm.horizontalAdvance('K')), edit->sizeHint().height());
    if (shortField(record, 2, kFieldSep) == "L") {
      edit->setEchoMode(QLineEdit::Password);
      edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    edit->setText(shortField(record, 4, kFieldSep));
    // The x position is provisional, since the real column is known only after every label has
    // been measured.
    edit->move(0, y - 4);
    edit->installEventFilter(this);
    height += 30;
    y += 30;
    widestLabel = std::max(widestLabel, label->width());
    widestField = std::max(widestField, edit->width());
    labels_.push_back(label);
    fields_.push_back(edit);
  }
  // The layout puts 10 pixels before the labels, 10 between, and 10 after the fields, and is never
  // narrower than 157; a 60-pixel label and a 72-pixel field give 162.
  const int width = std::max(157, widestLabel + widestField + 30);
  for (QLineEdit* e : fields_) {
    e->move(widestLabel + 20, e->y());
    e->show();
  }
  resize(width, height);
  // Tab order follows creation: the fields, then OK, then cancel.
  QWidget* prev = nullptr;
  for (QLineEdit* e : fields_) {
    if (prev) setTabOrder(prev, e);
    prev = e;
  }
  if (prev) setTabOrder(prev, bu_Ok);
  setTabOrder(bu_Ok, bu_Avbryt);
  if (!fields_.empty()) fields_.front()->setFocus();
  request.clear();
}

void TF_InmDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  const int w = width(), h = height();
  // The frame leaves the bottom 35 pixels for the 25-pixel buttons, which sit 28 above the bottom
  // edge, with cancel 5 from the right and OK 2 to its left.
  Bevel1->setGeometry(2, 2, w - 4, h - 35);
  bu_Avbryt->move(w - 5 - bu_Avbryt->width(), h - 28);
  bu_Ok->move(w - bu_Ok->width() - bu_Avbryt->width() - 7, h - 28);
}

// Enter acts as Tab on every control of the dialog, so it never closes it.
bool TF_InmDlg::eventFilter(QObject* watched, QEvent* e) {
  // The filter is installed on both buttons and every field; returning true swallows the key, so
  // the watched widget never sees Enter.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      int key = 13;
      EnterAsTab(this, key);
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TF_InmDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    int key = 13;
    EnterAsTab(this, key);
    return;
  }
  QDialog::keyPressEvent(e);  // Esc rejects
}

void TF_InmDlg::bu_OkClick() {
  QString& answer = InmDlgSharedText();
  // Every field's text is followed by the separator, the last one included; with no fields the
  // answer stays empty.
  for (QLineEdit* e : fields_) answer += e->text() + kRecordSep;
  accept();
}

void TF_InmDlg::bu_AvbrytClick() { reject(); }
