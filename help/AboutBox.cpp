/*
 * Builds the about dialog. ProductPicture paints the 199 by 140 box-and-name image at run time,
 * and the dialog places it with the version and two buttons at fixed pixel positions. The homepage
 * button opens the web page set at build time, or the shipped help page when none was set.
 */
#include "AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

#include "Utils.h"

#ifndef TOVRIK_VERSION
// These are the build-time defaults. Without a version the dialog shows "0", and an empty homepage
// falls back to the help page.
#define TOVRIK_VERSION "0"
#endif
#ifndef TOVRIK_HOMEPAGE
#define TOVRIK_HOMEPAGE ""
#endif

QString TovrikVersion() { return QStringLiteral(TOVRIK_VERSION); }

QString HelpPagePath() { return ShippedFile(QStringLiteral("Help/mainwindow.html")); }

QString TovrikHomepage() {
  const QString configured = QStringLiteral(TOVRIK_HOMEPAGE);
  return configured.isEmpty() ? HelpPagePath() : configured;
}

QPixmap ProductPicture() {
  // The size matches the 199 by 140 label inside the 203 by 144 panel, which leaves a 2-pixel
  // border on each side.
  QPixmap pm(199, 140);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 140);
  sky.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
  sky.setColorAt(1, QColor(0x0b, 0x1f, 0x3a));
  // The gradient covers every pixel, since the contents of a newly made QPixmap are undefined.
  p.fillRect(pm.rect(), sky);
  // A closed archive box with a zipper down its front.
  QPainterPath box;
  box.addRoundedRect(QRectF(22, 34, 70, 84), 8, 8);
  p.fillPath(box, QColor(0xf2, 0xc1, 0x4e));
  p.setPen(QPen(QColor(0x6b, 0x4a, 0x0c), 2));
  p.drawPath(box);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6b, 0x4a, 0x0c));
  // The zipper teeth are pairs of 5 by 4 rectangles, the second offset 5 right and 4 down. They
  // run for y from 40 to 104, nine pairs in all, ending at 112, inside the box bottom at 118.
  for (int y = 40; y < 112; y += 8) {
    p.drawRect(QRectF(52, y, 5, 4));
    p.drawRect(QRectF(57, y + 4, 5, 4));
  }
  p.setBrush(QColor(0xd0, 0xd0, 0xd0));
  // The pull tab is drawn after the teeth and starts at y 24, above the box top at 34.
  p.drawRoundedRect(QRectF(50, 24, 14, 18), 3, 3);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(30);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(96, 40, 100, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tovrik"));
  f.setPixelSize(12);
  f.setBold(false);
  p.setFont(f);
  p.setPen(QColor(0xc8, 0xd8, 0xf0));
  p.drawText(QRectF(98, 78, 100, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("archive manager"));
  return pm;
}

TF_SPInfo::TF_SPInfo(QWidget* parent) : QDialog(parent) {
  setObjectName("F_SPInfo");
  setWindowTitle(QStringLiteral(" "));
  setFixedSize(433, 210);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setGeometry(8, 8, 203, 144);
  Image1 = new QLabel(panel);
  Image1->setObjectName("Image1");
  Image1->setGeometry(2, 2, 199, 140);
  Image1->setPixmap(ProductPicture());
  QFont big(QStringLiteral("Arial"));
  big.setPixelSize(19);
  big.setBold(true);
  Label1 = new QLabel(QStringLiteral("Version"), this);
  Label1->setObjectName("Label1");
  Label1->setFont(big);
  Label1->setGeometry(230, 40, 90, 28);
  la_Version = new QLabel(TovrikVersion(), this);
  la_Version->setObjectName("la_Version");
  la_Version->setFont(big);
  la_Version->setGeometry(322, 40, 104, 28);
  Button3 = new QPushButton(QStringLiteral("&Tovra Homepage"), this);
  Button3->setObjectName("Button3");
  Button3->setGeometry(230, 120, 190, 28);
  Button3->setToolTip(TovrikHomepage());
  Button2 = new QPushButton(QStringLiteral("&OK"), this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(330, 170, 90, 28);
  // OK is the default button, so Enter closes the dialog through accept.
  Button2->setDefault(true);
  connect(Button3, &QPushButton::clicked, this, &TF_SPInfo::Button3Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
}

// The same address the button's tooltip shows is opened.
void TF_SPInfo::Button3Click() { ShellOpen(TovrikHomepage()); }
