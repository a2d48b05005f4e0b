// How the engine tells the user: catalogue texts, a plain message box unless
// it runs unattended, and always OnMessage.
#include "Prompts.h"
#include "ZipEng.h"
#include "ZipEngMsg.h"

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
