// Extracting or testing the members of one archive.  The caller's thread
// decides about each member (selection, name safety, password) in archive
// order and writes the files; workers inflate the next members meanwhile,
// small members in batches (a run of up to a few MB is one task), so that a
// small member costs no hand-over between threads of its own.
#pragma once

#include "MemberReader.h"
#include "PasswordKeeper.h"
#include "Reporter.h"
#include "SafePath.h"
#include "UnzipOptions.h"
#include "WorkerPool.h"
#include "ZipFormat.h"

#include <deque>
#include <future>
#include <memory>
#include <optional>

namespace englib {

class Extractor {
 public:
  Extractor(const UnzipOptions& options, Reporter& reporter);
  // Number of files extracted, or tested OK.
  int32_t run();

 private:
  using BatchResult = std::shared_ptr<std::vector<Decoded>>;
  struct Job {
    size_t entry = 0;
    MemberPath path;
    bool isDir = false;
    uint64_t dataStart = 0;
    std::optional<MemberCipher> cipher;
    bool pooled = false;
    uint64_t cost = 0;
    std::shared_future<BatchResult> batch;  // the task that decodes it
    size_t slot = 0;                        // its place in that task
    uint64_t batchId = 0;
    int skipType = 0;  // found while preparing, reported in archive order
    int skipError = 0;
    std::string skipMessage;
  };

  bool prepare(size_t index, Job& job);
  static bool defer(Job& job, int type, int error, const std::string& message);
  bool finish(Job& job);
  bool finishTest(Job& job);
  bool passFolder(Job& job);
  bool finishFolder(Job& job);
  bool finishFile(Job& job);
  bool writeData(Job& job, int dirFd, const std::string& leaf, bool replacing);
  bool writeLink(Job& job, int dirFd, const std::string& leaf, size_t depth, bool replacing);
  bool decideOverwrite(const CentralEntry& e, int dirFd, const std::string& leaf, bool& go, bool& exists);
  bool drain();
  void addToBatch(Job& job);
  void submitBatch();
  bool finishFront();
  bool skip(const CentralEntry& e, int type, int error, const std::string& message);
  bool skipDamaged(const CentralEntry& e, const Decoded& d);
  Decoded decode(Job& job, const std::function<bool(const uint8_t*, size_t)>& sink);
  void applyFolderAttributes();
  time_t memberTime(const CentralEntry& e) const;

  const UnzipOptions& o_;
  Reporter& r_;
  Fd fd_;
  Archive archive_;
  PasswordKeeper passwords_;
  std::unique_ptr<FolderWalker> walker_;
  std::vector<size_t> folderAttributes_;  // folder entries whose folder this run made
  std::deque<Job> window_;
  // The batch being filled, not yet handed to the workers.
  struct PendingBatch {
    struct Member {
      uint64_t dataStart;
      const CentralEntry* entry;
      std::optional<MemberCipher> cipher;
    };
    std::vector<Member> members;
    uint64_t cost = 0;
    uint64_t id = 0;
    std::shared_ptr<std::promise<BatchResult>> promise;
    std::shared_future<BatchResult> future;
  } pending_;
  uint64_t nextBatchId_ = 1;
  uint64_t inFlight_ = 0;
  mode_t umask_ = 022;
  mode_t defaultMode_ = 0644;
  int32_t count_ = 0;
  std::unique_ptr<WorkerPool> pool_;  // last: its jobs use the members above
};

}  // namespace englib
