#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/link_opener.h"

extern char** environ;

namespace velmora::platform {

namespace {

// The programs a browser goes by on the search path, the usual one first.
std::vector<const char*> programs_of(std::optional<Browser> browser) {
  if (!browser) return {"xdg-open"};
  switch (*browser) {
    case Browser::Firefox: return {"firefox", "firefox-esr"};
    case Browser::Chrome: return {"google-chrome", "google-chrome-stable"};
    case Browser::Chromium: return {"chromium", "chromium-browser"};
    case Browser::Edge: return {"microsoft-edge", "microsoft-edge-stable"};
    case Browser::Brave: return {"brave-browser", "brave"};
  }
  return {};
}

}  // namespace

bool open_address(const std::string& address, std::optional<Browser> browser) {
  if (address.find('\0') != std::string::npos) return false;
  for (const char* program : programs_of(browser)) {
    std::vector<char*> argv{const_cast<char*>(program), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ);
    if (failed == ENOENT) continue;  // not installed under this name
    if (failed != 0) return false;
    // The opener usually ends at once after handing the address on; it is reaped off the caller's
    // thread so that a slow one never holds the window.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
  return false;
}

}  // namespace velmora::platform
