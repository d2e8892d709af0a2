/*
 * Windows backend of the local pipe: addresses are names under the system pipe namespace, `open`
 * connects a client end to a pipe that already exists, and every read and write runs as an
 * overlapped operation bounded by the caller's deadline. `write_all` and `read_exact` call
 * `transfer` in a loop until the whole span has moved, turning a timeout or a closed peer into the
 * shared failure texts, and `discard` reads through `read_exact` into a fixed buffer. A
 * `LocalPipe` must be open before any transfer; `close` releases the handle and marks it -1.
 */
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/local_pipe.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace {

// The prefix under which every named pipe on the local machine lives.
constexpr std::string_view PIPE_NAMESPACE = "\\\\.\\pipe\\";

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool peer_gone(DWORD code) {
  return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

// One overlapped read or write, waited for until the deadline; cancelled when it passes. Answers
// the bytes moved, or the error code (WAIT_TIMEOUT when the deadline passed).
Result<DWORD, DWORD> transfer(HANDLE pipe, bool write, void* data, DWORD size, Deadline deadline) {
  // Manual-reset and unsignalled; each transfer gets its own event, so a wait never sees another
  // operation's completion.
  windows::OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return make_error(GetLastError());
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD moved = 0;
  const BOOL done = write ? WriteFile(pipe, data, size, &moved, &overlapped)
                          : ReadFile(pipe, data, size, &moved, &overlapped);
  // Finished at once: `moved` already holds the count, and no wait is needed.
  if (done != 0) return moved;
  if (const DWORD code = GetLastError(); code != ERROR_IO_PENDING) return make_error(code);
  // Rounded up, so a deadline 0.4 ms away waits 1 ms instead of 0; a deadline already past gives
  // 0, a single poll.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Capped at INFINITE - 1, so a distant deadline never turns into an endless wait.
  const auto wait_ms =
      static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
  const DWORD waited = WaitForSingleObject(event.get(), wait_ms);
  if (waited != WAIT_OBJECT_0) {
    // Cancelled, then waited for: the buffer must not be written to after this returns.
    CancelIoEx(pipe, &overlapped);
    GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
    return make_error(static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // FALSE: the event is already signalled, so this only collects the result without blocking.
  if (GetOverlappedResult(pipe, &overlapped, &moved, FALSE) == 0) return make_error(GetLastError());
  return moved;
}

}  // namespace

// Read through the wide environment so that non-ASCII values survive, then narrowed to UTF-8.
std::optional<std::string> process_env(const char* name) {
  const wchar_t* value = _wgetenv(windows::widen(name).c_str());
  if (value == nullptr) return std::nullopt;
  return windows::narrow(value);
}

// The environment is not consulted: Windows has one fixed pipe namespace.
std::string local_pipe_folder(const EnvLookup& /*env*/) {
  return std::string(PIPE_NAMESPACE);
}

std::vector<std::string> local_pipe_folders(const SandboxedPackages& /*packages*/, const EnvLookup& env) {
  return {local_pipe_folder(env)};
}

std::string local_pipe_address(std::string_view folder, std::string_view name) {
  std::string address(folder);
  // A separator is added only when missing: "x" becomes "x\" before the name, and an empty folder
  // yields the name alone.
  if (!address.empty() && address.back() != '\\') address.push_back('\\');
  address.append(name);
  return address;
}

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(GetCurrentProcessId());
}

void LocalPipe::close() {
  // -1 marks a closed pipe, so a second `close` does nothing.
  if (handle_ >= 0) CloseHandle(handle_of(handle_));
  handle_ = -1;
}

Result<LocalPipe> LocalPipe::open(const std::string& address) {
  if (address.find('\0') != std::string::npos) return make_error(windows::error_text(ERROR_INVALID_NAME));
  // A pipe whose every instance is taken fails with ERROR_PIPE_BUSY at once: never waited for.
  // Overlapped, so that each read and write can be bounded by its deadline.
  HANDLE pipe =
      CreateFileW(windows::widen(address).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return make_error(windows::last_error_text());
  return LocalPipe(reinterpret_cast<std::intptr_t>(pipe));
}

Status<> LocalPipe::write_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (!is_open()) return make_error(windows::error_text(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    // Chunks of at most 2^30 bytes keep the size within a DWORD; 3 GiB goes out as three chunks,
    // all under the same deadline.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    auto sent = transfer(handle_of(handle_), true, const_cast<std::uint8_t*>(bytes.data()), size, deadline);
    if (!sent) {
      if (sent.error() == WAIT_TIMEOUT) return make_error(failure_text(Failure::TimedOut));
      if (peer_gone(sent.error())) return make_error(failure_text(Failure::PeerGone));
      return make_error(windows::error_text(sent.error()));
    }
    bytes = bytes.subspan(*sent);
  }
  return ok_unit;
}

Status<> LocalPipe::read_exact(std::span<std::uint8_t> out, Deadline deadline) {
  if (!is_open()) return make_error(windows::error_text(ERROR_INVALID_HANDLE));
  while (!out.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1U << 30));
    auto got = transfer(handle_of(handle_), false, out.data(), size, deadline);
    if (!got) {
      if (got.error() == WAIT_TIMEOUT) return make_error(failure_text(Failure::TimedOut));
      // A pipe whose peer closed reads as broken: the stream ended before the buffer was full.
      if (peer_gone(got.error())) return make_error("failed to fill whole buffer");
      return make_error(windows::error_text(got.error()));
    }
    // A zero-byte read moves nothing; the loop tries again until the same deadline runs out.
    if (*got == 0) continue;
    out = out.subspan(*got);
  }
  return ok_unit;
}

Status<> LocalPipe::discard(std::uint64_t count, Deadline deadline) {
  std::array<std::uint8_t, 16 * 1024> piece{};
  while (count > 0) {
    // Reads whole pieces and then a shorter tail: a count of 40000 reads 16384, 16384 and 7232
    // bytes.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size()));
    auto read = read_exact(std::span(piece).first(size), deadline);
    if (!read) return read;
    count -= size;
  }
  return ok_unit;
}

}  // namespace velmora::platform
