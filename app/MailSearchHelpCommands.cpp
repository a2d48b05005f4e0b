// The commands of the mail, search and help windows: the mail and search
// windows made with what they need of the main window, the two searches and
// what their result window does, the help page, the maker's web page and the
// about box.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "Prompts.h"
#include "SettingsFile.h"
#include "MailWindow.h"
#include "SearchWindow.h"
#include "Utils.h"
#include "MainWindow.h"
#include "SettingsDialog.h"
#include "AboutBox.h"

using tovrik::BtnYes;
using tovrik::prompts;

std::unique_ptr<TF_MailForm> TMainform::CreateMailForm() {
  MailFormInputs in;
  in.attachments = &MailAttachments;
  // In RAR mode the open RAR archive is the one meant.
  in.openArchive = OpenArchivePath();
  in.sender = [this] {
    MailSender s;
    if (F_Settings) {
      s.server = F_Settings->ed_Server->text();
      s.port = F_Settings->ed_Port->text();
      s.name = F_Settings->ed_Name->text();
      s.email = F_Settings->ed_EMail->text();
    }
    s.senderName = SenderName;
    s.senderAddress = SenderAddress;
    return s;
  };
  in.smtp = smtp();
  in.runModal = [this](QDialog* dlg) { return ShowModal(dlg); };
  auto form = std::make_unique<TF_MailForm>(this, std::move(in));
  form->OnSend = [this](TF_MailForm* f) { SendMailFrom(f); };
  return form;
}

std::unique_ptr<TF_Search> TMainform::CreateSearchForm(int mode) {
  SearchSettings settings;
  if (F_Settings) {
    settings.headerColor = F_Settings->pa_HeaderColor->color();
    settings.windowColor = F_Settings->pa_WindowColor->color();
  }
  auto form = std::make_unique<TF_Search>(this, static_cast<TF_Search::Mode>(mode), settings,
                                          [this](QDialog* dlg) { return ShowModal(dlg); });
  form->OnOpenArchive = [this](const QString& path) { return OpenFoundArchive(path); };
  form->OnAddFiles = [this](const QStringList& paths) {
    // Both search windows are gone: the list shows again before the adding.
    repaint();
    AddFoundFiles(paths);
  };
  return form;
}

void TMainform::Mailarchive1Click() {
  const std::unique_ptr<TF_MailForm> form = CreateMailForm();
  ShowModal(form.get());
}

void TMainform::Searcharchive1Click() {
  const std::unique_ptr<TF_Search> form = CreateSearchForm(TF_Search::ArchiveSearch);
  ShowModal(form.get());
}

void TMainform::Searchfile1Click() {
  const std::unique_ptr<TF_Search> form = CreateSearchForm(TF_Search::FileSearch);
  ShowModal(form.get());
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
