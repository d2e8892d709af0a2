#include "presence/tests/fake_discord.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmora::presence::testing {

namespace {

sockaddr_un unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + text);
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

int bound_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const sockaddr_un address = unix_address(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed: " + path.string());
  }
  return fd;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;  // the client went away; nothing to answer
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::uint32_t get_u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string header(std::uint32_t opcode, std::uint32_t length) {
  std::string out;
  for (const std::uint32_t value : {opcode, length}) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  return out;
}

constexpr std::string_view READY = R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})";
constexpr std::string_view RESULT = R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":"x"})";

}  // namespace

std::string encode_test_frame(std::uint32_t opcode, std::string_view payload) {
  return header(opcode, static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

int listening_socket(const std::filesystem::path& path) {
  const int fd = bound_socket(path);
  if (::listen(fd, 8) != 0) throw std::runtime_error("listen failed");
  return fd;
}

void make_stale_socket(const std::filesystem::path& path) {
  ::close(bound_socket(path));
}

FakeDiscord::FakeDiscord(const std::filesystem::path& folder, unsigned number, PeerScript script)
    : script_(script), address_(folder / ("discord-ipc-" + std::to_string(number))) {
  listener_ = listening_socket(address_);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] { run(); });
}

FakeDiscord::~FakeDiscord() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  wake();
  thread_.join();
  ::close(listener_);
  std::error_code ignored;
  std::filesystem::remove(address_, ignored);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::vector<Frame> FakeDiscord::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool FakeDiscord::wait_for_frames(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
}

std::size_t FakeDiscord::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool FakeDiscord::wait_for_client_closes(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return client_closes_ >= count; });
}

bool FakeDiscord::overlap_seen() const {
  std::lock_guard lock(mutex_);
  return overlap_;
}

bool FakeDiscord::drop_connection(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  drop_ = true;
  wake();
  return changed_.wait_for(lock, limit, [&] { return !drop_; });
}

void FakeDiscord::release_handshake() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void FakeDiscord::wake() {
  const char byte = 1;
  static_cast<void>(::write(wake_[1], &byte, 1));
}

bool FakeDiscord::interrupted() {
  char sink[64];
  while (::read(wake_[0], sink, sizeof sink) > 0) {
  }
  std::lock_guard lock(mutex_);
  return stop_ || drop_;
}

void FakeDiscord::run() {
  for (;;) {
    pollfd entries[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) continue;
    if (entries[1].revents != 0 && interrupted()) {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      drop_ = false;  // nothing being served: nothing to drop
      changed_.notify_all();
      continue;
    }
    if (entries[0].revents == 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // A client that stops reading must not keep the peer (and the test's end) waiting on a send.
    const timeval send_limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    changed_.notify_all();
    serve(connection);
    ::close(connection);
    std::lock_guard lock(mutex_);
    if (stop_) return;
    drop_ = false;
    changed_.notify_all();
  }
}

bool FakeDiscord::read_all(int connection, void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    pollfd entries[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) continue;
    if (entries[1].revents != 0 && interrupted()) return false;
    if (entries[0].revents == 0) continue;
    const ssize_t got = ::recv(connection, out, size, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      {
        std::lock_guard lock(mutex_);
        ++client_closes_;
      }
      changed_.notify_all();
      return false;
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void FakeDiscord::serve(int connection) {
  for (;;) {
    std::uint8_t head[8];
    if (!read_all(connection, head, sizeof head)) return;
    Frame frame{get_u32(head), std::string(get_u32(head + 4), '\0')};
    if (!read_all(connection, frame.payload.data(), frame.payload.size())) return;
    const std::uint32_t opcode = frame.opcode;
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
    }
    changed_.notify_all();

    if (opcode == 0) {
      switch (script_.handshake_answer) {
        case HandshakeAnswer::CutShortAndClose:
          send_all(connection, header(script_.handshake_opcode, 100) + "0123456789");
          return;
        case HandshakeAnswer::Hold: {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return released_ || stop_; });
          if (stop_) return;
          break;
        }
        case HandshakeAnswer::Full: break;
      }
      send_all(connection, encode_test_frame(script_.handshake_opcode, READY));
      continue;
    }
    if (!script_.answer_requests) continue;
    if (script_.watch_for_overlap) {
      pollfd entry{connection, POLLIN, 0};
      if (::poll(&entry, 1, 50) > 0) {
        std::lock_guard lock(mutex_);
        overlap_ = true;
      }
    }
    send_all(connection, encode_test_frame(1, RESULT));
  }
}

}  // namespace velmora::presence::testing
