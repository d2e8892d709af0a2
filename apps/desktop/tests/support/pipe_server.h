// The serving end of local pipes for tests that stand in for another program (the Discord client, a
// contract test's peer): an endpoint that accepts clients one after the other, and the accepted
// connections. A Unix stream socket on Linux, a named pipe under "\\.\pipe\" on Windows, so that
// the same test runs against the system's own kind of endpoint on each.
//
// Every call that waits can be ended early from another thread through a PipeWake.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::testing {

// Ends the waits of PipeServer::accept and PipeConnection::read_some; stays signalled until cleared.
class PipeWake {
 public:
  PipeWake();
  PipeWake(const PipeWake&) = delete;
  PipeWake& operator=(const PipeWake&) = delete;
  ~PipeWake();

  void signal();
  void clear();  // takes back every signal given so far

 private:
  friend class PipeServer;
  friend class PipeConnection;
  std::intptr_t handles_[2] = {-1, -1};  // POSIX: a pipe's read and write ends; Windows: an event
};

class PipeConnection {
 public:
  PipeConnection(PipeConnection&& other) noexcept;
  PipeConnection& operator=(PipeConnection&& other) = delete;
  PipeConnection(const PipeConnection&) = delete;
  ~PipeConnection();  // closes this end; the client reads what was written, then the end

  // Some bytes into `out`: how many, 0 when the client ended the stream (or it broke), nullopt
  // when `wake` was signalled first.
  std::optional<std::size_t> read_some(std::span<char> out, const PipeWake& wake);
  // Whether bytes or the end of the stream arrive within `limit` (nothing is read).
  bool readable_within(std::chrono::milliseconds limit);
  // Writes every byte; false when the client went away or left them unread for five seconds.
  bool write_all(std::string_view bytes);

 private:
  friend class PipeServer;
  explicit PipeConnection(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

class PipeServer {
 public:
  // Listening at `address` (LocalPipe::open's form) when this returns; throws std::runtime_error
  // when the endpoint cannot be made.
  explicit PipeServer(std::string address);
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  ~PipeServer();  // the endpoint is gone when this returns

  [[nodiscard]] const std::string& address() const { return address_; }

  // The next client (one that came and went already included), or nullopt when `wake` was
  // signalled first. Clients arriving meanwhile wait to be accepted.
  std::optional<PipeConnection> accept(const PipeWake& wake);

 private:
  std::string address_;
  std::intptr_t listener_ = -1;  // POSIX: the listening socket; Windows: the instance waiting for a client
};

// A place of its own for one test's endpoints, given to LocalPipe's address functions as a folder:
// a new folder with a short name under the temporary folder (POSIX, removed at the end), a name
// prefix of its own in the pipe namespace (Windows, "\\.\pipe\<prefix><random>").
class PipeFolder {
 public:
  explicit PipeFolder(std::string_view prefix = "vp-");
  PipeFolder(const PipeFolder&) = delete;
  PipeFolder& operator=(const PipeFolder&) = delete;
  ~PipeFolder();

  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  struct Owned;
  std::unique_ptr<Owned> owned_;
  std::string text_;
};

// Leaves `address` naming an endpoint nobody serves any more: a socket file whose listener is
// closed (POSIX); on Windows a pipe's name goes with its last instance, so nothing is left.
void make_stale_endpoint(const std::string& address);

}  // namespace velmora::testing
