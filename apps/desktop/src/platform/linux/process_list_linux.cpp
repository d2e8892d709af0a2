#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/process_list.h"

namespace velmora::platform {

namespace {

// How long a killed process may take to end; the kernel normally needs a few milliseconds.
constexpr std::chrono::seconds KILL_WAIT{5};

std::optional<std::uint32_t> parse_pid(std::string_view name) {
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid == 0) return std::nullopt;
  return pid;
}

std::string proc_path(std::uint32_t pid, std::string_view leaf) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(leaf);
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The program file of a process. The kernel marks a file that was replaced or deleted since the
// start with " (deleted)"; the process still runs from that path, so the mark is dropped.
std::optional<std::string> executable_of(std::uint32_t pid) {
  auto target = read_link(proc_path(pid, "exe"));
  if (!target || target->empty()) return std::nullopt;
  constexpr std::string_view DELETED = " (deleted)";
  if (target->size() > DELETED.size() && std::string_view(*target).ends_with(DELETED)) {
    target->resize(target->size() - DELETED.size());
  }
  return target;
}

// The kernel keeps only the first 15 bytes of a process's name.
constexpr std::size_t KERNEL_NAME_LIMIT = 15;

// The name the kernel keeps for the process. A name cut at the kernel's limit is completed from
// the program file's name when that begins with it, so that "cef_process.exe.old" is not taken
// for "cef_process.exe".
std::optional<std::string> name_of(std::uint32_t pid, const std::optional<std::string>& executable) {
  std::ifstream comm(proc_path(pid, "comm"));
  std::string name;
  if (!comm || !std::getline(comm, name)) return std::nullopt;
  if (name.size() == KERNEL_NAME_LIMIT && executable) {
    const std::size_t slash = executable->rfind('/');
    const std::string_view file =
        std::string_view(*executable).substr(slash == std::string::npos ? 0 : slash + 1);
    if (file.size() > name.size() && file.starts_with(name)) name = file;
  }
  return name;
}

// The state letter of /proc/<pid>/stat ("Z" for a zombie), or nullopt once the process is gone.
std::optional<char> state_of(std::uint32_t pid) {
  std::ifstream stat(proc_path(pid, "stat"));
  std::string line;
  if (!stat || !std::getline(stat, line)) return std::nullopt;
  // The name in parentheses may itself hold ")" and spaces: the state follows the last ")".
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

bool has_ended(std::uint32_t pid) {
  const auto state = state_of(pid);
  return !state || *state == 'Z' || *state == 'X';
}

// Polls /proc until the process has ended, for kernels without process descriptors.
bool wait_until_ended(std::uint32_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + KILL_WAIT;
  while (!has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> processes;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return processes;
  while (const dirent* entry = ::readdir(proc.get())) {
    const auto pid = parse_pid(entry->d_name);
    if (!pid) continue;
    auto executable = executable_of(*pid);
    auto name = name_of(*pid, executable);
    if (!name) continue;  // ended since the listing
    processes.push_back({*pid, std::move(*name), std::move(executable)});
  }
  return processes;
}

bool kill_process(std::uint32_t pid) {
  const auto target = static_cast<pid_t>(pid);
  if (target <= 0) return false;
  // A process descriptor pins the process: the signal cannot reach a newcomer that took over the
  // number, and the descriptor becomes readable exactly when the process has ended.
  const long descriptor = ::syscall(SYS_pidfd_open, target, 0);
  if (descriptor < 0) {
    if (::kill(target, SIGKILL) != 0) return false;
    return wait_until_ended(pid);
  }
  const int fd = static_cast<int>(descriptor);
  bool ended = false;
  if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0) {
    pollfd watch{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + KILL_WAIT;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
      if (ready > 0) {
        ended = true;
        break;
      }
      if (ready == 0 || errno != EINTR) break;
    }
  }
  ::close(fd);
  return ended;
}

}  // namespace velmora::platform
