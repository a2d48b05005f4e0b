#pragma once
// The find and replace dialogs of the text viewer: small windows that stay
// open beside the text and report their buttons through callbacks.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFindDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFindDialog(QWidget* parent, bool withReplace);

  QString FindText() const;
  void setFindText(const QString& t);
  QString ReplaceText() const;
  bool MatchCase() const;
  bool WholeWord() const;
  // Shows the dialog beside the text with the search text ready for typing.
  void Open();
  // "down" only: match case and whole word off; hideWholeWord hides that box.
  void ResetOptions(bool hideWholeWord);

  QLineEdit* ed_Find = nullptr;
  QLineEdit* ed_Replace = nullptr;  // only in the replace dialog
  QCheckBox* cb_WholeWord = nullptr;
  QCheckBox* cb_MatchCase = nullptr;
  QPushButton* bu_Find = nullptr;
  QPushButton* bu_Replace = nullptr;
  QPushButton* bu_ReplaceAll = nullptr;
  QPushButton* bu_Cancel = nullptr;

  std::function<void()> OnFind;
  std::function<void(bool all)> OnReplace;
};
