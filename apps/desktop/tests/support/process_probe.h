// Whether a process of the machine is still running, for tests that start and end processes.
#pragma once

#include <cstdint>

namespace velmora::testing {

// False once the process has ended, also while its parent has not collected it yet (a zombie on
// Linux, a process object still held by a handle on Windows), and for a process id not in use.
bool process_runs(std::uint32_t pid);

}  // namespace velmora::testing
