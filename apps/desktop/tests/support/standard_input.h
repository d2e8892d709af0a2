// The test process's standard input read from a file for as long as the object lives, so that a
// child given the launcher's standard input can be told apart from one given an empty input.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace velmora::testing {

class StandardInputFrom {
 public:
  explicit StandardInputFrom(const std::filesystem::path& file) : saved_(::dup(STDIN_FILENO)) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (saved_ < 0 || fd < 0 || ::dup2(fd, STDIN_FILENO) != STDIN_FILENO) {
      throw std::runtime_error("cannot read standard input from " + file.string());
    }
    ::close(fd);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;
  ~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

}  // namespace velmora::testing
