#include "support/process_probe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#include <string>
#endif

namespace velmora::testing {

#ifdef _WIN32

bool process_runs(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

#else

bool process_runs(std::uint32_t pid) {
  // The state letter of /proc/<pid>/stat follows the last ")" (the name in parentheses may itself
  // hold one): "Z" once it has ended but is not yet collected, "X" while it is being removed.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

#endif

}  // namespace velmora::testing
