/*
 * Plays one scripted exchange over a named pipe, \\.\pipe\velmora-contract-<pid>-<counter>,
 * created in byte mode with a single instance. A thread waits for the client, reads up to
 * read_bytes, and writes and flushes the reply. It then sets the received promise and, when the
 * script does not hang up, waits on a manual-reset event. Finally it disconnects and closes the
 * pipe. The destructor sets the event and joins the thread.
 */
#include <windows.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "pipe_peer.h"

namespace velmora::testing {

struct PipePeer::State {
  std::string address;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;
  std::promise<std::string> received;
  std::future<std::string> received_future = received.get_future();
  std::thread thread;
};

namespace {

std::wstring widen(const std::string& text) {
  // Widens each char on its own, so only ASCII comes through unchanged.
  return {text.begin(), text.end()};  // the test's pipe names are ASCII
}

}  // namespace

PipePeer::PipePeer(PipePeerScript script) : state_(std::make_unique<State>()) {
  static std::atomic<unsigned> counter{0};
  state_->address = "\\\\.\\pipe\\velmora-contract-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(counter++);
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name is already in use. One instance
  // is allowed, with 64 KiB buffers each way.
  state_->pipe =
      CreateNamedPipeW(widen(state_->address).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  // Manual reset, so once set it stays set, even if SetEvent runs before the thread reaches its
  // wait.
  state_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state_->thread = std::thread([state = state_.get(), script = std::move(script)] {
    std::string got;
    // A client that connected before this call makes it return zero with ERROR_PIPE_CONNECTED, yet
    // the pipe is connected.
    if (ConnectNamedPipe(state->pipe, nullptr) != 0 || GetLastError() == ERROR_PIPE_CONNECTED) {
      got.resize(script.read_bytes);
      std::size_t at = 0;
      while (at < got.size()) {
        DWORD n = 0;
        if (ReadFile(state->pipe, got.data() + at, static_cast<DWORD>(got.size() - at), &n, nullptr) == 0)
          break;
        at += n;
      }
      got.resize(at);
      DWORD written = 0;
      if (!script.reply.empty()) {
        WriteFile(state->pipe, script.reply.data(), static_cast<DWORD>(script.reply.size()), &written,
                  nullptr);
        // Waits until the client has read the reply, so DisconnectNamedPipe below does not discard
        // it unread.
        FlushFileBuffers(state->pipe);
      }
    }
    state->received.set_value(got);
    if (!script.hang_up) WaitForSingleObject(state->stop, INFINITE);
    DisconnectNamedPipe(state->pipe);
    CloseHandle(state->pipe);
    state->pipe = INVALID_HANDLE_VALUE;
  });
}

PipePeer::~PipePeer() {
  // Releases a thread still waiting at the hang-up step, so that join can return.
  SetEvent(state_->stop);
  if (state_->thread.joinable()) state_->thread.join();
  CloseHandle(state_->stop);
}

const std::string& PipePeer::address() const {
  return state_->address;
}

std::string PipePeer::received() {
  return state_->received_future.get();
}

}  // namespace velmora::testing
