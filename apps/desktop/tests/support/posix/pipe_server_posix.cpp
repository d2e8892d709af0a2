// Local pipe endpoints for tests over Unix stream sockets.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/pipe_server.h"
#include "support/posix/unix_socket.h"
#include "support/scratch_folder.h"

namespace velmora::testing {

namespace {

int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

// Fills a zeroed sockaddr_un and binds a new close-on-exec stream socket to it. The descriptor is
// closed before any bind failure is thrown, so nothing leaks.
int bound_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Using >= keeps one byte free for the terminating NUL that the zeroed address already holds.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed: " + path);
  }
  return fd;
}

// Waits until `fd` is readable (true) or `wake` is signalled (false; looked at first).
bool wait_readable(int fd, std::intptr_t wake) {
  for (;;) {
    pollfd entries[2] = {{fd_of(wake), POLLIN, 0}, {fd, POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried; it waits without a
    // time limit.
    if (::poll(entries, 2, -1) < 0) continue;
    // The wake is tested first, so a signalled wake wins even when data is also waiting. Its byte
    // is not consumed, so it keeps ending waits until clear.
    if (entries[0].revents != 0) return false;
    if (entries[1].revents != 0) return true;
  }
}

}  // namespace

int listening_socket(const std::string& path) {
  const int fd = bound_socket(path);
  // Up to 8 pending clients queue until accept takes them.
  if (::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("listen failed: " + path);
  }
  return fd;
}

// Binding creates the socket file; closing it without listening leaves a file that refuses
// connections.
void make_stale_endpoint(const std::string& address) {
  ::close(bound_socket(address));
}

PipeWake::PipeWake() {
  int ends[2];
  // Non-blocking, so signal never blocks on a full pipe and clear's drain loop stops once the pipe
  // is empty.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  handles_[0] = ends[0];
  handles_[1] = ends[1];
}

PipeWake::~PipeWake() {
  ::close(fd_of(handles_[0]));
  ::close(fd_of(handles_[1]));
}

void PipeWake::signal() {
  const char byte = 1;
  // The write result is ignored, because a full pipe already means the wake is signalled.
  static_cast<void>(::write(fd_of(handles_[1]), &byte, 1));
}

void PipeWake::clear() {
  char sink[64];
  while (::read(fd_of(handles_[0]), sink, sizeof sink) > 0) {
  }
}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

PipeConnection::~PipeConnection() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

std::optional<std::size_t> PipeConnection::read_some(std::span<char> out, const PipeWake& wake) {
  for (;;) {
    if (!wait_readable(fd_of(handle_), wake.handles_[0])) return std::nullopt;
    const ssize_t got = ::recv(fd_of(handle_), out.data(), out.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    // Any recv error other than EINTR is reported as 0, the same as the end of the stream.
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

bool PipeConnection::readable_within(std::chrono::milliseconds limit) {
  pollfd entry{fd_of(handle_), POLLIN, 0};
  // POLLHUP also counts as readable, so the end of the stream yields true. A timeout or an error
  // yields false.
  return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

bool PipeConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a vanished client fail with EPIPE instead of raising SIGPIPE. The send
    // limit set in accept makes a stalled client fail here after five seconds.
    const ssize_t sent = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

PipeServer::PipeServer(std::string address) : address_(std::move(address)) {
  listener_ = listening_socket(address_);
}

PipeServer::~PipeServer() {
  ::close(fd_of(listener_));
  std::error_code ignored;
  // Removes the socket file, so the address can be bound again.
  std::filesystem::remove(address_, ignored);
}

std::optional<PipeConnection> PipeServer::accept(const PipeWake& wake) {
  for (;;) {
    if (!wait_readable(fd_of(listener_), wake.handles_[0])) return std::nullopt;
    const int connection = ::accept4(fd_of(listener_), nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, for example from a client that already left, goes back to waiting.
    if (connection < 0) continue;
    // A client that stops reading must not keep a writing test waiting for ever.
    const timeval send_limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    return PipeConnection(connection);
  }
}

// Holds the ScratchFolder, so the folder lives as long as the PipeFolder. owned_ is declared
// before text_, so it is built first.
struct PipeFolder::Owned {
  explicit Owned(std::string_view prefix) : folder(prefix) {}
  ScratchFolder folder;
};

PipeFolder::PipeFolder(std::string_view prefix)
    : owned_(std::make_unique<Owned>(prefix)), text_(owned_->folder.text()) {}

PipeFolder::~PipeFolder() = default;

}  // namespace velmora::testing
