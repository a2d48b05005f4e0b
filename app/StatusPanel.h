#pragma once
// A status-bar panel whose text gives way to the widgets shown inside it:
// while the progress bar and the cancel button sit in the panel, a long file
// name is cut in its middle to the room left of them, so that its start and
// its end (the extension) both stay readable.
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include <algorithm>

class StatusPanel : public QLabel {
 public:
  using QLabel::QLabel;

  // Width left for the text: up to the first visible child widget.
  int textRoom() const {
    const QRect r = contentsRect();
    int right = r.right() + 1;
    for (const QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisibleTo(this)) right = std::min(right, w->x() - kGap);
    return std::max(0, right - r.left() - std::max(indent(), 0));
  }
  // The text as it is painted.
  QString shownText() const { return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRoom()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    drawFrame(&p);
    QRect r = contentsRect();
    r.setLeft(r.left() + std::max(indent(), 0));
    r.setWidth(textRoom());
    style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
  }

 private:
  static constexpr int kGap = 2;  // between the text and the progress bar
};
