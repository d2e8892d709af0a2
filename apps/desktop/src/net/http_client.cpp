// The client runs libcurl's multi interface: one multi handle per client keeps the client's open
// connections between its requests, and each request runs on a fresh easy handle copied from the
// client's configured one. Driving the transfer ourselves lets a caller look at the answer's head
// before deciding to read the body, and read the body piece by piece with bounded memory (the
// transfer is paused while a piece waits for the caller).
#include "net/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include "net/built_in_trust.h"
#include "net/test_network_state.h"
#include "net/trust_store.h"
#include "velmora/ascii.h"
#include "velmora/lossy_utf8.h"
#include "velmora/path_text.h"
#include "velmora/settings.h"

namespace velmora::net {
namespace {

constexpr long MAX_REDIRECTS = 10;
constexpr long RECEIVE_BUFFER_SIZE = 512L * 1024L;
// A piece handed to the caller grows to about this size before the transfer pauses for it.
constexpr std::size_t PIECE_CAP = 512U * 1024U;
constexpr int POLL_INTERVAL_MS = 1000;
// A whole body is given room for its announced length at once (up to this much: the length is the
// server's word), so that it is not copied as it grows.
constexpr std::uint64_t MOST_RESERVED_FOR_WHOLE_BODY = 64U << 20U;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Adds the build's own certificate authority and the test network's extra ones to the store
// libcurl has just set up from the system's.
CURLcode add_extra_ca(CURL* /*easy*/, void* ssl_ctx, void* user) {
  const auto* ca_file = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  if (!settings::EXTRA_CA_PEM.empty() && !add_pem_authorities(store, settings::EXTRA_CA_PEM)) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  if (!ca_file->empty() && X509_STORE_load_file(store, ca_file->c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// Puts the client's store, shared with its other connections, in place of the empty one libcurl set
// up (the client told libcurl to load no file of its own).
CURLcode use_trust_store(CURL* /*easy*/, void* ssl_ctx, void* user) {
  auto* store = static_cast<X509_STORE*>(user);
  if (X509_STORE_up_ref(store) != 1) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

// Whether libcurl makes its TLS connections with OpenSSL (the Linux build), whose store the client
// can hand it; otherwise it is Schannel (the Windows build), which takes authorities as PEM text.
bool tls_through_openssl() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->ssl_version != nullptr &&
         std::string_view(info->ssl_version).starts_with("OpenSSL");
}

// OpenSSL sets up what a TLS client needs on the process's first TLS context (its algorithms, from
// its providers: about 2 ms here), and the first client of the process also reads the system's
// certificate bundle (about 5 ms). The first client has the first done on another thread while it
// reads the bundle; the answer is ready once the setting up has ended. Later clients get no answer.
std::future<void> set_up_tls_once() {
  static std::once_flag once;
  std::future<void> setting_up;
  std::call_once(once, [&setting_up] {
    try {
      setting_up = std::async(std::launch::async, [] { SSL_CTX_free(SSL_CTX_new(TLS_client_method())); });
    } catch (const std::system_error&) {
      // No thread to be had: the first connection sets it up.
    }
  });
  return setting_up;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool can_load_ca_file(const std::string& ca_file) {
  X509_STORE* store = X509_STORE_new();
  const bool loaded = store != nullptr && X509_STORE_load_file(store, ca_file.c_str()) == 1;
  X509_STORE_free(store);
  return loaded;
}

}  // namespace

struct HttpClient::State {
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  CURL* configured = nullptr;  // every request's handle is a copy of this one
  curl_slist* connect_to = nullptr;
  std::string extra_ca_file;
  TrustStorePtr trust;  // the authorities every connection of the client trusts; null: libcurl loads them
  std::optional<std::chrono::milliseconds> timeout;  // per request, over all its redirects
  Response::Transfer* active = nullptr;              // the transfer still in the multi handle, if any

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  // Puts `transfer` on a fresh handle in the multi handle as the active one, with what is left of
  // the time-out of a request that began at `started`.
  Status<> begin(Response::Transfer& transfer, std::chrono::steady_clock::time_point started);
  void abandon_active();
};

struct Response::Transfer {
  std::shared_ptr<HttpClient::State> client;
  std::string url;
  CURL* easy = nullptr;  // owned; released once the transfer has ended or was abandoned
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  bool attached = false;   // the easy handle is in the client's multi handle
  bool captured = false;   // length and address of the answer have been read from the handle
  bool head_done = false;  // the final answer's head has arrived
  bool done = false;       // libcurl has finished the transfer (result tells how)
  bool paused = false;     // the transfer waits for the caller to take the pending piece
  bool abandoned = false;  // a newer request of the same client took the handle
  CURLcode result = CURLE_OK;
  std::string failure;  // libcurl's text for a failed transfer

  // Head of the answer being received; interim answers reset it.
  unsigned block_status = 0;
  std::vector<std::pair<std::string, std::string>> headers;

  std::uint16_t status = 0;
  std::optional<std::uint64_t> content_length;
  std::string effective_url;

  Bytes pending;
  bool body_begun = false;  // the first body bytes have arrived
  // A caller reading the body whole: what arrives from here on goes straight into its body.
  Bytes* whole_bytes = nullptr;
  std::string* whole_text = nullptr;
  const Response::BodySoFar* whole_arrived = nullptr;  // told of each addition to whole_bytes

  Transfer(std::shared_ptr<HttpClient::State> owner, std::string address)
      : client(std::move(owner)), url(std::move(address)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { detach(); }

  // Resuming hands the data libcurl held back to the write callback right away.
  void resume() {
    if (const CURLcode code = curl_easy_pause(easy, CURLPAUSE_CONT); code != CURLE_OK) {
      failure = curl_easy_strerror(code);
      done = true;
      result = code;
      detach();
    }
  }

  void detach() {
    if (attached) curl_multi_remove_handle(client->multi, easy);
    attached = false;
    if (client->active == this) client->active = nullptr;
    if (easy != nullptr) curl_easy_cleanup(easy);
    easy = nullptr;
  }

  void capture_head() {
    if (captured || easy == nullptr) return;
    captured = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      content_length = static_cast<std::uint64_t>(length);
    }
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
      effective_url = effective;
    }
    status = static_cast<std::uint16_t>(block_status);
    if (status == 0) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      status = static_cast<std::uint16_t>(code);
    }
  }

  void finish(CURLcode code) {
    done = true;
    result = code;
    if (code != CURLE_OK) {
      failure =
          error_buffer[0] != '\0' ? std::string(error_buffer.data()) : std::string(curl_easy_strerror(code));
    } else {
      head_done = true;
    }
    if (head_done) capture_head();
    detach();
  }

  // Drives libcurl until `ready` holds or the transfer has ended.
  template <class Ready>
  void pump(Ready ready) {
    while (!ready() && !done && attached) {
      int running = 0;
      CURLMcode code = curl_multi_perform(client->multi, &running);
      if (code == CURLM_OK) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(client->multi, &left)) {
          if (message->msg == CURLMSG_DONE && message->easy_handle == easy) finish(message->data.result);
        }
        if (ready() || done) return;
        code = curl_multi_poll(client->multi, nullptr, 0, POLL_INTERVAL_MS, nullptr);
      }
      if (code != CURLM_OK) {
        done = true;
        result = CURLE_FAILED_INIT;
        failure = curl_multi_strerror(code);
        detach();
      }
    }
  }

  void on_header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      headers.clear();
      block_status = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
          if (line[i] < '0' || line[i] > '9') break;
          block_status = block_status * 10 + static_cast<unsigned>(line[i] - '0');
        }
      }
      return;
    }
    if (trim(line).empty()) {
      // End of a head: an interim answer (1xx) is followed by another head.
      if (block_status < 100 || block_status >= 200) head_done = true;
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }

  std::size_t on_body(const char* data, std::size_t size) {
    head_done = true;  // a body comes after the head
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (whole_bytes != nullptr) {
      whole_bytes->insert(whole_bytes->end(), bytes, bytes + size);
      if (whole_arrived != nullptr) (*whole_arrived)(std::span<const std::uint8_t>(*whole_bytes));
      return size;
    }
    if (whole_text != nullptr) {
      whole_text->append(data, size);
      return size;
    }
    if (pending.size() >= PIECE_CAP) {
      paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Byte pointers let insert copy in one block; reserving keeps each piece to one allocation.
    // The first piece gets room for the whole announced body (up to a bound): a caller that reads
    // the body whole keeps that piece as its body and has the rest written straight after it.
    std::size_t room = PIECE_CAP + size;
    if (!body_begun) capture_head();
    if (!body_begun && content_length) {
      room = std::max<std::size_t>(
          room, static_cast<std::size_t>(std::min(*content_length, MOST_RESERVED_FOR_WHOLE_BODY)));
    }
    body_begun = true;
    if (pending.capacity() < room) pending.reserve(room);
    pending.insert(pending.end(), bytes, bytes + size);
    return size;
  }

  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->on_header_line(std::string_view(data, size * count));
    return size * count;
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->on_body(data, size * count);
  }

  [[nodiscard]] const std::string* find_header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (equals_ignore_ascii_case(key, name)) return &value;
    }
    return nullptr;
  }

  // Where a redirect answer sends the request: the five redirect codes with a Location. Other 3xx
  // answers (300 Multiple Choices, 304 Not Modified...) are answers of their own.
  [[nodiscard]] std::optional<std::string> redirect_location() const {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
      return std::nullopt;
    const std::string* location = find_header("location");
    if (location == nullptr || location->empty()) return std::nullopt;
    return *location;
  }

  std::string body_error() const {
    return "error reading the response body from " + effective_url + ": " + failure;
  }
};

HttpClient::State::~State() {
  abandon_active();
  if (configured != nullptr) curl_easy_cleanup(configured);
  if (multi != nullptr) curl_multi_cleanup(multi);
  if (share != nullptr) curl_share_cleanup(share);
  curl_slist_free_all(connect_to);
}

Status<> HttpClient::State::begin(Response::Transfer& transfer,
                                  std::chrono::steady_clock::time_point started) {
  transfer.easy = curl_easy_duphandle(configured);
  if (transfer.easy == nullptr) return make_error("out of memory");
  // What is left of the request's time, at least 1 ms (0 would mean no limit).
  long timeout_ms = 0;
  if (timeout) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const auto left = std::max<std::chrono::milliseconds::rep>((*timeout - elapsed).count(), 1);
    timeout_ms =
        static_cast<long>(std::min<std::chrono::milliseconds::rep>(left, std::numeric_limits<long>::max()));
  }
  CURL* easy = transfer.easy;
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, transfer.error_buffer.data());
  set(CURLOPT_SHARE, share);
  set(CURLOPT_URL, transfer.url.c_str());
  set(CURLOPT_TIMEOUT_MS, timeout_ms);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (code != CURLE_OK) return make_error(curl_easy_strerror(code));
  if (const CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
    return make_error(curl_multi_strerror(added));
  }
  transfer.attached = true;
  active = &transfer;
  return ok_unit;
}

void HttpClient::State::abandon_active() {
  if (active == nullptr) return;
  Response::Transfer* previous = active;
  previous->detach();
  previous->abandoned = true;
}

// --- HttpClient -------------------------------------------------------------------------------

HttpClient::HttpClient(std::shared_ptr<State> state) : state_(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(const ClientOptions& options) {
  init_curl_once();
  auto state = std::make_shared<State>();
  state->multi = curl_multi_init();
  state->share = curl_share_init();
  state->configured = curl_easy_init();
  if (state->multi == nullptr || state->share == nullptr || state->configured == nullptr ||
      curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    return make_error("failed to set up the HTTP client: libcurl could not be initialised");
  }
  CURL* easy = state->configured;
  state->timeout = options.timeout;

  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Redirects are followed here, not by libcurl, which would follow any 3xx with a Location and
  // read the Location by its own rules.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_PATH_AS_IS, 1L);  // the address is already in its final form
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_SIZE);
  set(CURLOPT_HEADERFUNCTION, &Response::Transfer::header_callback);
  set(CURLOPT_WRITEFUNCTION, &Response::Transfer::write_callback);

  if (auto network = current_test_network()) {
    std::string hosts;
    for (const auto& route : network->connect_to) {
      const std::string entry =
          route.host + ":" + std::to_string(route.port) + ":127.0.0.1:" + std::to_string(route.loopback_port);
      curl_slist* grown = curl_slist_append(state->connect_to, entry.c_str());
      if (grown == nullptr) return make_error("failed to set up the HTTP client: out of memory");
      state->connect_to = grown;
      hosts += (hosts.empty() ? "" : ",") + route.host;
    }
    if (state->connect_to != nullptr) {
      set(CURLOPT_CONNECT_TO, state->connect_to);
      set(CURLOPT_NOPROXY, hosts.c_str());
    }
    if (!network->ca_file.empty()) state->extra_ca_file = path_utf8(network->ca_file);
  }
  if (tls_through_openssl()) {
    // Waited for at the end of this block, whichever way it ends.
    const std::future<void> tls_set_up = set_up_tls_once();
    if (!state->extra_ca_file.empty()) {
      state->trust = trust_store_with(path_from_utf8(state->extra_ca_file));
      if (!state->trust && !can_load_ca_file(state->extra_ca_file)) {
        return make_error("failed to set up the HTTP client: cannot read the certificate authorities in " +
                          state->extra_ca_file);
      }
    } else {
      state->trust = shared_trust_store();
    }
    if (state->trust) {
      // The process's store replaces the one libcurl would otherwise read from the bundle file for
      // every connection.
      set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
      set(CURLOPT_SSL_CTX_FUNCTION, &use_trust_store);
      set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(state->trust.get()));
    } else if (!state->extra_ca_file.empty() || !settings::EXTRA_CA_PEM.empty()) {
      set(CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
      set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&state->extra_ca_file));
    }
  } else {
    // Schannel (the Windows build) verifies against the system's certificate store. A build or a
    // test network with authorities of its own has them verified against those alone: libcurl
    // takes them as one PEM text. Such a private authority offers no revocation service, so a
    // revocation status that cannot be had does not fail the connection.
    std::string authorities(settings::EXTRA_CA_PEM);
    if (!state->extra_ca_file.empty()) {
      auto read = read_text_file(path_from_utf8(state->extra_ca_file));
      if (!read) {
        return make_error("failed to set up the HTTP client: cannot read the certificate authorities in " +
                          state->extra_ca_file);
      }
      authorities += "\n" + *read;
    }
    if (!authorities.empty()) {
      curl_blob blob{authorities.data(), authorities.size(), CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
      set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    }
  }
  if (code != CURLE_OK) {
    return make_error(std::string("failed to set up the HTTP client: ") + curl_easy_strerror(code));
  }
  return HttpClient(std::move(state));
}

Result<Response> HttpClient::get(std::string_view url) {
  auto address = normalize_url(url);
  if (!address) return make_error(std::move(address).error());

  State& state = *state_;
  state.abandon_active();
  const std::string failed = "error sending request for url (" + address.value() + "): ";
  const auto started = std::chrono::steady_clock::now();
  std::string target = std::move(address).value();
  for (long redirects = 0;; ++redirects) {
    auto transfer = std::make_shared<Response::Transfer>(state_, std::move(target));
    transfer->effective_url = transfer->url;
    if (auto begun = state.begin(*transfer, started); !begun) return make_error(failed + begun.error());
    transfer->pump([&] { return transfer->head_done; });
    if (!transfer->head_done) return make_error(failed + transfer->failure);
    transfer->capture_head();

    const auto location = transfer->redirect_location();
    if (!location) return Response(std::move(transfer));
    if (redirects == MAX_REDIRECTS) {
      return make_error(failed + "Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed");
    }
    auto next = resolve_url(transfer->effective_url, *location);
    if (!next) return make_error(failed + "cannot follow the redirect: " + next.error());
    target = std::move(next).value();
    // The redirect's own body is not wanted: its transfer ends here (and its connection with it,
    // unless the body had already arrived whole).
  }
}

// --- Response ---------------------------------------------------------------------------------

Response::Response(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::uint16_t Response::status() const {
  return transfer_->status;
}
bool Response::is_success() const {
  return transfer_->status >= 200 && transfer_->status <= 299;
}
std::optional<std::uint64_t> Response::content_length() const {
  return transfer_->content_length;
}
const std::string& Response::url() const {
  return transfer_->effective_url;
}

std::optional<std::string> Response::header(std::string_view name) const {
  const std::string* value = transfer_->find_header(name);
  return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
}

Result<std::optional<Bytes>> Response::next_piece() {
  Transfer& t = *transfer_;
  // After a pause the transfer is known to be running ahead of the caller: the next piece is
  // filled to half the cap before it is handed over, instead of being only the data libcurl held
  // back (which would make every other piece a small one).
  std::size_t wanted = 1;
  if (t.pending.empty() && t.paused && t.attached) {
    wanted = PIECE_CAP / 2;
    t.paused = false;
    t.resume();
  }
  t.pump([&] { return t.pending.size() >= wanted; });
  if (!t.pending.empty()) {
    Bytes piece;
    piece.swap(t.pending);
    return std::optional<Bytes>(std::move(piece));
  }
  if (t.abandoned) {
    return make_error("error reading the response body from " + t.effective_url +
                      ": the client has started another request");
  }
  if (t.result != CURLE_OK) return make_error(t.body_error());
  return std::optional<Bytes>();
}

Status<> Response::read_pieces(const PieceSink& sink) {
  while (true) {
    auto piece = next_piece();
    if (!piece) return make_error(std::move(piece).error());
    if (!piece.value()) return ok_unit;
    auto written = sink(std::span<const std::uint8_t>(**piece));
    if (!written) return written;
  }
}

// The rest of the body, whole: what already arrived comes first (a byte body takes it as it is),
// room is made for the whole announced body, and libcurl then writes everything else straight into
// `body`.
template <class Body>
Status<> Response::read_whole(Body& body, const BodySoFar* arrived) {
  Transfer& t = *transfer_;
  if constexpr (std::is_same_v<Body, Bytes>) {
    body = std::move(t.pending);
    t.pending = Bytes();
    // Nothing of the body may have come yet: the room for all of it is made here then.
    if (const auto length = t.content_length) {
      body.reserve(static_cast<std::size_t>(std::min(*length, MOST_RESERVED_FOR_WHOLE_BODY)));
    }
    t.whole_bytes = &body;
    t.whole_arrived = arrived;
    if (arrived != nullptr && !body.empty()) (*arrived)(std::span<const std::uint8_t>(body));
  } else {
    if (const auto length = t.content_length) {
      body.reserve(static_cast<std::size_t>(std::min(*length, MOST_RESERVED_FOR_WHOLE_BODY)));
    }
    body.assign(t.pending.begin(), t.pending.end());
    t.pending = Bytes();
    t.whole_text = &body;
  }
  if (t.paused && t.attached) {
    t.paused = false;
    t.resume();
  }
  t.pump([] { return false; });
  t.whole_bytes = nullptr;
  t.whole_text = nullptr;
  t.whole_arrived = nullptr;
  if (t.abandoned) {
    return make_error("error reading the response body from " + t.effective_url +
                      ": the client has started another request");
  }
  if (t.result != CURLE_OK) return make_error(t.body_error());
  return ok_unit;
}

Result<Bytes> Response::bytes() {
  Bytes body;
  if (auto read = read_whole(body); !read) return make_error(std::move(read).error());
  return body;
}

Result<Bytes> Response::bytes(const BodySoFar& arrived) {
  Bytes body;
  if (auto read = read_whole(body, &arrived); !read) return make_error(std::move(read).error());
  return body;
}

Result<std::string> Response::text() {
  // Read straight into the text: a body that is valid UTF-8 is the text as it is.
  std::string body;
  if (auto read = read_whole(body); !read) return make_error(std::move(read).error());
  if (body.starts_with("\xEF\xBB\xBF")) body.erase(0, 3);
  return velmora::lossy_utf8(std::move(body));
}

}  // namespace velmora::net
