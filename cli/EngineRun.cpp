#include "EngineRun.h"

#include <QFileInfo>

#include "CliOutput.h"
#include "CliCommands.h"
#include "EngineLib.h"

namespace cli {
namespace {

// Library errors after which nothing of the operation is kept. A format
// error is one too unless it came with a damaged member's skip (see
// exitStatus).
bool endsOperation(int code) {
  switch (code) {
    case ENGINE_ERR_PARAM:
    case ENGINE_ERR_MEMORY:
    case ENGINE_ERR_WRITE:
    case ENGINE_ERR_CANCEL:
    case ENGINE_ERR_TOO_BIG: return true;
    default: return false;
  }
}

// The directory reader's warnings leave the archive usable.
bool isWarning(int messageId) { return messageId >= 10203 && messageId <= 10206; }

}  // namespace

EngineRun::EngineRun(const QString& archive, const QString& password, const QString& nameEncoding) {
  engine_.Unattended = true;
  engine_.NameEncoding = nameEncoding;
  engine_.setPassword(password);
  engine_.OnMessage = [this](TZipEngine* e, int code, const QString& text) {
    // Joining a set read from its last volume reports each member copied.
    if (code == 0 && e->LastMessage() != text && text.startsWith(QLatin1String("Copying: "))) return;
    printError(text);
    if (code != 0) {
      ++memberProblems_;
      fatalLibraryError_ = fatalLibraryError_ || endsOperation(code & 0xFF);
      if ((code & 0xFF) == ENGINE_ERR_FORMAT) ++formatErrors_;
    } else if (e->LastMessage() == text && e->LastErrorCode() >= 10000 && !isWarning(e->LastErrorCode())) {
      componentError_ = true;
    }
  };
  engine_.OnExtractSkipped = [this](TZipEngine*, const QString&, UnZipSkipTypes type, int) {
    ++memberProblems_;
    if (type == ENGINE_SKIP_DAMAGED) ++damagedSkips_;
  };
  // Answering password requests ourselves keeps the component from asking
  // nobody: the one password given is offered once per member.
  engine_.OnPasswordError = [password](TZipEngine*, QString& newPassword, const QString&, unsigned& repeat) {
    newPassword = password;
    repeat = 0;
  };
  engine_.setZipFileName(QFileInfo(archive).absoluteFilePath());
}

int EngineRun::exitStatus() const {
  if (componentError_) return ExitError;
  // A damaged member (bad sizes, data that expands beyond its stated size)
  // reports a format error and is skipped: that member failed, the run did
  // not. A format error no skip accounts for is the archive's own.
  const bool fatal = fatalLibraryError_ || formatErrors_ > damagedSkips_;
  if (fatal && engine_.SuccessCount() == 0) return ExitError;
  if (memberProblems_ > 0) return ExitPartial;
  return ExitOk;
}

}  // namespace cli
