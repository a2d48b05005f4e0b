// The callback the engine libraries call for progress, messages and
// questions, and the password questions asked when no handler answers them.
#include <QCoreApplication>
#include <algorithm>
#include <cstring>

#include "EngineLib.h"
#include "ExecParams.h"
#include "Prompts.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"

namespace {

// Upper bound on the repeat count handed back with a password answer.
constexpr unsigned kMaxRepeatCount = 15;

// The text field up to its zero byte.
QByteArray rawText(const EngineCallbackInfo* info) {
  // strnlen stops at the end of the field, so a field without a zero byte still yields at most
  // ENGINE_TEXT_SIZE bytes.
  return QByteArray(info->Text, qsizetype(strnlen(info->Text, ENGINE_TEXT_SIZE)));
}

// Name or message for the events: trailing blanks and control characters removed.
QString eventText(const QByteArray& raw) {
  qsizetype n = raw.size();
  while (n > 0 && uchar(raw[n - 1]) <= ' ') --n;
  return QString::fromUtf8(raw.left(n));
}

// Writes text into the record's text field, zero-terminated, at most
// maxBytes bytes and never half a character.
void writeText(EngineCallbackInfo* info, const QByteArray& text, qsizetype maxBytes) {
  qsizetype n = std::min(text.size(), maxBytes);
  while (n > 0 && n < text.size() && (uchar(text[n]) & 0xC0) == 0x80) --n;
  // The whole field is cleared first, so when maxBytes is below the field size a zero byte always
  // ends the text.
  std::memset(info->Text, 0, ENGINE_TEXT_SIZE);
  std::memcpy(info->Text, text.constData(), size_t(n));
}

}  // namespace

int32_t TZipEngine::EngineCallback(EngineCallbackInfo* info) {
  try {
    const QByteArray raw = rawText(info);
    const QString name = eventText(raw);
    // Read as unsigned 32-bit, so a value with the top bit set reaches the events as a large size,
    // never a negative one.
    const auto size = uint32_t(info->Size);
    switch (info->ActionCode) {
      case ENGINE_ACT_FILE_BEGIN:
        if (OnProgress) OnProgress(this, ProgFileBegin, name, size);
        break;
      case ENGINE_ACT_PROGRESS:
        if (OnProgress) OnProgress(this, ProgBytes, QString(), size);
        break;
      case ENGINE_ACT_BATCH_END:
        if (OnProgress) OnProgress(this, ProgBatchEnd, QString(), 0);
        break;
      case ENGINE_ACT_MESSAGE:
        lastMessage_ = name;
        // Only a nonzero code updates LastErrorCode, and only its low byte is kept; OnMessage
        // still gets the full code.
        if (info->ErrorCode != 0) lastErrorCode_ = info->ErrorCode & 0xFF;
        raiseMessage(info->ErrorCode, name);
        break;
      case ENGINE_ACT_FILE_COUNT:
        if (OnProgress) OnProgress(this, ProgFileCount, QString(), size);
        break;
      case ENGINE_ACT_BYTE_TOTAL:
        if (OnProgress) OnProgress(this, ProgTotalSize, QString(), size);
        break;
      case ENGINE_ACT_NEW_NAME:
        if (OnSetNewName) {
          // Built from the untrimmed bytes, so trailing blanks the library sent reach the handler.
          QString newName = QString::fromUtf8(raw);
          bool changed = false;
          OnSetNewName(this, newName, changed);
          if (changed) {
            writeText(info, newName.toUtf8(), ENGINE_TEXT_SIZE - 1);
            info->ActionCode = ENGINE_ACT_PASSWORD;  // 8: the name was changed
          }
        }
        break;
      case ENGINE_ACT_PASSWORD: handlePasswordRequest(info, name); break;
      case ENGINE_ACT_CRC_ERROR:
        if (OnCRC32Error) {
          bool doExtract = true;
          // ErrorCode carries the found CRC and Size the expected one; the answer goes back in
          // ErrorCode: 1 extract, 0 skip, 2 when no handler is set.
          OnCRC32Error(this, name, uint32_t(info->ErrorCode), size, doExtract);
          info->ErrorCode = doExtract ? 1 : 0;
        } else {
          info->ErrorCode = 2;
        }
        break;
      case ENGINE_ACT_OVERWRITE:
        if (OnExtractOverwrite) {
          // The default comes from Size's low byte and IsOlder from ErrorCode's bit 0; without a
          // handler Size is left as the library sent it.
          bool doOverwrite = (size & 0xFF) != 0;
          OnExtractOverwrite(this, name, (info->ErrorCode & 1) != 0, doOverwrite);
          info->Size = doOverwrite ? 1 : 0;
        }
        break;
      case ENGINE_ACT_SKIPPED:
        if (OnExtractSkipped) OnExtractSkipped(this, name, UnZipSkipTypes(size & 0xFF), info->ErrorCode);
        break;
      default: break;
    }
  } catch (...) {
    // Nothing may unwind through the library: stop it and report afterwards.
    callbackFailure_ = std::current_exception();
    return -1;
  }
  // Cancel is read before processEvents, so a cancel set while events run takes effect at the next
  // callback.
  const bool cancel = Cancel;
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
  return cancel ? -1 : 0;
}

void TZipEngine::handlePasswordRequest(EngineCallbackInfo* info, const QString& name) {
  unsigned repeat = uint32_t(info->Size);
  // ErrorCode's bit 0 chooses between the add and the extract question.
  const bool forAdding = (info->ErrorCode & 1) != 0;
  QString password;
  if (OnPasswordError) OnPasswordError(this, password, name, repeat);
  else password = forAdding ? AskAddPassword() : AskExtractPassword();
  // The limit is in UTF-8 bytes; a longer password is reported and then treated as no answer.
  if (password.toUtf8().size() > ENGINE_PASSWORD_MAX) {
    ShowZipMessage(zipmsg::PasswordTooLong);
    password.clear();
  }
  if (!password.isEmpty()) {
    writeText(info, enginelib::passwordBytes(password), ENGINE_PASSWORD_MAX);
    info->ErrorCode = 1;
  } else {
    info->ErrorCode = 0;
    // No password also resets the repeat count to 0.
    repeat = 0;
  }
  // A handler that sets the count to 20 returns 15.
  info->Size = int32_t(std::min(repeat, kMaxRepeatCount));
}

QString TZipEngine::AskAddPassword() {
  // Unattended, no prompt appears; the empty result means no password.
  if (Unattended) {
    ShowZipMessage(zipmsg::NoAddPassword);
    return QString();
  }
  const QString caption = zipmsg::text(zipmsg::PasswordCaption);
  const QString first = tovrik::prompts().password(caption, zipmsg::text(zipmsg::PasswordPrompt));
  // An empty first answer gives up without asking for the confirmation.
  if (first.isEmpty()) return QString();
  const QString second = tovrik::prompts().password(caption, zipmsg::text(zipmsg::PasswordConfirmPrompt));
  if (second.isEmpty()) return QString();
  if (first != second) {
    ShowZipMessage(zipmsg::PasswordsDiffer);
    return QString();
  }
  return first;
}

QString TZipEngine::AskExtractPassword() {
  if (Unattended) {
    ShowZipMessage(zipmsg::NoExtractPassword);
    return QString();
  }
  // Extraction asks once, with no confirmation.
  return tovrik::prompts().password(zipmsg::text(zipmsg::PasswordCaption), zipmsg::text(zipmsg::PasswordPrompt));
}
