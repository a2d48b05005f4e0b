#pragma once
// TF_ShowImg: the built-in image viewer, a bare window around one picture;
// a click or any key closes it.
#include <QDialog>

class TAdvImage;

class TF_ShowImg : public QDialog {
  Q_OBJECT
 public:
  explicit TF_ShowImg(QWidget* parent = nullptr);
  TAdvImage* AdvImage1 = nullptr;

  void FormShow();
  void AdvImage1Click() { close(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};
