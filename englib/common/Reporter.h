// The libraries' side of the callback: fills EngineCallbackInfo for each
// report and remembers a cancel request.  Used only on the caller's thread.
#pragma once

#include "EngineLib.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace englib {

class Reporter {
 public:
  Reporter(EngineCallback callback, uintptr_t handle, void* caller, bool zipLib, bool verbose);

  bool cancelled() const { return cancelled_; }
  bool verbose() const { return verbose_; }

  // Each returns false when the operation is cancelled.
  bool fileBegin(const std::string& name, uint64_t size);
  bool progress(uint64_t bytes);
  // Progress of a member done whole: passed on together with the next ones
  // once 1 MB is done or 100 ms have passed since the last callback, and
  // before the batch ends (a member of 1 MB or more is passed on at once).
  bool progressLater(uint64_t bytes);
  // Nothing to report: lets the caller keep its window alive and cancel
  // while the library waits for work done on other threads.
  bool keepAlive();
  bool batchEnd();
  bool fileCount(uint64_t count);
  bool byteTotal(uint64_t bytes);
  bool message(int error, const std::string& text);
  bool info(const std::string& text);  // only with the verbose flag
  bool skipped(const std::string& name, int skipType, int error);

  struct PasswordReply {
    bool given = false;
    std::string password;
    int remaining = 0;
  };
  PasswordReply askPassword(const std::string& name, bool forAdding, int remaining);
  // Returns true when the extracted data is to be kept.
  bool crcError(const std::string& name, uint32_t found, uint32_t expected);
  // Returns true when the file is to be overwritten.
  bool askOverwrite(const std::string& name, bool existingOlder, bool defaultAnswer);

 private:
  bool call(int action, int error, uint32_t size, const std::string& text);
  bool flushProgress();
  EngineCallback callback_;
  EngineCallbackInfo info_{};
  bool verbose_;
  bool cancelled_ = false;
  uint64_t pendingBytes_ = 0;
  std::chrono::steady_clock::time_point lastCall_ = std::chrono::steady_clock::now();
};

inline uint32_t clampSize(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace englib
