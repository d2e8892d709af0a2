// The text of a failed system operation as the launcher reports it: the operating system's message
// for the code, then " (os error N)".
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace velmora {

inline std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

inline std::string os_error_text(const std::error_code& error) {
  return os_error_text(error.value());
}

inline std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace velmora
