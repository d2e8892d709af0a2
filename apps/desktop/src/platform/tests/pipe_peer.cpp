/*
 * Plays one scripted exchange over a local pipe. A PipeServer listens inside a PipeFolder, and a
 * background thread accepts one client, reads up to read_bytes, and writes the reply if there is
 * one. It then publishes what it read through the received promise. The destructor fires the stop
 * wake and fulfils hang_up, so the thread can leave accept, its reads or its wait, and be joined.
 */
#include "pipe_peer.h"

#include <future>
#include <optional>
#include <thread>

#include "platform/local_pipe.h"
#include "support/pipe_server.h"

namespace velmora::testing {

struct PipePeer::State {
  PipeFolder folder;
  // Declared after folder so that folder exists when its text names the server's address.
  PipeServer server{platform::local_pipe_address(folder.text(), "peer")};
  PipeWake stop;
  std::promise<void> hang_up;
  std::promise<std::string> received;
  std::future<std::string> received_future = received.get_future();
  std::thread thread;
};

PipePeer::PipePeer(PipePeerScript script) : state_(std::make_unique<State>()) {
  state_->thread = std::thread([state = state_.get(), script = std::move(script)] {
    std::string got;
    auto client = state->server.accept(state->stop);
    if (client) {
      got.resize(script.read_bytes);
      std::size_t at = 0;
      while (at < got.size()) {
        const auto n = client->read_some(std::span(got).subspan(at), state->stop);
        // An empty result or a zero-byte read ends the loop early, and got is then cut back to
        // what arrived.
        if (!n || *n == 0) break;
        at += *n;
      }
      got.resize(at);
      if (!script.reply.empty()) client->write_all(script.reply);
    }
    state->received.set_value(got);
    // If hang_up is false, the client stays connected and silent until the destructor fulfils
    // hang_up.
    if (!script.hang_up) state->hang_up.get_future().wait();
  });
}

PipePeer::~PipePeer() {
  // The thread's accept and reads were given this wake.
  state_->stop.signal();
  state_->hang_up.set_value();
  if (state_->thread.joinable()) state_->thread.join();
}

const std::string& PipePeer::address() const {
  return state_->server.address();
}

std::string PipePeer::received() {
  return state_->received_future.get();
}

}  // namespace velmora::testing
