// A stand-in for the Discord desktop client in tests: a real endpoint of the system's kind (a Unix
// socket on Linux, a named pipe on Windows) under a given number in a folder of the test's own,
// answering handshakes and requests as its script says, and recording every frame it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pipe_server.h"

namespace velmora::presence::testing {

struct Frame {
  std::uint32_t opcode;
  std::string payload;
};

std::string encode_test_frame(std::uint32_t opcode, std::string_view payload);

enum class HandshakeAnswer {
  Full,              // header and payload
  CutShortAndClose,  // a header announcing more payload than follows, then the connection ends
  Hold,              // nothing until release_handshake(), then the full answer
};

struct PeerScript {
  std::uint32_t handshake_opcode = 1;
  HandshakeAnswer handshake_answer = HandshakeAnswer::Full;
  bool answer_requests = true;  // false: requests are read and never answered
  // Before answering a request, watch the connection for a while: anything arriving meanwhile
  // means the client wrote again before reading the answer.
  bool watch_for_overlap = false;
};

class FakeDiscord {
 public:
  // Serves "discord-ipc-<number>" in `folder` (a velmora::testing::PipeFolder, or a folder in it).
  FakeDiscord(const std::string& folder, unsigned number, PeerScript script = {});
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  std::vector<Frame> frames() const;  // over all connections, in arrival order
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t accepted() const;  // connections accepted so far
  // Connections that the client ended (the peer read the end of its stream).
  bool wait_for_client_closes(std::size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool overlap_seen() const;

  // Ends the connection being served, from the peer's side; true once it is closed, false when
  // that did not happen within `limit`.
  bool drop_connection(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void release_handshake();

 private:
  void run();
  void serve(velmora::testing::PipeConnection& connection);
  // false: the stream ended, or a drop or stop is pending.
  bool read_all(velmora::testing::PipeConnection& connection, void* data, std::size_t size);
  void wake();
  bool interrupted();  // takes back the wake; true when a drop or stop is pending

  const PeerScript script_;
  velmora::testing::PipeServer server_;
  velmora::testing::PipeWake wake_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::size_t accepted_ = 0;
  std::size_t client_closes_ = 0;
  bool overlap_ = false;
  bool stop_ = false;
  bool drop_ = false;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace velmora::presence::testing
