#pragma once
// The input dialog: one labelled field per record of a request text, answered
// as the fields' texts each followed by the character with code 2.
#include <QDialog>
#include <QString>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The process-wide text through which the request comes in and the answer
// goes out.
QString& InmDlgSharedText();

// Shows the input dialog with caption, through the modal runner
// (QtPrompts.h); text is the request on entry and the answer on return.
void AskText(const QString& caption, QString& text);

class TF_InmDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TF_InmDlg(QWidget* parent = nullptr);

  QFrame* Bevel1;
  QPushButton* bu_Ok;
  QPushButton* bu_Avbryt;
  const std::vector<QLineEdit*>& fields() const { return fields_; }

  void bu_OkClick();
  void bu_AvbrytClick();

  static constexpr QChar kRecordSep = QChar(2);
  static constexpr QChar kFieldSep = QChar(1);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void buildFields();
  std::vector<QLineEdit*> fields_;
  std::vector<QLabel*> labels_;
};
