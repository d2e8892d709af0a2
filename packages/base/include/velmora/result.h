// A value or an error, for functions whose failure is an ordinary outcome (a command's error text,
// a reader's message) rather than an exception.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

template <class E>
struct Err {
  E value;
};

template <class E>
Err<std::decay_t<E>> make_error(E&& error) {
  return Err<std::decay_t<E>>{std::forward<E>(error)};
}

inline Err<std::string> make_error(const char* error) {
  return Err<std::string>{error};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
  Result(Err<F> error)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, E(std::move(error.value))) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  E& error() & {
    assert(!ok());
    return std::get<1>(state_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> state_;
};

// A result without a value: success, or an error.
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};
template <class E = std::string>
using Status = Result<Unit, E>;
inline constexpr Unit ok_unit{};

}  // namespace velmora
