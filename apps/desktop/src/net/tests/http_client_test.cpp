// The client against the content service stand-in over real HTTPS on loopback, reached through the
// launcher's built-in addresses and the test network.
#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velmora/content_service/loopback.h>
#include <velmora/settings.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "net/test_network.h"
#include "support/scratch_folder.h"

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using content_service::Fault;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string API(settings::CONTENT_API_BASE_URL);
// "https://host" of the built-in bundle address.
const std::string BUNDLE_HOST(settings::DEFAULT_BUNDLE_URL.substr(
    0, settings::DEFAULT_BUNDLE_URL.find('/', std::string_view("https://").size())));

using TempFolder = velmora::testing::ScratchFolder;

// Creates any missing parent folders before writing.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // Writes in binary mode, so there is no newline translation and the bytes on disk equal the
  // string, which the content-length checks rely on.
  std::ofstream(path, std::ios::binary) << content;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path() / "release";
    fs::create_directories(root_);
    // This body is 35 bytes long, the value that ReadsStatusLengthAndBodyOfAFile expects as the
    // content length.
    write_file(root_ / "config.json", R"({"latest_launcher_version":"1.0.0"})");
    // If the start fails, ASSERT_TRUE returns from SetUp, and GoogleTest then skips the test body.
    auto started = content_service::LoopbackService::start(root_, temp_.path());
    ASSERT_TRUE(started.ok()) << started.error();
    loopback_ = std::move(started).value();
  }

  // This is the service on which tests set faults per path and read the recorded requests and
  // connection counts.
  content_service::ContentService& service() { return loopback_->service(); }

  // The function returns a value, so ASSERT_* cannot be used here. ADD_FAILURE records the error,
  // and abort ends the process instead of handing back a client that failed to build. The time-out
  // is 10 s unless the caller passes another value or std::nullopt.
  static HttpClient make_client(std::optional<std::chrono::milliseconds> timeout = 10s) {
    auto client = HttpClient::create(ClientOptions{timeout});
    if (!client.ok()) {
      ADD_FAILURE() << client.error();
      std::abort();
    }
    return std::move(client).value();
  }

  // Members are destroyed in reverse order, so loopback_ stops its service before temp_ removes
  // the files it serves.
  TempFolder temp_;
  fs::path root_;
  std::unique_ptr<content_service::LoopbackService> loopback_;
};

// No fault is set here, so the client gets the plain file. The URL must come back unchanged
// because there is no redirect.
TEST_F(HttpClientTest, ReadsStatusLengthAndBodyOfAFile) {
  auto client = make_client();
  auto response = client.get(API + "/v1/config");
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_TRUE(response->is_success());
  EXPECT_EQ(response->content_length(), 35U);
  EXPECT_EQ(response->url(), API + "/v1/config");
  EXPECT_EQ(response->header("access-control-allow-origin"), "*");
  auto text = response->text();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), R"({"latest_launcher_version":"1.0.0"})");
}

// Only one request reaches the service, and its header names are compared in lower case because
// HTTP header names are case-insensitive.
TEST_F(HttpClientTest, SendsNoUserAgentAndAsksForNoCompression) {
  auto client = make_client();
  ASSERT_TRUE(client.get(API + "/v1/config").ok());
  const auto requests = service().requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.host, "api.velmora-rp.net");
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : request.headers) {
    std::string lowered;
    // The char is cast to unsigned char before tolower, which avoids undefined behaviour for bytes
    // above 127.
    for (const char c : name) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers[lowered] = value;
  }
  // count() does not insert, so these two checks see only headers the client really sent.
  EXPECT_EQ(headers.count("user-agent"), 0U);
  EXPECT_EQ(headers.count("accept-encoding"), 0U);
  EXPECT_EQ(headers["accept"], "*/*");
}

// The body is 4U << 20U = 4194304 bytes. With std::nullopt as the time-out, a client that waited
// for the stalled body would hang for 60 s, so getting the 503 back proves the head is returned
// first.
TEST_F(HttpClientTest, GivesTheStatusWithoutWaitingForTheBody) {
  // The error page's body stalls for a minute after its first half: a caller that refuses the
  // status must not wait for it (nor keep it).
  service().set_fault("/v1/config",
                      Fault{.status = 503, .body = std::string(4U << 20U, 'x'), .stall_in_body = 60s});
  auto client = make_client(std::nullopt);
  auto response = client.get(API + "/v1/config");
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status(), 503);
  EXPECT_FALSE(response->is_success());
  // The length comes from the head while the body is still unread.
  EXPECT_EQ(response->content_length(), 4U << 20U);
}

// The server stalls 60 s before sending any head, so the 1 s time-out must end get() itself with a
// send error.
TEST_F(HttpClientTest, TimeOutBeforeTheHeadFailsTheRequest) {
  service().set_fault("/v1/config", Fault{.stall_before_head = 60s});
  auto client = make_client(1s);
  auto response = client.get(API + "/v1/config");
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), HasSubstr("error sending request for url (" + API + "/v1/config)"));
  EXPECT_THAT(response.error(), HasSubstr("timed out"));
}

// The body stalls after the head, so get() succeeds and the time-out must surface in bytes()
// instead.
TEST_F(HttpClientTest, TimeOutWhileReadingTheBodyFailsTheBodyRead) {
  service().set_fault("/bundles/stalls.bin", Fault{.body = std::string(1000, 'x'), .stall_in_body = 60s});
  auto client = make_client(2s);
  // Connect first, so that the time-out is spent on the stalled body and not on the handshake (which
  // a loaded machine may slow past the time-out: then try again).
  bool connected = false;
  // The loop makes up to ten attempts. The first successful one leaves a connection for the
  // stalled request to reuse.
  for (int attempt = 0; attempt < 10 && !connected; ++attempt)
    connected = client.get(API + "/v1/config").ok();
  ASSERT_TRUE(connected);
  auto response = client.get(API + "/bundles/stalls.bin");
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status(), 200);
  auto body = response->bytes();
  ASSERT_FALSE(body.ok());
  EXPECT_THAT(body.error(), HasSubstr("error reading the response body from " + API + "/bundles/stalls.bin"));
  EXPECT_THAT(body.error(), HasSubstr("timed out"));
}

// The connection is dropped midway under both framings, Content-Length and chunked. The fault and
// the client are made again each round.
TEST_F(HttpClientTest, DroppedConnectionMidBodyIsABodyError) {
  for (const bool chunked : {false, true}) {
    service().set_fault("/v1/config",
                        Fault{.body = std::string(100000, 'x'), .drop_midway = true, .chunked = chunked});
    auto client = make_client();
    auto response = client.get(API + "/v1/config");
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status(), 200);
    auto body = response->bytes();
    ASSERT_FALSE(body.ok()) << "chunked " << chunked;
    EXPECT_THAT(body.error(), HasSubstr("error reading the response body"));
  }
}

// Hop n redirects to hop n - 1. /hop/10 takes ten redirects to reach /hop/0 and is accepted, while
// /hop/11 would need an eleventh and is refused.
TEST_F(HttpClientTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  for (int hop = 1; hop <= 11; ++hop) {
    // Alternate relative and absolute locations.
    const std::string next = "/hop/" + std::to_string(hop - 1);
    // Even hops give a relative location, for example hop 2 gives "/hop/1". Odd hops give an
    // absolute one, for example hop 1 gives API + "/hop/0".
    service().set_fault("/hop/" + std::to_string(hop),
                        Fault{.redirect_to = hop % 2 == 0 ? next : API + next});
  }
  service().set_fault("/hop/0", Fault{.body = "arrived"});
  auto client = make_client();

  auto ten = client.get(API + "/hop/10");
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->status(), 200);
  EXPECT_EQ(ten->url(), API + "/hop/0");
  EXPECT_EQ(ten->text().value(), "arrived");

  // Redirect answers without a body leave the connection open for the next hop.
  std::set<std::string> connections;
  // Every request of the ten-hop chain carries the same connection identifier, so the set ends
  // with a single entry.
  for (const auto& request : service().requests()) connections.insert(request.connection);
  EXPECT_EQ(connections.size(), 1U);

  auto eleven = client.get(API + "/hop/11");
  ASSERT_FALSE(eleven.ok());
  EXPECT_THAT(eleven.error(), HasSubstr("error sending request for url (" + API + "/hop/11)"));
  EXPECT_THAT(eleven.error(), HasSubstr("redirects"));
  // /hop/0 was reached only by the first call, which shows the refused chain stopped before its
  // last hop.
  EXPECT_EQ(service().request_count("/hop/0"), 1U);
}

// Only 301, 302, 303, 307 and 308 are followed. Any other 3xx comes back as it is, with its own
// status and the original URL.
TEST_F(HttpClientTest, FollowsOnlyTheRedirectCodes) {
  service().set_fault("/arrived", Fault{.body = "arrived"});
  const struct {
    int status;
    bool followed;
  } cases[] = {
      {301, true},  {302, true},  {303, true},  {307, true},  {308, true},
      {300, false}, {304, false}, {305, false}, {306, false}, {399, false},
  };
  auto client = make_client();
  for (const auto& c : cases) {
    const std::string path = "/from/" + std::to_string(c.status);
    service().set_fault(path, Fault{.status = c.status, .redirect_to = "/arrived"});
    auto response = client.get(API + path);
    ASSERT_TRUE(response.ok()) << c.status << ": " << response.error();
    EXPECT_EQ(response->status(), c.followed ? 200 : c.status);
    EXPECT_EQ(response->url(), API + (c.followed ? "/arrived" : path)) << c.status;
  }
  // Five statuses in the table are followed, so /arrived is requested five times.
  EXPECT_EQ(service().request_count("/arrived"), 5U);
}

// Starting from .../file/a/b/start, the backslash counts as a slash. The ".." leaves b, and "./"
// drops out, giving .../a/c/d e.txt. The spaces are percent-encoded and the fragment is not sent.
TEST_F(HttpClientTest, ReadsTheLocationAsABrowserDoes) {
  // The file is written under files/a/c so the resolved target has something to serve.
  write_file(root_ / "files" / "a" / "c" / "d e.txt", "moved");
  service().set_fault("/v1/games/samp-dl/file/a/b/start", Fault{.redirect_to = "..\\c/./d e.txt?x=1 2#part"});
  // A location with a scheme other than http or https is refused, with the scheme named in the
  // error.
  service().set_fault("/v1/old", Fault{.status = 301, .redirect_to = "ftp://api.velmora-rp.net/v1/config"});
  auto client = make_client();

  auto moved = client.get(API + "/v1/games/samp-dl/file/a/b/start");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->text().value(), "moved");
  const auto requests = service().requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].target, "/v1/games/samp-dl/file/a/c/d%20e.txt?x=1%202");

  auto refused = client.get(API + "/v1/old");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("error sending request for url (" + API + "/v1/old)"));
  EXPECT_THAT(refused.error(), HasSubstr("unsupported scheme \"ftp\""));
}

// Three stalls of 700 ms add up to 2100 ms. After two hops, 1400 ms are spent, so the third stall
// crosses 1500 ms and /slow/0 is never requested.
TEST_F(HttpClientTest, TheTimeOutCoversEveryRedirectOfARequest) {
  // Three hops of 700 ms each fit a 1.5 s time-out one by one, but not together.
  for (int hop = 1; hop <= 3; ++hop) {
    service().set_fault("/slow/" + std::to_string(hop),
                        Fault{.redirect_to = "/slow/" + std::to_string(hop - 1), .stall_before_head = 700ms});
  }
  auto client = make_client(1500ms);
  auto response = client.get(API + "/slow/3");
  ASSERT_FALSE(response.ok()) << response->status();
  EXPECT_THAT(response.error(), HasSubstr("timed out"));
  EXPECT_EQ(service().request_count("/slow/0"), 0U);
}

// The server keeps its own certificate, but the client is told to trust only an unrelated
// authority issued for the same host name.
TEST_F(HttpClientTest, RefusesAServerOfAnUnknownAuthority) {
  TempFolder other;
  auto foreign = content_service::make_test_pki(other.path(), {"api.velmora-rp.net"});
  ASSERT_TRUE(foreign.ok()) << foreign.error();
  // The test network routes the host on port 443 to the service's port and names the CA file to
  // trust.
  set_test_network(TestNetwork{foreign->ca_file, {{"api.velmora-rp.net", 443, service().port()}}});
  auto client = make_client();
  auto response = client.get(API + "/v1/config");
  ASSERT_FALSE(response.ok());
  // The TLS library's words: OpenSSL's "SSL certificate problem: ..." on Linux, Schannel's chain
  // check on Windows.
#ifdef _WIN32
  EXPECT_THAT(response.error(), HasSubstr("schannel: CertGetCertificateChain trust error"));
#else
  EXPECT_THAT(response.error(), HasSubstr("certificate"));
#endif
  // The handshake fails, so no HTTP request ever reaches the service.
  EXPECT_EQ(service().request_count("/v1/config"), 0U);
}

// A CA file that cannot be read makes create() fail. The error names the path it could not read.
TEST_F(HttpClientTest, ClientCannotBeBuiltOnAnUnreadableAuthorityFile) {
  set_test_network(
      TestNetwork{temp_.path() / "missing.pem", {{"api.velmora-rp.net", 443, service().port()}}});
  auto client = HttpClient::create(ClientOptions{1s});
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error(), "failed to set up the HTTP client: cannot read the certificate authorities in " +
                                (temp_.path() / "missing.pem").string());
}

// Each body is read to its end before the next request. Three requests then share one connection,
// and a second client opens a connection of its own, making two.
TEST_F(HttpClientTest, ReusesItsConnectionAcrossRequests) {
  auto client = make_client();
  for (int i = 0; i < 3; ++i) {
    auto response = client.get(API + "/v1/config");
    ASSERT_TRUE(response.ok()) << response.error();
    ASSERT_TRUE(response->bytes().ok());
  }
  EXPECT_EQ(service().request_count("/v1/config"), 3U);
  EXPECT_EQ(service().connection_count("/v1/config"), 1U);

  // Another client has connections of its own.
  auto other = make_client();
  ASSERT_TRUE(other.get(API + "/v1/config").ok());
  EXPECT_EQ(service().connection_count("/v1/config"), 2U);
}

// The first body stalls for 60 s. The second request must still succeed on the same client, and it
// leaves the first response unreadable with an "another request" error.
TEST_F(HttpClientTest, ANewRequestAbandonsTheUnreadBodyOfThePreviousOne) {
  service().set_fault("/v1/config", Fault{.body = std::string(100000, 'x'), .stall_in_body = 60s});
  service().set_fault("/v1/servers", Fault{.body = "[]"});
  auto client = make_client();
  auto first = client.get(API + "/v1/config");
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = client.get(API + "/v1/servers");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->text().value(), "[]");
  auto abandoned = first->bytes();
  ASSERT_FALSE(abandoned.ok());
  EXPECT_THAT(abandoned.error(), HasSubstr("another request"));
}

// Lets the server send piece i only after the client has taken piece i - 1, so that every piece
// arrives on its own.
class PieceGate {
 public:
  // This waits until at least `taken` pieces were taken, or gives up after 10 s so a misbehaving
  // client cannot hang the server thread for good. Piece 0 passes at once because 0 >= 0.
  void wait_for(std::size_t taken) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [&] { return taken_ >= taken; });
  }
  // The notify comes after the lock is released, so a woken waiter does not block on the mutex.
  void took_one() {
    {
      const std::lock_guard lock(mutex_);
      ++taken_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t taken_ = 0;
};

// The pieces are 333 + 333 + 334 = 1000 bytes, and each is held back until the previous one was
// handed to the sink. The sink must therefore see exactly those sizes. The announced length is
// 1000 without chunking and absent with it.
TEST_F(HttpClientTest, StreamsPiecesAsTheyArriveWithTheAnnouncedLength) {
  for (const bool chunked : {false, true}) {
    auto gate = std::make_shared<PieceGate>();
    service().set_fault("/bundles/b.tar.zst",
                        Fault{.body = std::string(1000, 'b'),
                              .chunked = chunked,
                              .pieces = {333, 333, 334},
                              .before_piece = [gate](std::size_t index) { gate->wait_for(index); }});
    auto client = make_client(std::nullopt);
    auto response = client.get(BUNDLE_HOST + "/bundles/b.tar.zst");
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->content_length(), chunked ? std::nullopt : std::optional<std::uint64_t>(1000));
    std::vector<std::size_t> sizes;
    const auto read = response->read_pieces([&](std::span<const std::uint8_t> piece) -> Status<> {
      sizes.push_back(piece.size());
      // Taking the piece releases the server's next piece.
      gate->took_one();
      return ok_unit;
    });
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{333, 333, 334})) << "chunked " << chunked;
  }
}

// A body whose bytes tell their own position, so that lost, doubled or reordered data shows.
std::string patterned(std::size_t size) {
  std::string body(size, '\0');
  // For example, i = 0 gives 0, i = 1 gives 7, and i = 251 gives (1757 + 1) % 256 = 222. The i /
  // 251 term keeps the values from repeating with period 256, so a shifted copy does not match.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return body;
}

// There are two framings and two bodies: one valid after the byte order mark and one patterned
// with invalid sequences. Each round uses a fresh fault and client, and the body is read three
// ways.
TEST_F(HttpClientTest, WholeBodiesAsBytesAndAsText) {
  // Bodies of several pieces, with and without an announced length: the bytes come as sent; the
  // text loses its byte order mark and has each invalid sequence replaced, or is the body itself.
  const std::string valid = "\xEF\xBB\xBF" + std::string(1500000, 'v') + "\xC3\xA9 end";
  const std::string invalid = "\xEF\xBB\xBF" + patterned(1200000);
  for (const bool chunked : {false, true}) {
    for (const std::string* body : {&valid, &invalid}) {
      service().set_fault("/bundles/whole.bin", Fault{.body = *body, .chunked = chunked});
      auto client = make_client();
      auto as_bytes = client.get(BUNDLE_HOST + "/bundles/whole.bin");
      ASSERT_TRUE(as_bytes.ok()) << as_bytes.error();
      const auto bytes = as_bytes->bytes();
      ASSERT_TRUE(bytes.ok()) << bytes.error();
      EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == *body) << chunked;
      // Read whole while watched as it comes: each look is the body's beginning, longer each time,
      // the last one the whole body.
      auto watched = client.get(BUNDLE_HOST + "/bundles/whole.bin");
      ASSERT_TRUE(watched.ok()) << watched.error();
      std::size_t looks = 0;
      std::size_t seen = 0;
      bool prefixes = true;
      // The callback sees the body received so far. Each look must be strictly longer than the
      // last and equal the body's prefix of that length.
      const auto whole = watched->bytes([&](std::span<const std::uint8_t> so_far) {
        ++looks;
        prefixes = prefixes && so_far.size() > seen &&
                   std::string_view(reinterpret_cast<const char*>(so_far.data()), so_far.size()) ==
                       std::string_view(*body).substr(0, so_far.size());
        seen = so_far.size();
      });
      ASSERT_TRUE(whole.ok()) << whole.error();
      EXPECT_TRUE(std::string(whole->begin(), whole->end()) == *body) << chunked;
      EXPECT_TRUE(prefixes) << chunked;
      EXPECT_GT(looks, 1u) << chunked;
      EXPECT_EQ(seen, body->size()) << chunked;
      auto as_text = client.get(BUNDLE_HOST + "/bundles/whole.bin");
      ASSERT_TRUE(as_text.ok()) << as_text.error();
      const auto text = as_text->text();
      ASSERT_TRUE(text.ok()) << text.error();
      // The expected text is lossy_utf8 of the body minus its first three bytes, the byte order
      // mark.
      EXPECT_TRUE(*text == lossy_utf8(std::string_view(*body).substr(3))) << chunked;
    }
  }
  // The valid body passes through lossy_utf8 unchanged, so for it the text check covers only the
  // loss of the byte order mark.
  EXPECT_EQ(lossy_utf8(std::string_view(valid).substr(3)), valid.substr(3));
}

// The body is 48U << 20U = 50331648 bytes and must arrive whole and in order. No piece may exceed
// (512 + 64) * 1024 = 589824 bytes, even though the slow sink lets data pile up.
TEST_F(HttpClientTest, StreamsALargeBodyInBoundedPiecesWithoutLosingBytes) {
  const std::size_t size = 48U << 20U;
  const std::string expected = patterned(size);
  write_file(root_ / "bundles" / "big.bin", expected);
  auto client = make_client(std::nullopt);
  auto response = client.get(API + "/bundles/big.bin");
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->content_length(), size);
  std::size_t offset = 0;
  std::size_t largest = 0;
  std::size_t mismatches = 0;
  std::size_t pieces = 0;
  const auto read = response->read_pieces([&](std::span<const std::uint8_t> piece) -> Status<> {
    // The bound on offset + i keeps the comparison inside `expected` if extra bytes arrive. Any
    // excess still shows through offset at the size check.
    for (std::size_t i = 0; i < piece.size() && offset + i < size; ++i) {
      mismatches += piece[i] != static_cast<std::uint8_t>(expected[offset + i]) ? 1U : 0U;
    }
    offset += piece.size();
    largest = std::max(largest, piece.size());
    // The sink sleeps 20 ms on pieces 1, 17, 33 and so on.
    if (++pieces % 16 == 1) std::this_thread::sleep_for(20ms);  // a slow writer lets data pile up
    return ok_unit;
  });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(offset, size);
  EXPECT_EQ(mismatches, 0U);
  EXPECT_LE(largest, (512U + 64U) * 1024U);
}

// The body is 8 MiB. The sink's error ends the read, and that error is returned word for word.
TEST_F(HttpClientTest, ReadingStopsAtTheSinksFailureAndTheClientCarriesOn) {
  const std::string body = patterned(8U << 20U);
  write_file(root_ / "bundles" / "big.bin", body);
  auto client = make_client();

  auto stopped = client.get(API + "/bundles/big.bin");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  const auto failed =
      stopped->read_pieces([](std::span<const std::uint8_t>) -> Status<> { return make_error("disk full"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "disk full");

  // Left unread while the server has sent everything it can, then abandoned by the next request.
  auto unread = client.get(API + "/bundles/big.bin");
  ASSERT_TRUE(unread.ok()) << unread.error();
  // The pause lets the server send what the connection can buffer before the next request abandons
  // the response.
  std::this_thread::sleep_for(100ms);
  auto whole = client.get(API + "/bundles/big.bin");
  ASSERT_TRUE(whole.ok()) << whole.error();
  auto bytes = whole->bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), body.begin(), body.end(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  // The abandoned response can no longer be read once the next request has taken over.
  EXPECT_FALSE(unread->bytes().ok());

  // A response dropped halfway does not spoil the next one either.
  {
    // One piece is read, then the response goes out of scope at the closing brace with the rest of
    // its body unread.
    auto dropped = client.get(API + "/bundles/big.bin");
    ASSERT_TRUE(dropped.ok()) << dropped.error();
    ASSERT_TRUE(dropped->next_piece().ok());
  }
  auto after = client.get(API + "/v1/config");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->text().value(), R"({"latest_launcher_version":"1.0.0"})");
}

// The backslash turns into a slash, "x/.." drops out, and the space and non-ASCII bytes are
// percent-encoded. The query's space becomes %20 and the fragment is not sent.
TEST_F(HttpClientTest, SendsTheNormalisedAddress) {
  write_file(root_ / "files" / "data" / "sub dir" / "\xC3\xBC.txt", "umlaut");
  auto client = make_client();
  auto response = client.get(API + "/v1/games/samp-dl/file/data\\sub dir/x/../\xC3\xBC.txt?v=1 2#part");
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->text().value(), "umlaut");
  const auto requests = service().requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].target, "/v1/games/samp-dl/file/data/sub%20dir/%C3%BC.txt?v=1%202");
}

TEST_F(HttpClientTest, RefusesAMalformedAddressWithoutARequest) {
  auto client = make_client();
  // The three addresses are empty, malformed, and of an unsupported scheme. Each is refused before
  // any request reaches the service.
  for (const std::string address : {"", "not a url", "ftp://api.velmora-rp.net/v1/config"}) {
    auto response = client.get(address);
    ASSERT_FALSE(response.ok()) << address;
    EXPECT_THAT(response.error(), HasSubstr("invalid URL \"" + address + "\""));
  }
  EXPECT_TRUE(service().requests().empty());
}

// The five built-in URLs must each be served by the loopback service, and their Host headers must
// differ, five in all.
TEST_F(HttpClientTest, RoutesEveryBuiltInHostToTheLoopbackService) {
  write_file(root_ / "bundles" / "gtasa-velmora-v1.tar.zst", "bundle");
  write_file(root_ / "launcher" / "VelmoraLauncher-Setup.exe", "installer");
  write_file(root_ / "runtimes" / "dxwebsetup.exe", "dx");
  write_file(root_ / "runtimes" / "vc_redist.x86.exe", "vc");
  const struct {
    std::string_view url;
    const char* body;
  } cases[] = {
      {settings::DEFAULT_CONFIG_URL, R"({"latest_launcher_version":"1.0.0"})"},
      {settings::DEFAULT_BUNDLE_URL, "bundle"},
      {settings::DEFAULT_LAUNCHER_DOWNLOAD_URL, "installer"},
      {settings::DIRECTX_WEB_SETUP_URL, "dx"},
      {settings::VCREDIST_X86_URL, "vc"},
  };
  auto client = make_client();
  for (const auto& c : cases) {
    auto response = client.get(c.url);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status(), 200) << c.url;
    EXPECT_EQ(response->text().value(), c.body);
  }
  std::set<std::string> hosts;
  for (const auto& request : service().requests()) hosts.insert(request.host);
  EXPECT_EQ(hosts.size(), 5U);
}

}  // namespace
}  // namespace velmora::net
