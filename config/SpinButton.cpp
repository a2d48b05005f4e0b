/*
 * Builds two auto-repeating 16 by 10 arrow buttons, stacked with no margins or spacing, and
 * forwards each button's clicked signal as upClicked or downClicked, so holding a button keeps
 * emitting it.
 */
#include "SpinButton.h"

#include <QToolButton>
#include <QVBoxLayout>

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto make = [this, layout](Qt::ArrowType arrow, const char* name) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(name));
    b->setArrowType(arrow);
    b->setFixedSize(16, 10);
    b->setAutoRepeat(true);
    layout->addWidget(b);
    return b;
  };
  up_ = make(Qt::UpArrow, "up");
  down_ = make(Qt::DownArrow, "down");
  connect(up_, &QToolButton::clicked, this, &TSpinButton::upClicked);
  connect(down_, &QToolButton::clicked, this, &TSpinButton::downClicked);
}
