#include "core/task_runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace velmora {

namespace {

// A queue served by threads. With `grow` set, a job that finds no idle thread starts a new one (up
// to `max_threads`), and threads idle for longer than `keep_alive` end; otherwise the threads are
// started once and live for the process.
class ThreadPool {
 public:
  ThreadPool(std::size_t threads, std::size_t max_threads, bool grow)
      : max_threads_(max_threads), grow_(grow) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < threads; ++i) start_thread_locked();
  }

  // Queues the job. When no thread could ever serve it (the system refuses to start one and none is
  // running), the job is taken back and the system's error is thrown.
  void submit(Task job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (grow_ && idle_ < jobs_.size() && threads_ < max_threads_) {
      try {
        start_thread_locked();
      } catch (const std::system_error&) {
        if (threads_ == 0) {
          jobs_.pop_back();
          throw;
        }
      }
    }
    ready_.notify_one();
  }

 private:
  void start_thread_locked() {
    std::thread thread([this] { serve(); });
    ++threads_;
    thread.detach();
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woke = ready_.wait_for(lock, keep_alive_, [this] { return !jobs_.empty(); });
      --idle_;
      if (!woke) {
        if (grow_) {
          --threads_;
          return;
        }
        continue;
      }
      Task job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  const std::size_t max_threads_;
  const bool grow_;
  const std::chrono::seconds keep_alive_{10};
};

ThreadPool& workers() {
  static ThreadPool* pool = [] {
    const std::size_t count = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return new ThreadPool(count, count, false);  // lives until the process ends, never joined
  }();
  return *pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool(0, 512, true);
  return *pool;
}

}  // namespace

void spawn_task(Task task) {
  workers().submit(std::move(task));
}

void spawn_blocking_job(Task job) {
  blocking_pool().submit(std::move(job));
}

}  // namespace velmora
