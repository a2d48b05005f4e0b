#pragma once
// TF_SearchHist "Addressbook": the lines of EMHIST.TXT; a click puts the
// entry's name and address into the mail window.
#include <QDialog>

class QListWidget;
class QPushButton;
class TF_MailForm;

class TF_SearchHist : public QDialog {
  Q_OBJECT
 public:
  explicit TF_SearchHist(TF_MailForm* mail);

  QListWidget* lb_History = nullptr;
  QPushButton* bu_Close = nullptr;

  void lb_HistoryClick(int row);

 private:
  TF_MailForm* mail_;
};
