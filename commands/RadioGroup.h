/*
 * A group box whose radio buttons get ids equal to their item positions, so ItemIndex and
 * setItemIndex work in list indexes through a QButtonGroup that keeps one button checked at a
 * time.
 */
#pragma once
// A captioned group of radio buttons with an item index, as the dialogs use.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr)
      : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
      auto* b = new QRadioButton(items[i], this);
      group_->addButton(b, i);
      layout->addWidget(b);
    }
  }
  // Returns -1 while no button is checked, as QButtonGroup::checkedId does.
  int ItemIndex() const { return group_->checkedId(); }
  void setItemIndex(int i) {
    // An index without a button is ignored.
    if (QAbstractButton* b = group_->button(i)) b->setChecked(true);
  }
  QAbstractButton* button(int i) const { return group_->button(i); }

 private:
  QButtonGroup* group_;
};
