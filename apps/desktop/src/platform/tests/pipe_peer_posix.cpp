/*
 * Plays one scripted exchange over a Unix socket. The socket lives in the temp folder, named by
 * process id and a counter. A thread accepts one client, reads up to read_bytes, sends the reply
 * and sets the received promise. If the script does not hang up, it then blocks on a self-pipe
 * before closing the client. The destructor writes a byte to that pipe, joins the thread, closes
 * every descriptor and removes the socket file.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "pipe_peer.h"

namespace velmora::testing {

struct PipePeer::State {
  std::string address;
  int listener = -1;
  int stop[2] = {-1, -1};
  std::promise<std::string> received;
  std::future<std::string> received_future = received.get_future();
  std::thread thread;
};

PipePeer::PipePeer(PipePeerScript script) : state_(std::make_unique<State>()) {
  // Paired with the process id, the counter keeps socket paths apart between peers in one process
  // and across test processes run at once.
  static std::atomic<unsigned> counter{0};
  state_->address = (std::filesystem::temp_directory_path() /
                     ("velmora-contract-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                        .string();
  // Zero-initialised, so sun_path stays terminated after the copy.
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::memcpy(local.sun_path, state_->address.data(), state_->address.size());
  state_->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::bind(state_->listener, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  ::listen(state_->listener, 1);
  // When pipe fails, both ends are set to -1, so the destructor neither writes to them nor closes
  // them.
  if (::pipe(state_->stop) != 0) state_->stop[0] = state_->stop[1] = -1;
  state_->thread = std::thread([state = state_.get(), script = std::move(script)] {
    std::string got;
    const int client = ::accept(state->listener, nullptr, nullptr);
    if (client >= 0) {
      got.resize(script.read_bytes);
      std::size_t at = 0;
      while (at < got.size()) {
        const ssize_t n = ::recv(client, got.data() + at, got.size() - at, 0);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      got.resize(at);
      // MSG_NOSIGNAL makes a send to a client that has gone fail with an error, instead of raising
      // SIGPIPE in the test program.
      if (!script.reply.empty()) (void)::send(client, script.reply.data(), script.reply.size(), MSG_NOSIGNAL);
    }
    // Set before the wait below, so received() returns while the peer is still connected.
    state->received.set_value(got);
    if (!script.hang_up) {
      char ignored = 0;
      (void)::read(state->stop[0], &ignored, 1);
    }
    if (client >= 0) ::close(client);
  });
}

PipePeer::~PipePeer() {
  // The byte ends the read on stop[0] in the thread when hang_up is false.
  if (state_->stop[1] >= 0) (void)::write(state_->stop[1], "x", 1);
  if (state_->thread.joinable()) state_->thread.join();
  for (int fd : {state_->listener, state_->stop[0], state_->stop[1]}) {
    if (fd >= 0) ::close(fd);
  }
  std::error_code ignored;
  // The error is ignored when the file is absent.
  std::filesystem::remove(state_->address, ignored);
}

const std::string& PipePeer::address() const {
  return state_->address;
}

std::string PipePeer::received() {
  return state_->received_future.get();
}

}  // namespace velmora::testing
