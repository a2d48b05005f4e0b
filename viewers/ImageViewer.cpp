#include "ImageViewer.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "AdvImage.h"

TF_ShowImg::TF_ShowImg(QWidget* parent) : QDialog(parent) {
  setObjectName("F_ShowImg");
  setWindowTitle(QStringLiteral("Image"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  AdvImage1 = new TAdvImage(this);
  AdvImage1->setObjectName("AdvImage1");
  layout->addWidget(AdvImage1);
  resize(443, 386);
  connect(AdvImage1, &TAdvImage::Click, this, &TF_ShowImg::AdvImage1Click);
}

void TF_ShowImg::FormShow() {
  // The outer size becomes the picture control's size, so the window loses
  // its frame each time it is shown.
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize outer = AdvImage1->size();
  resize(std::max(1, outer.width() - frame.width()), std::max(1, outer.height() - frame.height()));
}

void TF_ShowImg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TF_ShowImg::keyPressEvent(QKeyEvent* e) {
  e->accept();
  close();
}
