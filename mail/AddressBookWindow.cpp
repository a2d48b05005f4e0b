#include "AddressBookWindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "AddressBook.h"
#include "MailWindow.h"

// Shows the address book lines in a tool window that stays on top. A single click copies the
// entry's name and address into the owning mail window's Name and Email fields. A double click or
// Close accepts the dialog. The list is read once, when the dialog is built, so entries recorded
// while it is open do not appear.
TF_SearchHist::TF_SearchHist(TF_MailForm* mail) : QDialog(mail), mail_(mail) {
  setObjectName("F_SearchHist");
  setWindowTitle(QStringLiteral("Addressbook"));
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  lb_History = new QListWidget(this);
  lb_History->setObjectName("lb_History");
  lb_History->addItems(ReadAddressBook());
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setObjectName("bu_Close");
  bu_Close->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lb_History, 1);
  layout->addWidget(bu_Close);
  resize(300, 260);
  connect(lb_History, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* it) { lb_HistoryClick(lb_History->row(it)); });
  connect(lb_History, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(bu_Close, &QPushButton::clicked, this, &QDialog::accept);
}

void TF_SearchHist::lb_HistoryClick(int row) {
  // QListWidget::row returns -1 for an item that is not in the list, so rows outside the list are
  // ignored.
  if (row < 0 || row >= lb_History->count()) return;
  QString name, address;
  SplitAddressEntry(lb_History->item(row)->text(), name, address);
  // The fields are written straight into the mail window, so no result needs to be read after the
  // dialog closes.
  mail_->ed_Name->setText(name);
  mail_->ed_Email->setText(address);
}
