// A thread with a stack of a given size, for work that needs a deep stack; the caller waits for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "velmora/result.h"

namespace velmora::platform {

// Runs `job` on a new thread with a stack of `stack_bytes` and waits until it ends. Fails with the
// system's error text when the thread cannot be started.
Status<> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                  const std::function<void()>& job);

}  // namespace velmora::platform
