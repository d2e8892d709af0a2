// The HTTP client of every command that touches the network.
//
// One `HttpClient` per command call. A client speaks HTTP/1.1, follows up to 10 redirects (the 11th
// fails the request; a redirect is a 301, 302, 303, 307 or 308 with a Location, read against the
// address that answered it as a browser reads it), sends "Accept: */*" and neither a User-Agent
// nor an Accept-Encoding header, uses the system's proxy settings (the usual proxy environment
// variables) and certificate store, and keeps its connections open between its requests. Its only
// setting is a total time-out per request that covers connecting, every redirect, the answer's
// head and the whole body.
//
// A request has two stages that fail differently:
//   1. `get` sends the request and waits for the final answer's head. Its error is a request
//      failure (bad address, no connection, TLS, time-out before the head, redirect limit); the
//      commands usually word it "Network error: {}".
//   2. The body is read afterwards, whole (`bytes`, `text`) or piece by piece (`next_piece`,
//      `read_pieces`). Its error (broken connection, time-out while reading) is the client's text
//      alone.
// The status and the announced length are known after stage 1, so a caller that refuses the status
// never reads the body; dropping a `Response` abandons whatever is left of it.
//
// Error texts are the client's own wording, and name the address where that helps.
#pragma once

#include <velmora/result.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::net {

using Bytes = std::vector<std::uint8_t>;

struct ClientOptions {
  // Total time allowed for one request, from connecting to the end of the body. Empty: no limit.
  std::optional<std::chrono::milliseconds> timeout;
};

class Response;

class HttpClient {
 public:
  // Fails with the client's own text when the client cannot be set up.
  static Result<HttpClient> create(const ClientOptions& options = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Sends a GET request for `url` (parsed as a browser parses an http or https address, see
  // `normalize_url`) and waits for the head of the final answer. A client carries one request at a
  // time: a new `get` abandons the body of the previous response, whose reads then fail.
  Result<Response> get(std::string_view url);

 private:
  friend class Response;
  struct State;
  explicit HttpClient(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  // The status code of the final answer (after redirects).
  [[nodiscard]] std::uint16_t status() const;
  // True for 200 to 299.
  [[nodiscard]] bool is_success() const;
  // The length the server announced (Content-Length), or none (e.g. a chunked body).
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;
  // The address that answered, after redirects.
  [[nodiscard]] const std::string& url() const;
  // The value of a header of the final answer, by case-insensitive name; the first one when the
  // header is repeated.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;

  // Reads the rest of the body whole.
  Result<Bytes> bytes();
  // The same, calling `arrived` with the body received so far each time more of it has come (on
  // the calling thread, while it reads): work on the beginning of a body can start before its end
  // is in, and the body is still written once, straight into its buffer. The view is valid only
  // during the call.
  using BodySoFar = std::function<void(std::span<const std::uint8_t>)>;
  Result<Bytes> bytes(const BodySoFar& arrived);
  // Reads the rest of the body whole as UTF-8 text: a leading byte order mark is dropped and bytes
  // that are not valid UTF-8 become U+FFFD.
  Result<std::string> text();

  // The next piece of the body as it arrives, or none once the body has ended. Memory stays at a
  // few pieces whatever the body's size (a piece is at most about 512 KiB).
  Result<std::optional<Bytes>> next_piece();
  // Hands every remaining piece to `sink` in order. Stops at the first failure and answers its text:
  // the client's when the body cannot be read, the sink's own when the sink fails.
  using PieceSink = std::function<Status<>(std::span<const std::uint8_t>)>;
  Status<> read_pieces(const PieceSink& sink);

 private:
  friend class HttpClient;
  struct Transfer;
  explicit Response(std::shared_ptr<Transfer> transfer);
  template <class Body>
  Status<> read_whole(Body& body, const BodySoFar* arrived = nullptr);
  std::shared_ptr<Transfer> transfer_;
};

// "404 Not Found": the three digits, one space and the standard reason phrase, or
// "<unknown status code>" for a code without one ("599 <unknown status code>").
std::string status_text(unsigned code);

// Text from bytes: every byte sequence that is not valid UTF-8 becomes U+FFFD, as a lossy read does.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);
std::string lossy_utf8(std::string_view bytes);

// The address as a browser's URL parser reads an http or https address, serialised without its
// fragment: surrounding spaces and control characters trimmed, tabs and line breaks dropped, the
// scheme and host lowercased (international host names in their ASCII form), a default port left
// out, a backslash read as "/", "." and ".." segments resolved, spaces, non-ASCII characters and
// the other characters a browser escapes percent-encoded as UTF-8, "?" starting the query and "#"
// the fragment, which is never sent. Empty, relative or malformed addresses, and other schemes,
// fail with a clear text.
Result<std::string> normalize_url(std::string_view input);

// `reference` (such as a redirect's Location) read against `base`, an address `normalize_url` gave,
// as a browser reads a relative address: an absolute address stands alone, "//host/..." keeps the
// scheme, "/..." the host, "?..." the path, and any other text replaces the base's last segment.
// The answer has the form `normalize_url` gives; what it refuses fails the same way.
Result<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace velmora::net
