// A stand-in for the Discord desktop client in tests: a real Unix socket listening under a given
// number in a temporary folder, answering handshakes and requests as its script says, and
// recording every frame it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"

namespace velmora::presence::testing {

// A folder of its own for one test, with a short name so that socket paths stay well inside the
// system's limit.
class TempFolder : public velmora::testing::ScratchFolder {
 public:
  TempFolder() : ScratchFolder("vp-") {}
  std::string string() const { return text(); }
};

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
  FakeDiscord(const std::filesystem::path& folder, unsigned number, PeerScript script = {});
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
  void serve(int connection);
  bool read_all(int connection, void* data, std::size_t size);  // false: stream ended, or drop/stop
  void wake();
  bool interrupted();  // drains the wake pipe; true when a drop or stop is pending

  const PeerScript script_;
  std::filesystem::path address_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};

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

// A Unix stream socket listening at `path` (the caller closes it).
int listening_socket(const std::filesystem::path& path);

// Leaves a socket file at `path` that nobody listens on any more.
void make_stale_socket(const std::filesystem::path& path);

}  // namespace velmora::presence::testing
