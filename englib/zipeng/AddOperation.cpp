// Adding files: scan, plan, then write the new archive in member order
// while a pool of workers compresses the next files.
#include "AddPlan.h"
#include "MemberExtents.h"
#include "NewArchive.h"
#include "Operations.h"
#include "StreamMember.h"
#include "Text.h"
#include "WholeFileJob.h"
#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace englib {

namespace {

// Files read ahead of the writer, at most this many bytes of them; the
// window is bounded by bytes, not by count, so that the workers keep busy
// while the writer waits for a big file.
constexpr uint64_t kLookaheadBytes = 96u << 20;
constexpr size_t kMaxWindow = 4096;
// Files from this size on start before the smaller ones queued with them.
constexpr uint64_t kEarlyStart = 1u << 20;

// Small files go to the workers in batches: a run of files up to a few MB
// is one task, so that a small file costs no hand-over between threads of
// its own.  A batch closes at this many bytes or files.
constexpr uint64_t kBatchBytes = 4u << 20;
constexpr size_t kBatchFiles = 64;

// Files handed to the workers as one task.  Whoever claims it first
// compresses them: a worker, or the writer when it reaches the first of
// them before any worker did (it then does each file when it comes to it).
struct Batch {
  std::atomic<bool> claimed{false};
  std::vector<SourceFile> files;
  uint64_t cost = 0;
  bool submitted = false;
  bool mine = false;  // claimed by the writer, which does its files itself
  std::future<std::shared_ptr<std::vector<PreparedMember>>> result;
  std::shared_ptr<std::vector<PreparedMember>> done;  // the worker's, once taken
};

struct Slot {
  size_t item = 0;
  bool pooled = false;
  uint64_t cost = 0;
  std::shared_ptr<Batch> batch;
  size_t index = 0;  // place in the batch
};

class Adder {
 public:
  Adder(const ZipOptions& o, Reporter& r) : o_(o), r_(r) {}
  int32_t run();

 private:
  bool openOld();
  bool getPassword();
  bool writeAll();
  bool keepOld(size_t entry);
  bool storeDir(const SourceFile& src);
  bool storePrepared(const PlanItem& item, PreparedMember m);
  bool storeStreamed(const PlanItem& item);
  bool awaitBatch(Batch& batch);
  void submit(const std::shared_ptr<Batch>& batch, WorkerPool& pool);
  int32_t fail(int code, const std::string& text);
  void removeMovedSources();

  const ZipOptions& o_;
  Reporter& r_;
  Archive old_;
  Fd oldFd_;
  bool hasOld_ = false;
  mode_t mode_ = 0644;
  std::vector<uint64_t> ends_;
  AddPlan plan_;
  CompressSettings settings_;
  NewArchive out_;
  std::vector<std::string> folders_;
  std::vector<std::string> added_;  // source files stored, for a move
  int32_t count_ = 0;
  std::string error_;
};

int32_t Adder::fail(int code, const std::string& text) {
  if (r_.cancelled()) r_.message(ENGINE_ERR_CANCEL, "operation cancelled; the archive was not changed");
  else r_.message(code, text);
  r_.batchEnd();
  return 0;
}

bool Adder::openOld() {
  struct stat st {};
  if (::stat(o_.archive.c_str(), &st) != 0) {
    mode_ = 0666 & ~processUmask();
    return true;
  }
  mode_ = st.st_mode & 07777;
  if (st.st_size == 0) return true;
  oldFd_ = Fd(::open(o_.archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!oldFd_.valid()) {
    error_ = "cannot open " + o_.archive + ": " + errnoText(errno);
    return false;
  }
  old_.nameCodePage = o_.nameCodePage;  // members are named as the caller listed them
  if (!readArchive(oldFd_.get(), old_, error_) || !memberEnds(oldFd_.get(), old_, ends_, error_)) {
    error_ = o_.archive + ": " + error_;
    return false;
  }
  hasOld_ = true;
  return true;
}

bool Adder::getPassword() {
  settings_.level = o_.level;
  settings_.storeSuffixes = o_.storeSuffixes;
  settings_.encrypt = o_.encrypt;
  settings_.aesStrength = uint8_t(o_.aesStrength);
  settings_.aesVersion = uint16_t(o_.aesVersion);
  if (!o_.encrypt) return true;
  settings_.password = o_.password;
  if (settings_.password.empty()) {
    Reporter::PasswordReply reply = r_.askPassword(o_.archive, true, 1);
    settings_.password = reply.password;
  }
  return !settings_.password.empty();
}

bool Adder::keepOld(size_t entry) {
  const CentralEntry& e = old_.entries[entry];
  uint64_t offset = 0;
  if (!out_.nextOffset(offset, error_)) return false;
  if (!out_.writer().copyFrom(oldFd_.get(), e.localOffset, ends_[entry] - e.localOffset)) {
    error_ = "write error on the new archive: " + errnoText(errno);
    return false;
  }
  return out_.addMember(relocatedCentralHeader(e.raw, offset), e.dosTime, error_);
}

bool Adder::storeDir(const SourceFile& src) {
  NewEntry e = entryFor(src, settings_);
  uint64_t offset = 0;
  if (!r_.fileBegin(src.name, 0) || !out_.nextOffset(offset, error_)) return false;
  if (!out_.writer().write(localHeader(e))) {
    error_ = "write error on the new archive: " + errnoText(errno);
    return false;
  }
  ++count_;
  return out_.addMember(centralHeader(e, offset), e.dosTime, error_);
}

bool Adder::storePrepared(const PlanItem& item, PreparedMember m) {
  if (m.error) {
    if (!r_.message(m.error, m.message)) return false;
    return item.entry == kNoEntry || keepOld(item.entry);
  }
  if (!m.message.empty() && !r_.message(ENGINE_ERR_WARNING, m.message)) return false;
  uint64_t offset = 0;
  if (!r_.fileBegin(item.src.name, m.entry.size) || !out_.nextOffset(offset, error_)) return false;
  if (!out_.writer().write(localHeader(m.entry)) || !out_.writer().write(m.data.data(), m.data.size)) {
    error_ = "write error on the new archive: " + errnoText(errno);
    return false;
  }
  if (!r_.progressLater(m.entry.size)) return false;
  ++count_;
  added_.push_back(item.src.path);
  return out_.addMember(centralHeader(m.entry, offset), m.entry.dosTime, error_);
}

bool Adder::storeStreamed(const PlanItem& item) {
  uint64_t offset = 0;
  if (!r_.fileBegin(item.src.name, item.src.size) || !out_.nextOffset(offset, error_)) return false;
  NewEntry e;
  uint64_t headerPos = 0;
  switch (streamFile(item.src, settings_, out_.writer(), r_, e, headerPos, error_)) {
    case StreamResult::Fatal: return false;
    case StreamResult::Skipped: return item.entry == kNoEntry || keepOld(item.entry);
    case StreamResult::Ok: break;
  }
  ++count_;
  added_.push_back(item.src.path);
  return out_.addMember(centralHeader(e, offset), e.dosTime, error_);
}

void Adder::submit(const std::shared_ptr<Batch>& batch, WorkerPool& pool) {
  if (!batch || batch->submitted) return;
  batch->submitted = true;
  const CompressSettings* settings = &settings_;
  uint64_t priority = batch->files.size() == 1 && batch->cost >= kEarlyStart ? batch->cost : 0;
  batch->result = pool.submit<std::shared_ptr<std::vector<PreparedMember>>>(
      // The task is kept with the batch's future, so it holds the batch
      // weakly: a strong hold would keep both alive for good when the
      // writer does the batch itself and never takes the result.
      [weak = std::weak_ptr<Batch>(batch), settings]() -> std::shared_ptr<std::vector<PreparedMember>> {
        const std::shared_ptr<Batch> b = weak.lock();
        if (!b || b->claimed.exchange(true)) return nullptr;
        auto out = std::make_shared<std::vector<PreparedMember>>();
        out->reserve(b->files.size());
        for (const SourceFile& f : b->files) out->push_back(prepareWholeFile(f, *settings));
        return out;
      },
      priority);
}

bool Adder::writeAll() {
  if (hasOld_ && old_.prefixSize > 0 && !out_.writer().copyFrom(oldFd_.get(), 0, old_.prefixSize)) {
    error_ = "write error on the new archive: " + errnoText(errno);
    return false;
  }
  WorkerPool pool(WorkerPool::defaultThreads());
  std::deque<Slot> window;
  std::shared_ptr<Batch> filling;
  size_t next = 0;
  uint64_t inFlight = 0;
  auto stopAll = [&] {
    for (auto& s : window)
      if (s.pooled) s.batch->claimed = true;  // not started: skipped by the workers
  };
  for (;;) {
    while (next < plan_.items.size() && window.size() < kMaxWindow) {
      const PlanItem& item = plan_.items[next];
      Slot slot;
      slot.item = next;
      if (item.fromFile && !item.src.isDir && item.src.size <= kWholeFileLimit) {
        if (!window.empty() && inFlight + item.src.size > kLookaheadBytes) break;
        slot.pooled = true;
        slot.cost = item.src.size;
        // A big file is a task of its own and starts before the small ones.
        bool alone = item.src.size >= kEarlyStart;
        if (alone || !filling || filling->submitted || filling->files.size() >= kBatchFiles ||
            filling->cost >= kBatchBytes) {
          submit(filling, pool);
          filling = std::make_shared<Batch>();
        }
        slot.batch = filling;
        slot.index = filling->files.size();
        filling->files.push_back(item.src);
        filling->cost += item.src.size;
        if (alone) {
          submit(filling, pool);
          filling.reset();
        }
        inFlight += slot.cost;
      }
      window.push_back(std::move(slot));
      ++next;
    }
    if (window.empty()) return true;
    Slot slot = std::move(window.front());
    window.pop_front();
    inFlight -= slot.cost;
    const PlanItem& item = plan_.items[slot.item];
    bool ok;
    if (!item.fromFile) ok = keepOld(item.entry);
    else if (item.src.isDir) ok = storeDir(item.src);
    else if (!slot.pooled) ok = storeStreamed(item);
    else {
      Batch& b = *slot.batch;
      // A batch nobody has started is quicker to do here than to wait for
      // (one still being filled is closed first); a big file is left to
      // the workers, so that this thread (the caller's, which owns the
      // window) keeps calling back while it waits.
      if (slot.batch == filling) filling.reset();
      if (!b.mine && !b.done && (b.cost < kEarlyStart || !b.submitted) && !b.claimed.exchange(true)) b.mine = true;
      if (b.mine) {
        // File by file as they come up, so that the callbacks go on between.
        ok = storePrepared(item, prepareWholeFile(b.files[slot.index], settings_));
      } else {
        if (!b.done) {
          submit(slot.batch, pool);
          if (!awaitBatch(b)) {
            stopAll();
            return false;
          }
        }
        ok = storePrepared(item, std::move((*b.done)[slot.index]));
      }
    }
    if (!ok || r_.cancelled()) {
      stopAll();
      return false;
    }
  }
}

// Waits for a worker's result, calling back every tenth of a second.
bool Adder::awaitBatch(Batch& batch) {
  while (batch.result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (!r_.keepAlive()) return false;
  batch.done = batch.result.get();
  return batch.done != nullptr;
}

void Adder::removeMovedSources() {
  for (const auto& path : added_)
    if (::unlink(path.c_str()) != 0) r_.message(ENGINE_ERR_WARNING, "cannot remove " + path + ": " + errnoText(errno));
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
}

int32_t Adder::run() {
  if (o_.specs.empty()) return fail(ENGINE_ERR_NOTHING, "nothing to do: no files given");
  if (!openOld()) return fail(ENGINE_ERR_FORMAT, error_);
  struct stat self {};
  bool haveSelf = oldFd_.valid() && ::fstat(oldFd_.get(), &self) == 0;
  std::vector<SourceFile> sources;
  FileScanner scanner(o_, r_, haveSelf ? self.st_dev : 0, haveSelf ? self.st_ino : 0);
  if (!scanner.scan(sources)) return fail(ENGINE_ERR_CANCEL, "cancelled");
  folders_ = scanner.folders();
  if (!makeAddPlan(o_, old_, std::move(sources), r_, plan_)) return fail(ENGINE_ERR_CANCEL, "cancelled");
  if (plan_.fileCount == 0) return fail(ENGINE_ERR_NOTHING, "nothing to do: no file to add or update");
  if (!getPassword()) return fail(ENGINE_ERR_PASSWORD, "no password given for encryption; nothing added");
  if (!r_.fileCount(plan_.fileCount) || !r_.byteTotal(plan_.byteTotal)) return fail(ENGINE_ERR_CANCEL, "cancelled");
  if (!out_.open(o_.archive, o_.tempDir, error_)) return fail(ENGINE_ERR_WRITE, error_);
  out_.writer().setTick([this] { return r_.keepAlive(); });
  if (!writeAll()) return fail(ENGINE_ERR_WRITE, error_);
  if (count_ == 0) return fail(ENGINE_ERR_NOTHING, "nothing added; the archive was not changed");
  std::string comment = o_.comment ? *o_.comment : old_.comment;
  if (!out_.commit(o_.archive, comment, mode_, o_.archiveTime, error_)) return fail(ENGINE_ERR_WRITE, error_);
  if (o_.move) removeMovedSources();
  r_.batchEnd();
  return count_;
}

}  // namespace

int32_t runAdd(const ZipOptions& options, Reporter& reporter) { return Adder(options, reporter).run(); }

}  // namespace englib
