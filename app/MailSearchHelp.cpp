// The commands of the mail, search and help windows: mail archive, the two
// searches and what their result window does, the help page, the maker's
// web page and the about box.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>

#include "Prompts.h"
#include "Settings.h"
#include "U_MailForm.h"
#include "U_Seach.h"
#include "Utils.h"
#include "mainunit.h"
#include "u_settings.h"
#include "u_spinfo.h"

using tovrik::BtnYes;
using tovrik::prompts;

void TMainform::Mailarchive1Click() {
  TF_MailForm form(this);
  ShowModal(&form);
}

void TMainform::Searcharchive1Click() {
  SearchMode = 1;
  TF_Search form(this);
  ShowModal(&form);
}

void TMainform::Searchfile1Click() {
  SearchMode = 2;
  TF_Search form(this);
  ShowModal(&form);
}

bool TMainform::OpenFoundArchive(const QString& path) {
  // The type is the three characters after the first full stop of the name.
  const QString name = QFileInfo(path).fileName();
  const int dot = name.indexOf('.');
  const QString type = dot < 0 ? QString() : name.mid(dot + 1, 3).toLower();
  if (type == QLatin1String("rar")) {
    OpenRarArchive(path);
    return true;
  }
  if (type != QLatin1String("zip") &&
      prompts().confirm(QStringLiteral("This may not be a valid Zipfile, try open it anyway?")) != BtnYes)
    return false;
  EndRarMode();
  LeaveArchive();
  ArchiveChanged = false;
  OpenZipArchive(path);
  ShowArchiveTitle(path);
  SetArchiveCommands(true);
  return true;
}

void TMainform::AddFoundFiles(const QStringList& paths) {
  if (RefuseInRarMode() || paths.isEmpty() || OperationRunning()) return;
  if (ZipEngine1->ZipFileName().isEmpty()) {
    // A new archive under the default name of the settings.
    const QString name = F_Settings ? F_Settings->ed_Zipname->text() : DefaultArchivePath();
    ArchiveChanged = false;
    ZipEngine1->setZipFileName(name);
    ShowArchiveTitle(name);
    SetSfxCaption(name);
    SetArchiveCommands(true);
    Panel4->setText(name);
  }
  if (Tag == 1) return;  // the add dialog is open
  const QString panelText = Panel4->text();
  BeginOperation(QStringLiteral("Adding file(s)"), true);
  Panel4->setText(QStringLiteral("Adding file(s)"));
  ArchiveChanged = true;
  ZipEngine1->Verbose = true;
  ZipEngine1->Trace = false;
  if (F_Settings) ZipEngine1->AddCompLevel = F_Settings->tb_complevel->value();
  ZipEngine1->AddOptions = AddOpts{AddDirNames, AddRecurseDirs};
  ZipEngine1->FSpecArgs = paths;
  RunAdd();
  HideProgress();
  Panel4->setText(panelText);
  if (!ZipEngine1->Cancel && !QuitPending())
    prompts().information(QString::number(ZipEngine1->SuccessCount()) + QStringLiteral(" files were added"));
  EndOperation();
}

QString TMainform::HomepageAddress() const { return TovrikHomepage(); }

void TMainform::Help1Click() { ShellOpen(HelpPagePath()); }

void TMainform::MorvaneHomepage1Click() { ShellOpen(HomepageAddress()); }

void TMainform::About2Click() {
  TF_SPInfo box(this);
  ShowModal(&box);
}
