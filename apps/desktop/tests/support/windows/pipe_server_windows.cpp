// Local pipe endpoints for tests over named pipes. The server always keeps one instance waiting for
// the next client, made before the connected one is handed out, so that a client arriving between
// two accepts finds the pipe (as a Unix socket's backlog takes it) instead of no pipe at all.
#include <windows.h>

#include <random>
#include <stdexcept>
#include <thread>

#include "platform/windows/windows_text.h"
#include "support/pipe_server.h"

namespace velmora::testing {

namespace {

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t to_intptr(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

HANDLE new_instance(const std::string& address, bool first) {
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(platform::windows::widen(address).c_str(), open_mode,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
}

// One overlapped operation in flight on `handle`, with its own event.
struct Overlapped {
  Overlapped() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
  ~Overlapped() { CloseHandle(overlapped.hEvent); }
  OVERLAPPED overlapped{};
};

enum class Waited { Done, Woken, TimedOut };

// Waits for a pending operation; the wake (looked at first) or the time limit cancel it, and the
// operation has ended either way when this returns.
Waited wait_for(HANDLE handle, Overlapped& pending, HANDLE wake, DWORD limit_ms) {
  const HANDLE waits[2] = {wake, pending.overlapped.hEvent};
  const DWORD count = wake != nullptr ? 2 : 1;
  const DWORD waited = WaitForMultipleObjects(count, wake != nullptr ? waits : waits + 1, FALSE, limit_ms);
  if (waited == WAIT_OBJECT_0 + count - 1) return Waited::Done;
  CancelIoEx(handle, &pending.overlapped);
  DWORD ignored = 0;
  GetOverlappedResult(handle, &pending.overlapped, &ignored, TRUE);
  return waited == WAIT_TIMEOUT ? Waited::TimedOut : Waited::Woken;
}

}  // namespace

void make_stale_endpoint(const std::string& /*address*/) {}

PipeWake::PipeWake() {
  handles_[0] = to_intptr(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (handles_[0] == 0) throw std::runtime_error("CreateEventW failed");
}

PipeWake::~PipeWake() {
  CloseHandle(handle_of(handles_[0]));
}

void PipeWake::signal() {
  SetEvent(handle_of(handles_[0]));
}

void PipeWake::clear() {
  ResetEvent(handle_of(handles_[0]));
}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

PipeConnection::~PipeConnection() {
  // Closed without a disconnect: the client still reads what was written, then the end.
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

std::optional<std::size_t> PipeConnection::read_some(std::span<char> out, const PipeWake& wake) {
  const HANDLE pipe = handle_of(handle_);
  for (;;) {
    Overlapped pending;
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1U << 20));
    if (ReadFile(pipe, out.data(), size, &got, &pending.overlapped) == 0) {
      if (GetLastError() != ERROR_IO_PENDING) return 0;  // broken: the client went away
      const Waited waited = wait_for(pipe, pending, handle_of(wake.handles_[0]), INFINITE);
      const BOOL done = GetOverlappedResult(pipe, &pending.overlapped, &got, FALSE);
      if (waited == Waited::Woken && (done == 0 || got == 0)) return std::nullopt;
      if (done == 0) return 0;
    }
    if (got > 0) return got;
  }
}

bool PipeConnection::readable_within(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    DWORD available = 0;
    if (PeekNamedPipe(handle_of(handle_), nullptr, 0, nullptr, &available, nullptr) == 0 || available > 0)
      return true;  // bytes, or the end of the stream
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PipeConnection::write_all(std::string_view bytes) {
  const HANDLE pipe = handle_of(handle_);
  while (!bytes.empty()) {
    Overlapped pending;
    DWORD sent = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20));
    if (WriteFile(pipe, bytes.data(), size, &sent, &pending.overlapped) == 0) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      if (wait_for(pipe, pending, nullptr, 5000) != Waited::Done) return false;
      if (GetOverlappedResult(pipe, &pending.overlapped, &sent, FALSE) == 0) return false;
    }
    bytes.remove_prefix(sent);
  }
  return true;
}

PipeServer::PipeServer(std::string address) : address_(std::move(address)) {
  const HANDLE first = new_instance(address_, true);
  if (first == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("CreateNamedPipeW failed for " + address_ + ": " +
                             std::to_string(GetLastError()));
  }
  listener_ = to_intptr(first);
}

PipeServer::~PipeServer() {
  if (listener_ != -1) CloseHandle(handle_of(listener_));
}

std::optional<PipeConnection> PipeServer::accept(const PipeWake& wake) {
  const HANDLE pipe = handle_of(listener_);
  Overlapped pending;
  bool connected = ConnectNamedPipe(pipe, &pending.overlapped) != 0;
  if (!connected) {
    const DWORD code = GetLastError();
    // A client that connected before the call (and maybe left again) is a client too.
    connected = code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA;
    if (code == ERROR_IO_PENDING) {
      const Waited waited = wait_for(pipe, pending, handle_of(wake.handles_[0]), INFINITE);
      DWORD ignored = 0;
      connected = GetOverlappedResult(pipe, &pending.overlapped, &ignored, FALSE) != 0;
      if (waited == Waited::Woken) {
        if (connected) DisconnectNamedPipe(pipe);  // came as the wait was given up: sent away
        return std::nullopt;
      }
    }
  }
  if (!connected) return std::nullopt;
  const HANDLE next = new_instance(address_, false);
  if (next == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW failed for " + address_);
  listener_ = to_intptr(next);
  return PipeConnection(to_intptr(pipe));
}

struct PipeFolder::Owned {};

PipeFolder::PipeFolder(std::string_view prefix) {
  std::random_device seed;
  std::mt19937_64 random((std::uint64_t{seed()} << 32U) | seed());
  text_ = "\\\\.\\pipe\\" + std::string(prefix);
  std::uint64_t bits = random();
  for (int digit = 0; digit < 12; ++digit, bits >>= 4U) text_ += "0123456789abcdef"[bits & 0xFU];
}

PipeFolder::~PipeFolder() = default;

}  // namespace velmora::testing
