// The test process's standard input read from a file for as long as the object lives, so that a
// child given the launcher's standard input can be told apart from one given an empty input.
// Through the C runtime's descriptors on either system (on Windows, replacing descriptor 0 also
// replaces the process's standard input handle, which is what a child inherits).
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <stdexcept>

namespace velmora::testing {

class StandardInputFrom {
 public:
  explicit StandardInputFrom(const std::filesystem::path& file) : saved_(duplicate(0)) {
    const int fd = open_for_reading(file);
    if (saved_ < 0 || fd < 0 || replace(fd, 0) != 0) {
      throw std::runtime_error("cannot read standard input from " + file.string());
    }
    close_descriptor(fd);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;
  ~StandardInputFrom() {
    (void)replace(saved_, 0);
    close_descriptor(saved_);
  }

 private:
#ifdef _WIN32
  static int duplicate(int fd) {
    return ::_dup(fd);
  }
  static int open_for_reading(const std::filesystem::path& file) {
    return ::_wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  }
  static int replace(int from, int to) {
    return ::_dup2(from, to);
  }
  static void close_descriptor(int fd) {
    ::_close(fd);
  }
#else
  static int duplicate(int fd) {
    return ::dup(fd);
  }
  static int open_for_reading(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  static int replace(int from, int to) {
    return ::dup2(from, to) == to ? 0 : -1;
  }
  static void close_descriptor(int fd) {
    ::close(fd);
  }
#endif

  int saved_;
};

}  // namespace velmora::testing
