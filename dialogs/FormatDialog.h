#pragma once
// The dialog that formats a removable disk for a multi-volume set: the label
// is preset and cannot be changed, the format runs through the platform's
// drive services (udisks2) on a worker thread while the dialog stays
// responsive. With confirmErase false it starts and closes by itself.
#include <QDialog>
#include <atomic>
#include <functional>
#include <thread>

class QLabel;
class QLineEdit;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QTimer;

class TF_Format : public QDialog {
  Q_OBJECT
 public:
  // Result codes for the engine: the user closed it without formatting,
  // formatting failed, formatting succeeded.
  enum { Cancelled = -2, Failed = -1, Formatted = 0 };

  TF_Format(QWidget* parent, const QString& root, const QString& label, bool confirmErase);
  ~TF_Format() override;

  // What formats; by default the platform's drive services.
  std::function<bool(const QString& root, const QString& label, QString* error)> Work;

  int Result() const { return result_; }
  // Shows the dialog modally and returns Result().
  int Run();

  QLineEdit* ed_Label = nullptr;
  QCheckBox* cb_Quick = nullptr;
  QPushButton* bu_Start = nullptr;
  QPushButton* bu_Close = nullptr;
  QLabel* la_Status = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

  void bu_StartClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  void Poll();
  QString root_, label_;
  bool confirmErase_;
  bool autoStart_;
  int result_ = Cancelled;
  std::thread worker_;
  std::atomic<bool> done_{false};
  bool ok_ = false;
  QString error_;
  QTimer* timer_ = nullptr;
};
