#pragma once
// TF_FileToInstall: chooses one of several setup programs of the archive.
#include <QColor>
#include <QDialog>
#include <QStringList>

class QPushButton;
class TSortGrid;

class TF_FileToInstall : public QDialog {
  Q_OBJECT
 public:
  TF_FileToInstall(QWidget* parent, const QStringList& candidates, const QColor& headerColor,
                   const QColor& windowColor);

  TSortGrid* StringGrid1 = nullptr;
  QPushButton* bu_Close = nullptr;
  // The program chosen; empty when the chooser was left without a choice.
  QString Chosen;

  void FormCreate(const QStringList& candidates, const QColor& headerColor, const QColor& windowColor);
  void StringGrid1DblClick();
  void BitBtn1Click() { reject(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
};
