#pragma once
// TF_SPInfo: the about box with the product picture, the version of this
// build and the maker's web page.
#include <QDialog>

class QLabel;
class QPushButton;

// The version of this build (the project's version).
QString TovrikVersion();
// The maker's web page: set when the program is built, else the help page.
QString TovrikHomepage();
// The help page beside the program.
QString HelpPagePath();
// The product picture, 199 by 140 pixels.
QPixmap ProductPicture();

class TF_SPInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TF_SPInfo(QWidget* parent = nullptr);

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* la_Version = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button2 = nullptr;

  void Button3Click();
};
