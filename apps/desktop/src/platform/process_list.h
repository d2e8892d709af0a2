// The running processes of the machine, and a forced kill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct ProcessEntry {
  std::uint32_t pid = 0;
  // The process's name as the system keeps it (raw bytes; the program file's name unless the
  // process renamed itself), whole even where the system keeps it shortened.
  std::string name;
  // Full path of the program file the process runs, when the system tells it (not for every
  // process of another user, nor for one that has already ended).
  std::optional<std::string> executable;
};

// A snapshot of the running processes, in the system's order.
std::vector<ProcessEntry> list_processes();

// Ends the process at once, without giving it a chance to clean up, and returns after it has
// ended (it no longer runs; its parent may still have to collect it). False when it could not be
// signalled or had not ended within a few seconds.
bool kill_process(std::uint32_t pid);

}  // namespace velmora::platform
