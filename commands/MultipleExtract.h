#pragma once
// TF_MFE: extracts several ZIP and RAR archives in one run, each into a
// folder of its own, with an engine and a RAR component of its own so that
// the main window's open archive is not touched.
#include <QDialog>
#include <QStringList>
#include <memory>

#include "RarArchive.h"
#include "ZipEngine.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TSortGrid;

class TF_MFE : public QDialog {
  Q_OBJECT
 public:
  // engineFolder: where the ZIP engine libraries are; rarFolder: where
  // libunrar.so is (empty: beside the program).
  TF_MFE(QWidget* parent, const QString& engineFolder, const QString& rarFolder);
  ~TF_MFE() override;

  static const QString DefaultDirText;

  QPushButton* bu_Add = nullptr;
  QPushButton* bu_Delete = nullptr;
  QLineEdit* ed_Defdir = nullptr;
  TSortGrid* gr_Files = nullptr;
  QLabel* la_Archive = nullptr;
  QLabel* la_File = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* bu_Close = nullptr;

  std::unique_ptr<TZipEngine> ZipEngine1;
  std::unique_ptr<TRAR> rar;

  void FormCreate();
  void FormActivate();
  void bu_AddClick();
  // Appends rows for archives, each with the default folder as its target.
  void AddArchives(const QStringList& files);
  void bu_DeleteClick();
  void BitBtn1Click();
  // While a run goes on: stops it after the current member (ZIP) or entry
  // (RAR). Otherwise closes the dialog.
  void bu_CloseClick();
  bool Running() const { return running_; }

  void ZipEngine1Progress(TZipEngine* sender, ProgressType type, const QString& name, int64_t size);
  void ZipEngine1Message(TZipEngine* sender, int code, const QString& text);
  void rarExtracting(TRAR* sender, const RARHeaderDataEx& file);
  int rarProcessData(TRAR* sender, const unsigned char* addr, int blockSize, int64_t position);
  void rarReqPassword(TRAR* sender, const RARHeaderDataEx& file, QString& password);
  int rarVolumeChange(TRAR* sender, const QString& arcName, int mode);
  void rarError(TRAR* sender, int error);

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  // One archive into target; false when it was not extracted without error.
  bool extractZip(const QString& archive, const QString& target);
  bool extractRar(const QString& archive, const QString& target);
  bool placeholder_ = true;  // row 1 is the empty row the first archive fills
  bool activated_ = false;
  bool running_ = false;
  bool cancelled_ = false;
  int errors_ = 0;  // errors reported while the current archive is extracted
  int64_t progressBytes_ = 0;
  int rarShift_ = 0;
};
