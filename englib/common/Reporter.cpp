/*
 * Turns each library report into a call of the caller's callback through one reused
 * EngineCallbackInfo: call fills action, error, size and text, invokes the callback and records a
 * cancel request, which stays set for every later report. Progress can be gathered with
 * progressLater and is flushed at the batch end; the question methods read the caller's answer
 * back from the same record after the callback returns.
 */
#include "Reporter.h"

#include "Text.h"

#include <cstring>

namespace englib {

namespace {

// The callback's text is zero-terminated: a NUL inside a member name would
// end a message there, and the user would read a shorter, harmless-looking
// name than the one refused. Such a NUL is written as \x00, as the listing
// shows it.
std::string withNulsEscaped(const std::string& text) {
  if (text.find('\0') == std::string::npos) return text;
  std::string out;
  // A NUL grows to four characters, so the extra 8 bytes hold two escapes without regrowing.
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\0') out += "\\x00";
    else out += c;
  }
  return out;
}

}  // namespace

// Only the fields that are the same for every report are set here; call overwrites the rest each
// time.
Reporter::Reporter(EngineCallback callback, uintptr_t handle, void* caller, bool zipLib, bool verbose)
    : callback_(callback), verbose_(verbose) {
  info_.Handle = handle;
  info_.Caller = caller;
  info_.LibVersion = ENGINE_LIB_VERSION;
  info_.IsZipLib = zipLib ? 1 : 0;
}

bool Reporter::call(int action, int error, uint32_t size, const std::string& text) {
  if (!callback_) return !cancelled_;
  info_.ActionCode = action;
  info_.ErrorCode = error;
  info_.Size = int32_t(size);
  copyText(info_.Text, sizeof info_.Text, text);
  if (callback_(&info_) == -1) cancelled_ = true;
  // Stamped after every callback so progressLater can measure the 100 ms since the last one.
  lastCall_ = std::chrono::steady_clock::now();
  return !cancelled_;
}

bool Reporter::progressLater(uint64_t bytes) {
  pendingBytes_ += bytes;
  // 1u << 20 is 1 MiB: three members of 400 KB each, done within 100 ms, reach 1,200 KB on the
  // third and go out as one report.
  if (pendingBytes_ >= (1u << 20) || std::chrono::steady_clock::now() - lastCall_ >= std::chrono::milliseconds(100))
    return flushProgress();
  return !cancelled_;
}

bool Reporter::flushProgress() {
  if (pendingBytes_ == 0) return !cancelled_;
  uint64_t bytes = pendingBytes_;
  pendingBytes_ = 0;
  return progress(bytes);
}

bool Reporter::fileBegin(const std::string& name, uint64_t size) {
  return call(ENGINE_ACT_FILE_BEGIN, 0, clampSize(size), name);
}
bool Reporter::progress(uint64_t bytes) { return call(ENGINE_ACT_PROGRESS, 0, clampSize(bytes), {}); }
bool Reporter::keepAlive() { return call(ENGINE_ACT_NONE, 0, 0, {}); }
bool Reporter::batchEnd() {
  flushProgress();
  return call(ENGINE_ACT_BATCH_END, 0, 0, {});
}
bool Reporter::fileCount(uint64_t count) { return call(ENGINE_ACT_FILE_COUNT, 0, clampSize(count), {}); }
bool Reporter::byteTotal(uint64_t bytes) { return call(ENGINE_ACT_BYTE_TOTAL, 0, clampSize(bytes), {}); }
bool Reporter::message(int error, const std::string& text) {
  return call(ENGINE_ACT_MESSAGE, error, 0, withNulsEscaped(text));
}
bool Reporter::info(const std::string& text) { return verbose_ ? message(0, text) : !cancelled_; }
bool Reporter::skipped(const std::string& name, int skipType, int error) {
  return call(ENGINE_ACT_SKIPPED, error, uint32_t(skipType), name);
}

Reporter::PasswordReply Reporter::askPassword(const std::string& name, bool forAdding, int remaining) {
  PasswordReply reply;
  // A missing callback or a cancel gives a reply with nothing given and no tries remaining.
  if (!callback_ || !call(ENGINE_ACT_PASSWORD, forAdding ? 1 : 0, uint32_t(remaining), name)) return reply;
  reply.remaining = info_.Size < 0 ? 0 : info_.Size > 15 ? 15 : info_.Size;
  if ((info_.ErrorCode & 1) == 0) return reply;
  // The last byte is forced to a terminator, whatever the callback left there.
  info_.Text[sizeof info_.Text - 1] = '\0';
  reply.password.assign(info_.Text, strnlen(info_.Text, ENGINE_PASSWORD_MAX));
  reply.given = !reply.password.empty();
  return reply;
}

bool Reporter::crcError(const std::string& name, uint32_t found, uint32_t expected) {
  if (!callback_) return false;
  // The found CRC travels in the error field and the expected one in the size; an error code of 1
  // in the reply means keep the data.
  if (!call(ENGINE_ACT_CRC_ERROR, int32_t(found), expected, name)) return false;
  return info_.ErrorCode == 1;
}

bool Reporter::askOverwrite(const std::string& name, bool existingOlder, bool defaultAnswer) {
  if (!callback_) return defaultAnswer;
  if (!call(ENGINE_ACT_OVERWRITE, existingOlder ? 1 : 0, defaultAnswer ? 1 : 0, name)) return false;
  return (info_.Size & 0xFF) != 0;
}

}  // namespace englib
