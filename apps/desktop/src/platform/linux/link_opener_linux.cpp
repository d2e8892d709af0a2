#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/link_opener.h"

extern char** environ;

namespace velmora::platform {

bool open_address(const std::string& address, const std::optional<std::string>& program) {
  if (address.find('\0') != std::string::npos) return false;
  if (program && (program->empty() || program->find('\0') != std::string::npos)) return false;
  const std::string opener = program ? *program : std::string("xdg-open");
  std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The opener usually ends at once after handing the address on; it is reaped off the caller's
  // thread so that a slow one never holds the window.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace velmora::platform
