#pragma once
// A colour field: a framed panel showing a colour, clickable to change it.
// It keeps the stored value, so a system colour stays a system colour until
// the user picks another.
#include <QColor>
#include <QFrame>

class TColorPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TColorPanel(QWidget* parent = nullptr);

  int value() const { return value_; }
  void setValue(int value);
  QColor color() const;
  void setColor(const QColor& color);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int value_ = 0;
};
