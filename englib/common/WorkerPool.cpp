/*
 * Runs submitted jobs on a fixed set of threads that share one mutex, condition variable and
 * deque. enqueue keeps the deque ordered highest priority first, each worker takes the front, and
 * the destructor lets the workers empty the queue before joining them.
 */
#include "WorkerPool.h"

#include <algorithm>

namespace englib {

WorkerPool::WorkerPool(unsigned threads) {
  threads = std::max(1u, threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

unsigned WorkerPool::defaultThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 8u);
}

void WorkerPool::enqueue(std::function<void()> fn, uint64_t priority) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Finds the first job with a strictly lower priority, so equal priorities stay first come,
    // first served: 5 goes into 9,5,5,1 just before the 1.
    auto at = std::upper_bound(queue_.begin(), queue_.end(), priority,
                               [](uint64_t p, const Queued& q) { return p > q.priority; });
    queue_.insert(at, Queued{priority, std::move(fn)});
  }
  cv_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and nothing left
      fn = std::move(queue_.front().fn);
      queue_.pop_front();
    }
    fn();
  }
}

}  // namespace englib
