// The text of a failed system operation as the launcher reports it: the operating system's message
// for the code, then " (os error N)".
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace velmora {

// The C++ library asks the system for the message (strerror on POSIX systems, FormatMessage on
// Windows), safe from any thread.
inline std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

inline std::string os_error_text(const std::error_code& error) {
  return os_error_text(error.value());
}

inline std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace velmora
