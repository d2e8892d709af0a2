// A stand-in for the community's content service and download hosts: an HTTPS server that serves a
// release folder (layout in tools/content_service/README.md) at the paths the launcher requests.
//
// Tests run it in-process on an ephemeral loopback port and change how single paths answer
// (`Fault`); it records every request it receives. One server serves every host name whose
// certificate it holds: the paths of the different hosts do not overlap.
#pragma once

#include <velmora/result.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::content_service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How one path answers instead of serving its file. Fields combine: the body is `body`, else the
// path's file, else (for a status) a short text; then it is sent as the other fields say.
struct Fault {
  std::optional<int> status{};               // answer with this status code
  std::optional<std::string> body{};         // serve this body (also for paths without a file)
  std::optional<std::string> redirect_to{};  // answer 302 with this Location (relative or absolute)
  HeaderList headers{};                      // extra headers of the answer
  // Wait this long before answering at all (the request stalls before its head). A stall, here or
  // in the body, ends early when the service stops or the client closes its connection.
  std::chrono::milliseconds stall_before_head{0};
  // Send the head and the first half of the body, then wait this long before the rest.
  std::chrono::milliseconds stall_in_body{0};
  // Announce the whole body but send only its first half, then close the connection.
  bool drop_midway = false;
  // Send the body without Content-Length (chunked transfer coding).
  bool chunked = false;
  // Send the body in pieces of these sizes (the rest, if any, as one last piece), each written on
  // its own; `before_piece` (if set) runs on the server's thread before piece i (from 0) goes out,
  // e.g. to wait until the client has seen the previous one; `piece_delay` waits between pieces.
  std::vector<std::size_t> pieces{};
  std::function<void(std::size_t)> before_piece{};
  std::chrono::milliseconds piece_delay{0};
};

struct RecordedRequest {
  std::string method;
  std::string version;  // e.g. "HTTP/1.1"
  std::string host;     // Host header
  std::string path;     // decoded path, without the query
  std::string target;   // the request target as sent
  HeaderList headers;
  std::string connection;  // peer address and port: equal for requests over one connection
};

struct ServiceOptions {
  std::filesystem::path root;       // the release folder
  std::filesystem::path cert_file;  // PEM server certificate (chain)
  std::filesystem::path key_file;   // PEM private key
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
};

class ContentService {
 public:
  // Binds and starts serving on a thread of its own; fails with a text when it cannot.
  static Result<std::unique_ptr<ContentService>> start(const ServiceOptions& options);

  ContentService(const ContentService&) = delete;
  ContentService& operator=(const ContentService&) = delete;
  ~ContentService();  // stops

  [[nodiscard]] std::uint16_t port() const;

  // Makes the request path `path` (decoded, no query, e.g. "/v1/config") answer as `fault` says.
  void set_fault(const std::string& path, Fault fault);
  void clear_fault(const std::string& path);
  void clear_faults();

  // Requests received for `path`, and over how many distinct connections they came.
  [[nodiscard]] std::size_t request_count(std::string_view path) const;
  [[nodiscard]] std::size_t connection_count(std::string_view path) const;
  [[nodiscard]] std::vector<RecordedRequest> requests() const;

  // Stops serving; stalled answers give up at once. Also done by the destructor.
  void stop();
  // Blocks until the server stops (the executable's main loop).
  void wait();

 private:
  struct Impl;
  explicit ContentService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The file of the release folder that answers `path`, or none for a path the service does not
// serve (or one that would leave the folder).
std::optional<std::filesystem::path> file_for_path(const std::filesystem::path& root, std::string_view path);

}  // namespace velmora::content_service
