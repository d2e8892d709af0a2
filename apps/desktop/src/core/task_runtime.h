// The shared task runtime: a fixed set of workers (one per logical processor) for tasks, and a pool
// for blocking jobs that grows on demand. Created on first use, lives until the process ends.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace velmora {

using Task = std::function<void()>;

// Starts a task on a runtime worker from any thread and returns at once; nobody waits for it.
void spawn_task(Task task);

// Queues a job on the pool for blocking jobs and returns at once; nobody waits for it. Throws
// std::system_error when the system refuses a thread and none is left to run the job.
void spawn_blocking_job(Task job);

// Runs a job on the pool for blocking jobs and answers its outcome as a future, which the caller
// may wait on or drop. Throws as spawn_blocking_job does.
template <class F>
auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(job));
  auto future = packaged->get_future();
  spawn_blocking_job([packaged] { (*packaged)(); });
  return future;
}

}  // namespace velmora
