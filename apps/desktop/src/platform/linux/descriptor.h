// Raw descriptors as the Linux platform files use them: an owner that closes them, and reads and
// writes that retry interrupted calls. Each step answers the system's error code, or 0.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace velmora::platform::detail {

// Closes `fd`; the error code of a failed close (which may carry a delayed write error), else 0.
// After EINTR the descriptor is gone on Linux and the data went to the file system.
inline int close_descriptor(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

// Owns a descriptor and closes it when the scope ends, whatever the road out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, reporting the outcome as close_descriptor does.
  int close() { return close_descriptor(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Writes all of `bytes`, retrying short and interrupted writes.
inline int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// Said of a file whose size is not known.
inline constexpr std::uint64_t SIZE_UNKNOWN = UINT64_MAX;

// Reads `fd` to its end through `buffer`, handing each piece to `piece` as it arrives. For a regular
// file whose size was `size` when it was opened, a read that comes short of the buffer with that
// many bytes read in all has met the end, and no further read is made to be told so; a file that
// has grown since is read on to its end.
template <class F>
int read_to_end(int fd, std::span<char> buffer, F&& piece, std::uint64_t size = SIZE_UNKNOWN) {
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    total += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < buffer.size() && total == size) return 0;
  }
}

}  // namespace velmora::platform::detail
