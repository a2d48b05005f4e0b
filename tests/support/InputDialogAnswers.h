#pragma once
// Answers the input dialogs (TF_InmDlg) that open while it lives, through the
// modal answers of the test: one answer each, in order (nullopt, or no answer
// left: the cancel button), and notes how each dialog looked. The scripted
// prompts answer the questions asked in it (the RAR password) without it;
// this is for a test of the real dialog (DesktopPrompts.h).
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "ModalAnswers.h"
#include "InputDialog.h"

class InputDialogAnswers {
 public:
  InputDialogAnswers(ModalAnswers& modal, std::vector<std::optional<QString>> answers)
      : modal_(modal), answers_(std::move(answers)) {
    modal_.on<TF_InmDlg>([this](TF_InmDlg& dlg) { answer(dlg); });
  }
  ~InputDialogAnswers() { modal_.off<TF_InmDlg>(); }
  InputDialogAnswers(const InputDialogAnswers&) = delete;
  InputDialogAnswers& operator=(const InputDialogAnswers&) = delete;

  struct Seen {
    QString caption;
    QString label;      // of the first field
    int maxLength = 0;  // of the first field
    bool masked = false;
  };
  std::vector<Seen> seen;

 private:
  void answer(TF_InmDlg& dlg) {
    Seen s{dlg.windowTitle(), {}, 0, false};
    // The labels are the dialog's only labels, one per field in order.
    const QList<QLabel*> labels = dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    if (!labels.isEmpty()) s.label = labels.first()->text();
    if (!dlg.fields().empty()) {
      s.maxLength = dlg.fields()[0]->maxLength();
      s.masked = dlg.fields()[0]->echoMode() == QLineEdit::Password;
    }
    seen.push_back(s);
    const std::optional<QString> a = answers_.empty() ? std::nullopt : answers_.front();
    if (!answers_.empty()) answers_.erase(answers_.begin());
    if (a && !dlg.fields().empty()) {
      dlg.fields()[0]->setText(*a);
      dlg.bu_OkClick();
    } else {
      dlg.bu_AvbrytClick();
    }
  }

  ModalAnswers& modal_;
  std::vector<std::optional<QString>> answers_;
};
