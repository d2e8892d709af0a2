/*
 * Runs a job on a new named thread with a chosen stack size, and blocks until the job has
 * finished.
 */
#include <pthread.h>

#include <cstring>
#include <memory>

#include "platform/thread_with_stack.h"
#include "velmora/os_error.h"

namespace velmora::platform {

namespace {

struct Job {
  const std::function<void()>* run;
  const char* name;
};

void* run_job(void* data) {
  const auto* job = static_cast<Job*>(data);
  pthread_setname_np(pthread_self(), job->name);
  (*job->run)();
  return nullptr;
}

}  // namespace

Status<> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                  const std::function<void()>& job) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return make_error(os_error_text(error));
  // If setting the stack size fails, pthread_create is skipped, the attributes are still
  // destroyed, and that error is returned.
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  // The new thread reaches work and job by address; the join below keeps both alive until run_job
  // returns.
  Job work{&job, name};
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, &run_job, &work);
  pthread_attr_destroy(&attributes);
  if (error != 0) return make_error(os_error_text(error));
  pthread_join(thread, nullptr);
  return ok_unit;
}

}  // namespace velmora::platform
