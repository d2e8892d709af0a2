#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace velmora::e2e {
namespace {

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool write_file(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  // Flushing before the check makes a write the kernel refuses show up as a failed stream here.
  return static_cast<bool>(out);
}

// An unprivileged user keeps its own ids inside the new user namespace.
std::string map_own_ids(uid_t uid, gid_t gid) {
  // An unprivileged process must deny setgroups before the kernel lets it write gid_map.
  if (!write_file("/proc/self/setgroups", "deny")) return "cannot write /proc/self/setgroups";
  if (!write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n"))
    return "cannot write /proc/self/uid_map";
  if (!write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
    return "cannot write /proc/self/gid_map";
  return {};
}

std::string bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_error("socket");
  ifreq request{};
  // The request is zeroed and at most IFNAMSIZ-1 bytes are copied, so the name stays
  // null-terminated.
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    error = system_error("reading the loopback interface's flags");
  } else {
    // The current flags were read first and are ORed here, so the interface's other flags are
    // kept.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = system_error("bringing the loopback interface up");
  }
  ::close(fd);
  return error;
}

}  // namespace

std::string enter_private_network() {
  static bool entered = false;
  if (entered) return {};
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return system_error("cannot make a network namespace (unshare)");
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return system_error(
          "cannot make a network namespace: not root, and the system refuses a user namespace "
          "(unshare)");
    if (auto error = map_own_ids(uid, gid); !error.empty()) return error;
  }
  if (auto error = bring_loopback_up(); !error.empty()) return error;
  // The flag is set only after every step has succeeded.
  entered = true;
  return {};
}

}  // namespace velmora::e2e
