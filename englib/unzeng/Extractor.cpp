/*
 * Tests or extracts the selected members of one archive, keeping every reporter callback on the
 * calling thread and in archive order. run turns each member into a Job through prepare and puts
 * it in a window. Small members are grouped into batches that the worker pool decodes whole;
 * larger ones are streamed on this thread when they reach the front. Jobs are finished only from
 * the front, so a problem found early in prepare is stored with defer and reported in its turn.
 * Folder modes and times are applied after all members.
 */
#include "Extractor.h"

#include "DosFileTime.h"
#include "OutputFile.h"
#include "Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace englib {

namespace {
// Members decoded ahead of the writer, bounded by bytes (compressed plus
// decoded) and by count: a few members per worker keep the buffers small
// and warm in the cache; a deeper window measured slower.
constexpr uint64_t kLookaheadBytes = 48u << 20;
// A batch: consecutive small members decoded by one task, closed at this
// many bytes (compressed plus decoded) or members.
constexpr uint64_t kBatchBytes = 4u << 20;
constexpr size_t kBatchMembers = 64;
// Link targets longer than this are refused by their central size before decoding, and cut off
// while decoding.
constexpr uint64_t kMaxLinkTarget = 4095;
}  // namespace

Extractor::Extractor(const UnzipOptions& options, Reporter& reporter)
    : o_(options), r_(reporter), passwords_(options.password, options.passwordRequests), umask_(processUmask()) {
  // Files without Unix mode bits get read and write for everyone, less the umask: 0644 with a
  // umask of 022.
  defaultMode_ = 0666 & ~umask_;
}

// The extended-timestamp time wins; -1 there means absent, and the DOS date and time are used
// instead.
time_t Extractor::memberTime(const CentralEntry& e) const {
  return e.unixMtime >= 0 ? time_t(e.unixMtime) : fromDosDateTime(e.dosTime);
}

// Returns whether to go on. A message the reporter refuses stops the run before the skip is
// reported; an empty message reports only the skip.
bool Extractor::skip(const CentralEntry& e, int type, int error, const std::string& message) {
  if (!message.empty() && !r_.message(error, message)) return false;
  return r_.skipped(e.name, type, error);
}

// Returns how many members were tested or extracted. Open, read and overlap failures end the batch
// at once with 0. So do an empty selection and an extraction folder that cannot be opened.
int32_t Extractor::run() {
  std::string error;
  archive_.nameCodePage = o_.nameCodePage;  // the names come out as the caller listed them
  fd_ = Fd(::open(o_.archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_.valid()) error = "cannot open " + o_.archive + ": " + errnoText(errno);
  else if (!readArchive(fd_.get(), archive_, error) || !checkNoOverlap(fd_.get(), archive_, error))
    error = o_.archive + ": " + error;
  if (!error.empty()) {
    r_.message(ENGINE_ERR_FORMAT, error);
    r_.batchEnd();
    return 0;
  }
  if (!o_.test) {
    walker_ = std::make_unique<FolderWalker>();
    if (!walker_->ready()) {
      r_.message(ENGINE_ERR_OPEN, "cannot open the extraction folder: " + errnoText(errno));
      r_.batchEnd();
      return 0;
    }
  }
  std::vector<size_t> selected;
  uint64_t bytes = 0, files = 0;
  for (size_t i = 0; i < archive_.entries.size(); ++i) {
    const CentralEntry& e = archive_.entries[i];
    if (!o_.selects(e.name)) continue;
    selected.push_back(i);
    if (!e.isDir()) ++files, bytes += e.size;
  }
  if (selected.empty()) {
    r_.message(ENGINE_ERR_NOTHING, o_.specs.empty() ? "the archive is empty" : "no member matches the names given");
    r_.batchEnd();
    return 0;
  }
  if (r_.fileCount(files) && r_.byteTotal(bytes)) {
    pool_ = std::make_unique<WorkerPool>(WorkerPool::defaultThreads());
    // With 8 workers the window holds at most (8 * 4 + 2) * 64 = 2,176 jobs.
    const size_t maxWindow = (pool_->size() * 4 + 2) * kBatchMembers;
    for (size_t index : selected) {
      Job job;
      if (!prepare(index, job)) {
        if (r_.cancelled()) break;
        continue;
      }
      if (job.pooled) addToBatch(job);
      window_.push_back(std::move(job));
      // Finishes jobs from the front while the window is full or its pooled members hold more than
      // 48 MiB; a finish that returns false ends this draining.
      while (!window_.empty() && (window_.size() >= maxWindow || inFlight_ > kLookaheadBytes))
        if (!finishFront()) break;
      if (r_.cancelled()) break;
    }
    if (!r_.cancelled()) drain();
  }
  // Whatever ended the loop, the pending batch is still submitted and each pooled job left in the
  // window waits for its batch. Every batch has then completed before run returns.
  submitBatch();
  for (auto& j : window_)
    if (j.pooled) j.batch.wait();
  window_.clear();
  if (!o_.test) applyFolderAttributes();
  if (r_.cancelled()) r_.message(ENGINE_ERR_CANCEL, "operation cancelled");
  r_.batchEnd();
  return count_;
}

// Submits the batch being filled, then finishes every job in order; returns false as soon as one
// finish asks to stop.
bool Extractor::drain() {
  submitBatch();
  while (!window_.empty())
    if (!finishFront()) return false;
  return true;
}

// Finishes the oldest member of the window.  Its batch goes to the workers
// first if it is still being filled; so does the batch behind a member this
// thread decodes itself, so that the workers are busy meanwhile.
bool Extractor::finishFront() {
  Job& front = window_.front();
  // A front still in the batch being filled must be submitted first, or decode would wait on a
  // promise no worker holds. A streamed front submits it too, so the workers decode while this
  // thread streams.
  if (!front.pooled || front.batchId == pending_.id) submitBatch();
  Job job = std::move(front);
  window_.pop_front();
  // Streamed jobs have cost 0, so only pooled bytes leave the lookahead count.
  inFlight_ -= job.cost;
  return finish(job);
}

void Extractor::addToBatch(Job& job) {
  // The first member of a batch opens it with a new id and a shared future that all its members
  // hold. slot is the member's index in the batch's result vector. The batch goes to the workers
  // at 64 members or 4 MiB of cost.
  if (pending_.members.empty()) {
    pending_.id = nextBatchId_++;
    pending_.promise = std::make_shared<std::promise<BatchResult>>();
    pending_.future = pending_.promise->get_future().share();
  }
  job.batch = pending_.future;
  job.slot = pending_.members.size();
  job.batchId = pending_.id;
  // entry points into archive_.entries, which the worker reads while decoding.
  pending_.members.push_back({job.dataStart, &archive_.entries[job.entry], job.cipher});
  pending_.cost += job.cost;
  inFlight_ += job.cost;
  if (pending_.members.size() >= kBatchMembers || pending_.cost >= kBatchBytes) submitBatch();
}

void Extractor::submitBatch() {
  if (pending_.members.empty()) return;
  int fd = fd_.get();
  auto members = std::make_shared<std::vector<PendingBatch::Member>>(std::move(pending_.members));
  auto promise = std::move(pending_.promise);
  // The task decodes the members in order, so result i belongs to slot i. An exception from any
  // member reaches every member of the batch through its future's get.
  pool_->submit<bool>([fd, members, promise] {
    try {
      auto out = std::make_shared<std::vector<Decoded>>();
      out->reserve(members->size());
      for (const auto& m : *members) out->push_back(decodeWhole(fd, m.dataStart, *m.entry, m.cipher));
      promise->set_value(std::move(out));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
    return true;
  });
  pending_ = PendingBatch();
}

// Returns false only when the run must stop: a drain that stops, or cancellation while asking for
// a password. Every problem with the member itself goes through defer and returns true, so it is
// reported in archive order.
bool Extractor::prepare(size_t index, Job& job) {
  const CentralEntry& e = archive_.entries[index];
  job.entry = index;
  bool safe = splitMemberName(e.name, job.path, false);  // DOS names were given "/" when read
  if (!safe && !o_.test) {                               // testing writes nothing, so the data can still be tested
    return defer(job, ENGINE_SKIP_UNSAFE_NAME, ENGINE_ERR_UNSAFE, "unsafe name refused: " + e.name);
  }
  // The leaf test needs a safe name; an unsafe one gets here only when testing.
  if (e.isDir() || (safe && job.path.leaf.empty())) {
    job.isDir = true;
    return true;
  }
  if (!methodSupported(e.method)) {
    return defer(job, ENGINE_SKIP_METHOD, ENGINE_ERR_METHOD,
                 e.name + ": compression " + methodName(e.method) + " is not supported; skipped");
  }
  std::string error;
  if (!locateData(fd_.get(), archive_, e, job.dataStart, error)) {
    return defer(job, ENGINE_SKIP_DAMAGED, ENGINE_ERR_FORMAT, error);
  }
  if (e.isSymlink() && !o_.test && e.size > kMaxLinkTarget) {
    return defer(job, ENGINE_SKIP_DAMAGED, ENGINE_ERR_FORMAT, e.name + ": symbolic link target too long");
  }
  if (e.encrypted()) {
    uint8_t header[kMaxCryptHeaderSize];
    const size_t headerSize = cryptHeaderSize(e);
    // compSize must hold at least the encryption header and trailer, or the member is skipped as
    // truncated.
    if (e.compSize < headerSize + cryptTrailerSize(e) || !preadAll(fd_.get(), header, headerSize, job.dataStart)) {
      return defer(job, ENGINE_SKIP_DAMAGED, ENGINE_ERR_FORMAT, e.name + ": encrypted data is truncated");
    }
    job.cipher = passwords_.tryKnown(e, header);
    if (!job.cipher && passwords_.mayAsk()) {
      // After the drain the window is empty, so the reporter sees the password request only after
      // all earlier members.
      if (!drain()) return false;  // keep the callbacks in archive order
      job.cipher = passwords_.ask(e, header, r_);
      if (r_.cancelled()) return false;
    }
    if (!job.cipher) {
      return defer(job, ENGINE_SKIP_PASSWORD, ENGINE_ERR_PASSWORD, e.name + ": no correct password; skipped");
    }
  }
  // Members with both sizes within kWholeMemberLimit are decoded whole by the pool, at a cost of
  // both sizes: 1 MiB compressed to 300 KiB costs 1.3 MiB. Other members are streamed and cost 0.
  job.pooled = e.size <= kWholeMemberLimit && e.compSize <= kWholeMemberLimit;
  job.cost = job.pooled ? e.size + e.compSize : 0;
  return true;
}

// Encrypted data that does not decode means, almost always, a wrong
// password that passed the one-byte check.
bool Extractor::skipDamaged(const CentralEntry& e, const Decoded& d) {
  if (e.encrypted())
    return skip(e, ENGINE_SKIP_PASSWORD, ENGINE_ERR_PASSWORD, e.name + ": " + d.message + " (wrong password?)");
  return skip(e, ENGINE_SKIP_DAMAGED, ENGINE_ERR_FORMAT, e.name + ": " + d.message);
}

// Stores the skip for finish to report; returning true keeps the job in the window like any other.
bool Extractor::defer(Job& job, int type, int error, const std::string& message) {
  job.skipType = type;
  job.skipError = error;
  job.skipMessage = message;
  return true;
}

Decoded Extractor::decode(Job& job, const std::function<bool(const uint8_t*, size_t)>& sink) {
  const CentralEntry& e = archive_.entries[job.entry];
  // A pooled job takes its result out of the batch; get blocks until the batch is done and
  // rethrows a worker's exception. The result goes to the sink in one call, and an empty member
  // never calls the sink.
  if (job.pooled) {
    Decoded d = std::move((*job.batch.get())[job.slot]);
    if (d.status == Decoded::Damaged || d.data.empty()) return d;
    // A failing sink gives Cancelled when the reporter was cancelled, otherwise SinkError.
    if (!sink(d.data.data(), d.data.size())) d.status = r_.cancelled() ? Decoded::Cancelled : Decoded::SinkError;
    return d;
  }
  bool stop = false;
  // A streamed job passes each chunk to the sink and reports progress per chunk; a refused
  // progress sets stop, which is also handed to decodeStream.
  return decodeStream(
      fd_.get(), job.dataStart, e, job.cipher,
      [&](const uint8_t* p, size_t n) {
        if (!sink(p, n)) return false;
        stop = !r_.progress(n);
        return !stop;
      },
      stop);
}

bool Extractor::finish(Job& job) {
  // Deferred skips are reported first; fileBegin is called only for files, never for folders.
  if (job.skipType) return skip(archive_.entries[job.entry], job.skipType, job.skipError, job.skipMessage);
  if (job.isDir) return o_.test ? passFolder(job) : finishFolder(job);
  const CentralEntry& e = archive_.entries[job.entry];
  if (!r_.fileBegin(e.name, e.size)) return false;
  return o_.test ? finishTest(job) : finishFile(job);
}

bool Extractor::finishTest(Job& job) {
  const CentralEntry& e = archive_.entries[job.entry];
  // The sink discards the bytes: testing needs only the status and the CRC.
  Decoded d = decode(job, [](const uint8_t*, size_t) { return true; });
  switch (d.status) {
    case Decoded::Ok:
      ++count_;
      // Pooled members were decoded without progress callbacks, so their whole size is reported
      // now.
      if (job.pooled && !r_.progressLater(e.size)) return false;
      return r_.info("OK: " + e.name);
    case Decoded::CrcError:
      r_.crcError(e.name, d.crc, e.crc);
      return skip(e, ENGINE_SKIP_CRC, ENGINE_ERR_CRC,
                  e.name + ": CRC error" + (e.encrypted() ? " (wrong password?)" : ""));
    case Decoded::Damaged: return skipDamaged(e, d);
    // Cancelled and SinkError let the run go on unless the reporter was cancelled.
    default: return !r_.cancelled();
  }
}

// A folder entry carries no data: it passes a test as it is.
bool Extractor::passFolder(Job& job) {
  ++count_;
  return r_.info("OK: " + archive_.entries[job.entry].name);
}

// A folder entry counts as extracted when its folder is made (or was there).
bool Extractor::finishFolder(Job& job) {
  // Nothing is made when folder names are dropped or the name holds no folder, and such an entry
  // is not counted.
  if (!o_.dirNames || job.path.folders.empty()) return true;
  const CentralEntry& e = archive_.entries[job.entry];
  int dirFd = -1;
  std::string error;
  switch (walker_->open(job.path.folders, true, dirFd, error)) {
    case FolderWalker::Result::ThroughLink: return skip(e, ENGINE_SKIP_THROUGH_LINK, ENGINE_ERR_UNSAFE, error);
    case FolderWalker::Result::Error: return skip(e, ENGINE_SKIP_WRITE, ENGINE_ERR_WRITE, error);
    case FolderWalker::Result::Ok: break;
  }
  // A folder that was there before keeps its mode and time.
  if (walker_->madeHere()) folderAttributes_.push_back(job.entry);
  ++count_;
  return true;
}

// go tells whether to write and exists whether the leaf is there; the lookup does not follow a
// symbolic link, so a link counts as itself. The return value says whether to go on. Freshen
// writes only over existing files, and update and freshen both need the member strictly newer, so
// equal times skip.
bool Extractor::decideOverwrite(const CentralEntry& e, int dirFd, const std::string& leaf, bool& go, bool& exists) {
  go = false;
  struct stat st {};
  exists = ::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  time_t t = memberTime(e);
  if (!exists) {
    if (o_.freshen) return skip(e, ENGINE_SKIP_NOT_EXISTING, 0, "");
    go = true;
    return true;
  }
  if (S_ISDIR(st.st_mode))
    return skip(e, ENGINE_SKIP_WRITE, ENGINE_ERR_WRITE, e.name + ": a folder of that name exists");
  if ((o_.update || o_.freshen) && !(t > st.st_mtime)) return skip(e, ENGINE_SKIP_NOT_NEWER, 0, "");
  go = o_.overwrite || r_.askOverwrite(e.name, st.st_mtime < t, o_.update || o_.freshen);
  if (r_.cancelled()) return false;
  return go || skip(e, ENGINE_SKIP_EXISTS, 0, "");
}

bool Extractor::finishFile(Job& job) {
  const CentralEntry& e = archive_.entries[job.entry];
  std::vector<std::string> none;
  // Without folder names every member goes straight into the extraction folder, and a link's depth
  // is then 0.
  const auto& folders = o_.dirNames ? job.path.folders : none;
  int dirFd = -1;
  std::string error;
  switch (walker_->open(folders, true, dirFd, error)) {
    case FolderWalker::Result::ThroughLink: return skip(e, ENGINE_SKIP_THROUGH_LINK, ENGINE_ERR_UNSAFE, error);
    case FolderWalker::Result::Error: return skip(e, ENGINE_SKIP_WRITE, ENGINE_ERR_WRITE, error);
    case FolderWalker::Result::Ok: break;
  }
  bool go = false, exists = false;
  if (!decideOverwrite(e, dirFd, job.path.leaf, go, exists)) return false;
  if (!go) return true;
  return e.isSymlink() ? writeLink(job, dirFd, job.path.leaf, folders.size(), exists)
                       : writeData(job, dirFd, job.path.leaf, exists);
}

bool Extractor::writeData(Job& job, int dirFd, const std::string& leaf, bool replacing) {
  const CentralEntry& e = archive_.entries[job.entry];
  OutputFile out;
  std::string error;
  // Unix mode bits are limited to permissions and masked: 0777 with a umask of 022 gives 0755.
  const mode_t mode = e.hasUnixMode() ? mode_t(e.unixMode() & 0777 & ~umask_) : defaultMode_;
  if (!out.create(dirFd, leaf, mode, error)) return skip(e, ENGINE_SKIP_WRITE, ENGINE_ERR_WRITE, error);
  int writeErr = 0;
  Decoded d = decode(job, [&](const uint8_t* p, size_t n) {
    if (out.write(p, n)) return true;
    writeErr = errno;
    return false;
  });
  // Nothing is committed on cancel, on a write error or on damaged data.
  if (d.status == Decoded::Cancelled || r_.cancelled()) return false;
  if (d.status == Decoded::SinkError)
    return skip(e, ENGINE_SKIP_WRITE, ENGINE_ERR_WRITE, "cannot write " + e.name + ": " + errnoText(writeErr));
  if (d.status == Decoded::Damaged) return skipDamaged(e, d);
  // Without overwrite, a file that appeared since the check is kept.
  auto place = [&](bool counted) {
    switch (out.commit(mode, memberTime(e), replacing, error)) {
      case OutputFile::Commit::Failed: return skip(e, ENGINE_SKIP_WRITE, ENGINE_ERR_WRITE, error);
      case OutputFile::Commit::Exists: return skip(e, ENGINE_SKIP_EXISTS, 0, "");
      case OutputFile::Commit::Done: break;
    }
    if (!counted) return true;
    ++count_;
    if (job.pooled && !r_.progressLater(e.size)) return false;
    return r_.info("extracted: " + e.name);
  };
  // On a CRC error the reporter decides. Keeping the file commits it with a message but does not
  // count it; otherwise the member is skipped.
  if (d.status == Decoded::CrcError) {
    bool keep = r_.crcError(e.name, d.crc, e.crc);
    if (r_.cancelled()) return false;
    std::string why = e.name + ": CRC error" + (e.encrypted() ? " (wrong password?)" : "");
    if (!keep) return skip(e, ENGINE_SKIP_CRC, ENGINE_ERR_CRC, why + "; not extracted");
    if (!r_.message(ENGINE_ERR_CRC, why + "; kept as extracted")) return false;
    return place(false);
  }
  return place(true);
}

bool Extractor::writeLink(Job& job, int dirFd, const std::string& leaf, size_t depth, bool replacing) {
  const CentralEntry& e = archive_.entries[job.entry];
  std::string target;
  Decoded d = decode(job, [&](const uint8_t* p, size_t n) {
    target.append(reinterpret_cast<const char*>(p), n);
    // The sink refuses once the target passes kMaxLinkTarget bytes.
    return target.size() <= kMaxLinkTarget;
  });
  if (d.status == Decoded::Damaged) return skip(e, ENGINE_SKIP_DAMAGED, ENGINE_ERR_FORMAT, e.name + ": " + d.message);
  if (d.status == Decoded::CrcError) return skip(e, ENGINE_SKIP_CRC, ENGINE_ERR_CRC, e.name + ": CRC error");
  // Other statuses end this member with nothing reported; the run stops only if the reporter was
  // cancelled.
  if (d.status != Decoded::Ok) return !r_.cancelled();
  // depth is the number of folders between the extraction folder and the link, which bounds how
  // far up the target may climb.
  if (!linkTargetStaysInside(target, depth))
    return skip(e, ENGINE_SKIP_UNSAFE_LINK, ENGINE_ERR_UNSAFE,
                e.name + ": symbolic link to " + target + " points outside the folder; skipped");
  std::string error;
  switch (OutputFile::makeLink(dirFd, leaf, target, replacing, error)) {
    case OutputFile::Commit::Failed: return skip(e, ENGINE_SKIP_WRITE, ENGINE_ERR_WRITE, error);
    case OutputFile::Commit::Exists: return skip(e, ENGINE_SKIP_EXISTS, 0, "");
    case OutputFile::Commit::Done: break;
  }
  ++count_;
  return true;
}

// Folders get their mode and time last, deepest first, as writing into a
// folder changes its time; only folders this extraction made are touched.
void Extractor::applyFolderAttributes() {
  // Folders are opened without being created, and entries whose name or folders cannot be reached
  // are passed over.
  for (auto it = folderAttributes_.rbegin(); it != folderAttributes_.rend(); ++it) {
    const CentralEntry& e = archive_.entries[*it];
    MemberPath path;
    int dirFd = -1;
    std::string error;
    if (!splitMemberName(e.name, path, false) ||
        walker_->open(path.folders, false, dirFd, error) != FolderWalker::Result::Ok)
      continue;
    // S_IRWXU is added, so the owner can still read, write and enter the folder whatever mode the
    // member records.
    if (e.hasUnixMode()) ::fchmod(dirFd, (mode_t(e.unixMode() & 0777) & ~umask_) | S_IRWXU);
    time_t mtime = memberTime(e);
    // A -1 from the DOS conversion leaves the folder's times alone; otherwise access and
    // modification times both get the member time.
    if (mtime != time_t(-1)) {
      struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
      ::futimens(dirFd, times);
    }
  }
}

}  // namespace englib
