// A small pool of worker threads.  The engines hand it independent jobs
// (compress one file, inflate one member) and collect the results in the
// order they were submitted, so members are always written in archive
// order and every callback stays on the caller's thread.  Jobs waiting in
// the queue start in order of priority (highest first), then in the order
// they came: a big file seen ahead starts before the small ones around it,
// so that it does not hold up the writer at the end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace englib {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return unsigned(threads_.size()); }

  template <class R>
  std::future<R> submit(std::function<R()> job, uint64_t priority = 0) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> f = task->get_future();
    enqueue([task] { (*task)(); }, priority);
    return f;
  }

  // Number of workers for this machine: all cores, at most eight.
  static unsigned defaultThreads();

 private:
  struct Queued {
    uint64_t priority;
    std::function<void()> fn;
  };
  void enqueue(std::function<void()> fn, uint64_t priority);
  void run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace englib
