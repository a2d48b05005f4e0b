/*
 * Builds a small black properties window that shows an archive's file name, modification date,
 * byte size and a caller-supplied uncompressed-size text. The constructor only lays out a
 * caption/value grid and the close button. The values are filled in when the window is shown,
 * through showEvent calling FormActivate, so they reflect the file as it is at that moment rather
 * than when the dialog was created.
 */
#include "ArchiveInfo.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TF_Info::TF_Info(QWidget* parent, const QString& archive, const QString& uncompressed)
    : QDialog(parent), archive_(archive), uncompressed_(uncompressed) {
  setObjectName("F_Info");
  setWindowTitle(QStringLiteral(" "));
  setAutoFillBackground(true);
  setStyleSheet(
      QStringLiteral("TF_Info { background: black; } QLabel { color: white; font-family: Arial; "
                     "font-size: 13px; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 8);
  auto* title = new QLabel(QStringLiteral("Archive information"), this);
  title->setStyleSheet(QStringLiteral("background: #404040; color: white; font-weight: bold; padding: 4px;"));
  outer->addWidget(title);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(10, 6, 10, 6);
  la_Archive = new QLabel(this);
  la_Date = new QLabel(this);
  la_Size = new QLabel(this);
  la_Unc = new QLabel(this);
  // Each pair joins a caption to its value label; the loop below puts captions in column 0 and
  // values in column 1, one grid row per pair, in this order.
  const std::pair<const char*, QLabel*> rows[] = {
      {"Archive name:", la_Archive}, {"Date:", la_Date}, {"Size:", la_Size}, {"Uncompressed size:", la_Unc}};
  int r = 0;
  for (const auto& [caption, value] : rows) {
    grid->addWidget(new QLabel(QString::fromLatin1(caption), this), r, 0);
    // Values can be selected with the mouse so the user can copy them.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(value, r++, 1);
  }
  outer->addLayout(grid);
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setFlat(true);
  bu_Close->setToolTip(QStringLiteral("Abort search"));
  bu_Close->setStyleSheet(QStringLiteral("color: white;"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bu_Close);
  buttons->addSpacing(8);
  outer->addLayout(buttons);
  connect(bu_Close, &QPushButton::clicked, this, &TF_Info::bu_CloseClick);
  setMinimumSize(290, 157);
}

void TF_Info::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Runs on every show, so a dialog shown again reads the file afresh.
  FormActivate();
}

void TF_Info::FormActivate() {
  const QFileInfo fi(archive_);
  la_Archive->setText(fi.fileName());
  // When the file no longer exists, date and size are left empty instead of showing the invalid
  // date or the 0 that QFileInfo gives for a missing file.
  la_Date->setText(fi.exists() ? QLocale::system().toString(fi.lastModified().date(), QLocale::ShortFormat)
                               : QString());
  la_Size->setText(fi.exists() ? QString::number(fi.size()) : QString());
  // The uncompressed size is shown exactly as the caller formatted it; nothing is computed here.
  la_Unc->setText(uncompressed_);
}
