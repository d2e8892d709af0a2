/*
 * Connects to a local stream socket named by a file path and moves bytes over it under a deadline,
 * and picks the folder where such sockets are expected. The folder is the first non-empty value of
 * several environment variables, or /tmp, and `local_pipe_folders` adds two sandbox-specific
 * subfolders built with `local_pipe_address`. `LocalPipe` keeps its descriptor in `handle_` (-1
 * when closed) and opens it non-blocking. So `write_all` and `read_exact` loop on send/recv and,
 * on EAGAIN, wait in `wait_ready` until the socket is ready or the deadline passes. `discard`
 * drops a byte count by reading it in bounded pieces through `read_exact`.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/failure_linux.h"
#include "platform/local_pipe.h"
#include "velmora/os_error.h"

namespace velmora::platform {

namespace {

int fd_of(std::intptr_t handle) {
  // The handle is kept as a `std::intptr_t`, and this narrows it back to the int descriptor the
  // system calls take.
  return static_cast<int>(handle);
}

// Waits until `fd` is ready for `events` or the deadline passes; errno-style code, 0 when ready.
int wait_ready(int fd, short events, Deadline deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Time left is rounded up, so a deadline 0.3 ms away still gives a 1 ms poll; timeout is
    // reported only once nothing at all remains.
    if (left.count() <= 0) return failure_code(Failure::TimedOut);
    pollfd entry{fd, events, 0};
    // poll takes an int of milliseconds, so a far deadline is capped at 60 s per round and the
    // loop recomputes what is left.
    const int timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    const int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) return 0;  // also for POLLHUP / POLLERR: the next call reports them
    // An interrupted poll is retried with the time left recomputed; any other error is handed back
    // as its errno.
    if (ready < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string local_pipe_folder(const EnvLookup& env) {
  // Earlier names win, and a variable set to an empty string counts as unset.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    auto value = env(name);
    if (value && !value->empty()) return *value;
  }
  return "/tmp";
}

std::vector<std::string> local_pipe_folders(const SandboxedPackages& packages, const EnvLookup& env) {
  const std::string folder = local_pipe_folder(env);
  return {folder, local_pipe_address(folder, "app/" + std::string(packages.flatpak_app_id)),
          local_pipe_address(folder, "snap." + std::string(packages.snap_name))};
}

std::string local_pipe_address(std::string_view folder, std::string_view name) {
  std::string address(folder);
  // Example: folder "/tmp" or "/tmp/" with name "x" both give "/tmp/x"; an empty folder gives "x"
  // alone.
  if (!address.empty() && address.back() != '/') address.push_back('/');
  address.append(name);
  return address;
}

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

void LocalPipe::close() {
  // Resetting to -1 makes a second close do nothing instead of closing a number that may have been
  // reused.
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

Result<LocalPipe> LocalPipe::open(const std::string& address) {
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL that the zeroed `peer` already supplies, so a
  // path as long as `sun_path` is refused.
  if (address.size() >= sizeof peer.sun_path) return make_error(os_error_text(ENAMETOOLONG));
  std::memcpy(peer.sun_path, address.data(), address.size());

  // Non-blocking, so that a listener with a full backlog counts as busy instead of making us wait.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return make_error(last_os_error_text());
  LocalPipe pipe(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    return make_error(last_os_error_text());
  }
  return pipe;
}

Status<> LocalPipe::write_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (!is_open()) return make_error(os_error_text(EBADF));
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that went away gives EPIPE here instead of a signal to the process.
    const ssize_t sent = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      // A partial send only advances the span; the loop goes on until every byte is out.
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return make_error(last_os_error_text());
    // A nonzero code (timeout or poll error) ends the write, possibly after part of the bytes were
    // already sent.
    if (const int code = wait_ready(fd_of(handle_), POLLOUT, deadline))
      return make_error(os_error_text(code));
  }
  return ok_unit;
}

Status<> LocalPipe::read_exact(std::span<std::uint8_t> out, Deadline deadline) {
  if (!is_open()) return make_error(os_error_text(EBADF));
  while (!out.empty()) {
    const ssize_t got = ::recv(fd_of(handle_), out.data(), out.size(), 0);
    if (got > 0) {
      out = out.subspan(static_cast<std::size_t>(got));
      continue;
    }
    // recv answering 0 means the peer closed before the buffer was full.
    if (got == 0) return make_error("failed to fill whole buffer");
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return make_error(last_os_error_text());
    if (const int code = wait_ready(fd_of(handle_), POLLIN, deadline)) return make_error(os_error_text(code));
  }
  return ok_unit;
}

Status<> LocalPipe::discard(std::uint64_t count, Deadline deadline) {
  std::array<std::uint8_t, 16 * 1024> piece{};
  while (count > 0) {
    // Example: count 40000 reads pieces of 16384, 16384 and 7232 bytes.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size()));
    auto read = read_exact(std::span(piece).first(size), deadline);
    // The first failing piece ends the call; bytes read before it are already consumed from the
    // socket.
    if (!read) return read;
    count -= size;
  }
  return ok_unit;
}

}  // namespace velmora::platform
