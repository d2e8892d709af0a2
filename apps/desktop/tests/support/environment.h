// An environment variable set (or removed) for the length of a scope, its old value put back at
// the end. The C runtime's own functions on either system: the test process's environment is what
// the platform layer reads.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::testing {

inline void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_environment(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set_environment(name_, old_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing
