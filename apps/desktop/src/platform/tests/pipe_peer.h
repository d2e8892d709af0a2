// The other end of a local pipe for the contract tests: an endpoint of a fresh name (a named pipe
// on Windows, a Unix socket on Linux: the test support's PipeServer) that accepts one client on its
// own thread and plays a short script with it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace velmora::testing {

struct PipePeerScript {
  std::size_t read_bytes = 0;  // read this many bytes from the client first
  std::string reply;           // then write these
  bool hang_up = true;         // then close (true) or stay connected, silent, until destroyed
};

class PipePeer {
 public:
  explicit PipePeer(PipePeerScript script);
  PipePeer(const PipePeer&) = delete;
  PipePeer& operator=(const PipePeer&) = delete;
  ~PipePeer();

  // The address LocalPipe::open takes.
  [[nodiscard]] const std::string& address() const;
  // What the peer read from the client; waits until its script has been played up to the hang-up.
  std::string received();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testing
