#include "velmora/content_service/service.h"

#include <httplib.h>
#ifndef _WIN32
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <array>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "velmora/path_text.h"

namespace velmora::content_service {
namespace {

// The sockets of the connections, as OpenSSL hands them out (an int on either system), in the
// system's own calls. Windows has WSAPoll, SD_BOTH and no POLLRDHUP: there, while an answer stalls
// (the only time this is asked), the client has nothing more to send, so anything to read (its TLS
// close_notify, the end of the stream) means it has left.
socket_t os_socket(int fd) {
  return static_cast<socket_t>(fd);
}
#ifdef _WIN32
constexpr int SHUT_BOTH_WAYS = SD_BOTH;
constexpr short PEER_GONE_EVENTS = POLLRDNORM | POLLHUP | POLLERR | POLLNVAL;
constexpr short PEER_GONE_WATCH = POLLRDNORM;
int poll_now(pollfd& entry) {
  return WSAPoll(&entry, 1, 0);
}
// Windows lets a second socket take a port that a live one is bound to with SO_REUSEADDR; this
// one refuses that.
constexpr int EXCLUSIVE_PORT_OPTION = SO_EXCLUSIVEADDRUSE;
#else
constexpr int SHUT_BOTH_WAYS = SHUT_RDWR;
constexpr short PEER_GONE_EVENTS = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;
constexpr short PEER_GONE_WATCH = POLLRDHUP;
int poll_now(pollfd& entry) {
  return ::poll(&entry, 1, 0);
}
// Linux refuses a port that a live socket listens on even with SO_REUSEADDR, which only lets one
// left in TIME_WAIT be taken again.
constexpr int EXCLUSIVE_PORT_OPTION = SO_REUSEADDR;
#endif

constexpr std::string_view FILE_PREFIX = "/v1/games/samp-dl/file/";
constexpr std::string_view BUNDLE_PREFIX = "/bundles/";
constexpr std::string_view LAUNCHER_PREFIX = "/launcher/";
constexpr std::size_t WRITE_BLOCK = 256U * 1024U;

struct FixedRoute {
  std::string_view path;
  std::string_view file;
};
constexpr std::array FIXED_ROUTES{
    FixedRoute{"/v1/config", "config.json"},
    FixedRoute{"/v1/games/samp-dl/manifest", "manifest.json"},
    FixedRoute{"/v1/servers", "servers.json"},
    FixedRoute{"/download/1/7/1/1718CCC7-BB6B-41F8-BE76-FA4DFA4C770F/dxwebsetup.exe",
               "runtimes/dxwebsetup.exe"},
    FixedRoute{"/vs/17/release/vc_redist.x86.exe", "runtimes/vc_redist.x86.exe"},
};

// The rest of a request path below a folder prefix, as a relative path that stays inside it.
std::optional<std::filesystem::path> safe_relative(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  std::filesystem::path relative;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const auto end = std::min(rest.find('/', start), rest.size());
    const auto segment = rest.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    relative /= std::string(segment);
    start = end + 1;
  }
  return relative;
}

// A body to send: text held in memory or a file read as it goes out.
class Body {
 public:
  explicit Body(std::string text)
      : text_(std::make_shared<std::string>(std::move(text))), size_(text_->size()) {}
  Body(std::filesystem::path file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  [[nodiscard]] std::uint64_t size() const { return size_; }

  // Writes bytes [from, to) to the sink, in writes of at most `block` bytes.
  bool send(std::uint64_t from, std::uint64_t to, httplib::DataSink& sink, std::size_t block = WRITE_BLOCK) {
    std::string buffer;
    while (from < to) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, block));
      if (text_) {
        if (!sink.write(text_->data() + from, count)) return false;
      } else {
        if (!stream_) {
          stream_ = std::make_shared<std::ifstream>(file_, std::ios::binary);
          if (!*stream_) return false;
        }
        buffer.resize(count);
        stream_->seekg(static_cast<std::streamoff>(from));
        if (!stream_->read(buffer.data(), static_cast<std::streamsize>(count))) return false;
        if (!sink.write(buffer.data(), count)) return false;
      }
      from += count;
    }
    return true;
  }

 private:
  std::shared_ptr<std::string> text_;
  std::filesystem::path file_;
  std::shared_ptr<std::ifstream> stream_;
  std::uint64_t size_ = 0;
};

std::string content_type_for(std::string_view path) {
  return path.ends_with(".json") || path.starts_with("/v1/config") || path.starts_with("/v1/servers") ||
                 path == "/v1/games/samp-dl/manifest"
             ? "application/json"
             : "application/octet-stream";
}

}  // namespace

std::optional<std::filesystem::path> file_for_path(const std::filesystem::path& root, std::string_view path) {
  for (const auto& route : FIXED_ROUTES) {
    if (path == route.path) return root / std::string(route.file);
  }
  const std::array<std::pair<std::string_view, std::string_view>, 3> folders{{
      {FILE_PREFIX, "files"},
      {BUNDLE_PREFIX, "bundles"},
      {LAUNCHER_PREFIX, "launcher"},
  }};
  for (const auto& [prefix, folder] : folders) {
    if (!path.starts_with(prefix)) continue;
    auto relative = safe_relative(path.substr(prefix.size()));
    if (!relative) return std::nullopt;
    return root / std::string(folder) / *relative;
  }
  return std::nullopt;
}

struct ContentService::Impl {
  ServiceOptions options;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopping = false;
  std::map<std::string, Fault, std::less<>> faults;
  std::vector<RecordedRequest> log;
  std::map<int, int> open_connections;  // socket -> peer port, for a quick stop

  // Ends the idle keep-alive connections, which the server would otherwise wait out on a stop while
  // their clients live. A socket is shut down only while it still joins our port to the same peer.
  void end_connections() {
    const std::lock_guard lock(mutex);
    for (const auto& [socket, peer_port] : open_connections) {
      sockaddr_storage local{};
      sockaddr_storage peer{};
      socklen_t local_size = sizeof local;
      socklen_t peer_size = sizeof peer;
      if (getsockname(os_socket(socket), reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
          getpeername(os_socket(socket), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        continue;
      }
      if (port_of(local) == port && port_of(peer) == peer_port) shutdown(os_socket(socket), SHUT_BOTH_WAYS);
    }
  }

  static int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
  }

  // True once the client on `socket` has closed or reset its connection.
  static bool peer_gone(int socket) {
    if (socket < 0) return false;
    pollfd entry{os_socket(socket), PEER_GONE_WATCH, 0};
    return poll_now(entry) > 0 && (entry.revents & PEER_GONE_EVENTS) != 0;
  }

  // Waits up to `duration`; false when the service is stopping or the client on `socket` has gone
  // (a stall outliving its client would keep one of the server's few threads from other requests).
  bool pause(std::chrono::milliseconds duration, int socket) {
    constexpr auto LOOK = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (peer_gone(socket)) return false;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return true;
      stopped_cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, LOOK));
    }
    return false;
  }

  bool is_stopping() {
    const std::lock_guard lock(mutex);
    return stopping;
  }

  void record(const httplib::Request& request) {
    RecordedRequest entry;
    entry.method = request.method;
    entry.version = request.version;
    entry.host = request.get_header_value("Host");
    entry.path = request.path;
    entry.target = request.target;
    for (const auto& [name, value] : request.headers) {
      // httplib adds these itself; they were not sent by the client.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;
      entry.headers.emplace_back(name, value);
    }
    entry.connection = request.remote_addr + ":" + std::to_string(request.remote_port);
    const std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
    if (request.ssl != nullptr) open_connections[SSL_get_fd(request.ssl)] = request.remote_port;
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    record(request);
    const int socket = request.ssl != nullptr ? SSL_get_fd(request.ssl) : -1;
    std::optional<Fault> fault;
    {
      const std::lock_guard lock(mutex);
      if (auto found = faults.find(request.path); found != faults.end()) fault = found->second;
    }
    if (fault && fault->stall_before_head.count() > 0 && !pause(fault->stall_before_head, socket)) {
      response.status = 503;
      return;
    }

    std::optional<Body> body;
    if (fault && fault->body) {
      body.emplace(*fault->body);
    } else if (auto file = file_for_path(options.root, request.path)) {
      std::error_code error;
      if (std::filesystem::is_regular_file(*file, error)) {
        const auto size = std::filesystem::file_size(*file, error);
        if (!error) body.emplace(*file, size);
      }
    }

    response.status = 200;
    if (fault && fault->status) response.status = *fault->status;
    if (fault) {
      for (const auto& [name, value] : fault->headers) response.set_header(name, value);
    }
    if (fault && fault->redirect_to) {
      response.set_header("Location", *fault->redirect_to);
      if (!fault->status) response.status = 302;
      return;
    }
    if (!body) {
      if (!fault || !fault->status) response.status = 404;
      body.emplace(response.status == 404 ? std::string("Not Found\n")
                                          : "Status " + std::to_string(response.status) + "\n");
    }
    send_body(response, std::move(*body), fault.value_or(Fault{}), content_type_for(request.path), socket);
  }

  void send_body(httplib::Response& response, Body body, Fault fault, const std::string& content_type,
                 int socket) {
    auto shared = std::make_shared<Body>(std::move(body));
    auto plan = std::make_shared<Fault>(std::move(fault));
    // Writes the whole body (as the fault shapes it); false ends the connection early.
    auto write_all = [this, shared, plan, socket](httplib::DataSink& sink) {
      const std::uint64_t size = shared->size();
      const std::uint64_t half = size / 2;
      if (plan->drop_midway) {
        shared->send(0, half, sink);
        return false;
      }
      if (plan->stall_in_body.count() > 0) {
        if (!shared->send(0, half, sink) || !pause(plan->stall_in_body, socket)) return false;
        return shared->send(half, size, sink);
      }
      if (!plan->pieces.empty()) {
        std::uint64_t offset = 0;
        std::size_t index = 0;
        auto next = [&](std::uint64_t end) {
          if (index > 0 && plan->piece_delay.count() > 0 && !pause(plan->piece_delay, socket)) return false;
          if (plan->before_piece) plan->before_piece(index);
          if (is_stopping()) return false;
          const bool sent = shared->send(offset, end, sink, std::numeric_limits<std::size_t>::max());
          offset = end;
          ++index;
          return sent;
        };
        for (const auto piece : plan->pieces) {
          if (offset >= size) break;
          if (!next(std::min<std::uint64_t>(size, offset + piece))) return false;
        }
        return offset >= size || next(size);
      }
      return shared->send(0, size, sink);
    };

    if (plan->chunked) {
      response.set_chunked_content_provider(content_type, [write_all](std::size_t, httplib::DataSink& sink) {
        if (!write_all(sink)) return false;
        sink.done();
        return true;
      });
    } else if (shared->size() == 0 && !plan->drop_midway) {
      // An empty body goes out as "Content-Length: 0"; a provider for zero bytes is never finished.
      response.set_content(std::string(), content_type);
    } else {
      response.set_content_provider(
          static_cast<std::size_t>(shared->size()), content_type,
          [write_all](std::size_t, std::size_t, httplib::DataSink& sink) { return write_all(sink); });
    }
  }
};

ContentService::ContentService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ContentService::~ContentService() {
  stop();
}

Result<std::unique_ptr<ContentService>> ContentService::start(const ServiceOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->server = std::make_unique<httplib::SSLServer>(path_utf8(options.cert_file).c_str(),
                                                      path_utf8(options.key_file).c_str());
  if (!impl->server->is_valid()) {
    return make_error("cannot load the TLS certificate " + options.cert_file.string() + " or its key " +
                      options.key_file.string());
  }
  Impl* raw = impl.get();
  auto& server = *impl->server;
  server.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(10);
  // Head and body go out in separate writes; without this each answer waits for a delayed ACK.
  server.set_tcp_nodelay(true);
  // The library's default lets a second server share a port that a live one listens on, and the
  // kernel then splits the connections between them (each with its own certificate). A port that
  // is taken is refused instead; only one left in TIME_WAIT may be taken again.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, EXCLUSIVE_PORT_OPTION, reinterpret_cast<const char*>(&yes),
                 static_cast<socklen_t>(sizeof(yes)));
  });
  server.Get(R"([\s\S]*)", [raw](const httplib::Request& request, httplib::Response& response) {
    raw->handle(request, response);
  });

  int port = -1;
  if (options.port == 0) {
    port = server.bind_to_any_port(options.bind_address);
  } else if (server.bind_to_port(options.bind_address, options.port)) {
    port = options.port;
  }
  if (port <= 0) {
    return make_error("cannot listen on " + options.bind_address + " port " + std::to_string(options.port));
  }
  impl->port = static_cast<std::uint16_t>(port);
  impl->thread = std::thread([raw] { raw->server->listen_after_bind(); });
  // A stop that comes before the accept loop runs would be lost; wait for the loop (bounded).
  for (int i = 0; i < 10000 && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::unique_ptr<ContentService>(new ContentService(std::move(impl)));
}

std::uint16_t ContentService::port() const {
  return impl_->port;
}

void ContentService::set_fault(const std::string& path, Fault fault) {
  const std::lock_guard lock(impl_->mutex);
  impl_->faults.insert_or_assign(path, std::move(fault));
}

void ContentService::clear_fault(const std::string& path) {
  const std::lock_guard lock(impl_->mutex);
  impl_->faults.erase(path);
}

void ContentService::clear_faults() {
  const std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

std::size_t ContentService::request_count(std::string_view path) const {
  const std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                                [&](const auto& entry) { return entry.path == path; }));
}

std::size_t ContentService::connection_count(std::string_view path) const {
  const std::lock_guard lock(impl_->mutex);
  std::set<std::string> connections;
  for (const auto& entry : impl_->log) {
    if (entry.path == path) connections.insert(entry.connection);
  }
  return connections.size();
}

std::vector<RecordedRequest> ContentService::requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void ContentService::stop() {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped_cv.notify_all();
  impl_->server->stop();
  impl_->end_connections();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void ContentService::wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace velmora::content_service
