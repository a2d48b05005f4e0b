/*
 * A framed panel that stores an int colour value, paints it through ColorFromValue and turns a
 * picked colour back into a value with ValueFromColor.
 */
#include "ColorPanel.h"

#include <QMouseEvent>

#include "WinColor.h"

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  setValue(0);
}

void TColorPanel::setValue(int value) {
  value_ = value;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ColorFromValue(value));
  setPalette(pal);
  update();
}

QColor TColorPanel::color() const { return ColorFromValue(value_); }

void TColorPanel::setColor(const QColor& color) { setValue(ValueFromColor(color)); }

void TColorPanel::mouseReleaseEvent(QMouseEvent* e) {
  QFrame::mouseReleaseEvent(e);
  // Only a left-button release inside the panel counts, so pressing and moving off the panel
  // cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}
