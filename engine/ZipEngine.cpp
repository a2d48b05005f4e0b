// The component itself: construction, the properties with rules on setting,
// the events, how messages reach the user, and its own file removal.
#include "ZipEngine.h"

#include "CodePage.h"
#include "Prompts.h"
#include "Shell.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"
#include "ZipSpan.h"

TZipEngine::TZipEngine() : inHandle_(std::make_unique<ZipInput>()) {}

TZipEngine::~TZipEngine() = default;

QString TZipEngine::OemCodePage() const { return tovrik::oemCodePage(); }

void TZipEngine::setOemCodePage(const QString& iconvName) { tovrik::setOemCodePage(iconvName); }

void TZipEngine::setZipFileName(const QString& name) {
  zipFileName_ = name;
  List();
}

void TZipEngine::setPassword(const QString& p) { password_ = p.left(255); }

void TZipEngine::setDLLDirectory(const QString& dir) { dllDirectory_ = dir.endsWith(u'/') ? dir.chopped(1) : dir; }

void TZipEngine::setPasswordReqCount(unsigned n) { passwordReqCount_ = n > 15 ? 15 : n; }

int TZipEngine::EntryCount() const { return zipFileName_.isEmpty() ? 0 : int(entries_.size()); }

void TZipEngine::raiseDirUpdate() {
  if (OnDirUpdate) OnDirUpdate(this);
}

void TZipEngine::raiseMessage(int errCode, const QString& text) {
  if (OnMessage) OnMessage(this, errCode, text);
}

// Catalogue texts reach the user in a plain message box unless the engine
// runs unattended, and always through OnMessage.
void TZipEngine::ShowZipMessage(int id, const QString& append) {
  const QString text = zipmsg::text(id) + append;
  lastMessage_ = text;
  lastErrorCode_ = id;
  if (!Unattended) tovrik::prompts().message(tovrik::PromptKind::Plain, QString(), text, tovrik::BtnOk);
  raiseMessage(0, text);
}

void TZipEngine::ShowEngineError(const EZipEngine& e) {
  if (e.DisplayMessage() && !Unattended)
    tovrik::prompts().message(tovrik::PromptKind::Plain, QString(), e.Message(), tovrik::BtnOk);
  lastErrorCode_ = e.MessageId();
  lastMessage_ = e.Message();
  raiseMessage(0, e.Message());
}

int TZipEngine::RemoveFile(const QString& name, DeleteOpts how) {
  return tovrik::shellRemoveFile(name, how == htdAllowUndo);
}
