/*
 * Tests that `file_for_path` turns service paths into files under a release folder, and that a
 * running `ContentService` answers over HTTPS. The service tests start it through
 * `LoopbackService`, so the client reaches it at the settings' content URLs. They use `set_fault`
 * to force a status, a body or a stall for one path. The per-path `request_count` and
 * `connection_count` show which requests reached the server. The tests also check that a busy port
 * is refused, that `stop` ends a stalled answer, and that stalls whose clients have gone do not
 * keep later requests from being served.
 */
#include <gtest/gtest.h>
#include <velmora/content_service/loopback.h>
#include <velmora/content_service/service.h>
#include <velmora/content_service/test_pki.h>
#include <velmora/settings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "net/http_client.h"
#include "support/scratch_folder.h"

namespace velmora::content_service {
namespace {

// Known service paths map to fixed files, and any other segments are kept as they are, spaces
// included: "/v1/games/samp-dl/file/data/maps/a b.txt" becomes root/files/data/maps/a b.txt. A
// path gives nullopt if it has "..", an empty segment, a trailing slash, no file after its prefix,
// or a prefix that is not known.
TEST(FileForPath, MapsServicePathsIntoTheReleaseFolder) {
  const std::filesystem::path root = "/srv/release";
  const struct {
    const char* path;
    std::optional<std::filesystem::path> file;
  } cases[] = {
      {"/v1/config", root / "config.json"},
      {"/v1/games/samp-dl/manifest", root / "manifest.json"},
      {"/v1/servers", root / "servers.json"},
      {"/v1/games/samp-dl/file/data/maps/a b.txt", root / "files/data/maps/a b.txt"},
      {"/bundles/gtasa-velmora-v1.tar.zst", root / "bundles/gtasa-velmora-v1.tar.zst"},
      {"/launcher/VelmoraLauncher-Setup.exe", root / "launcher/VelmoraLauncher-Setup.exe"},
      {"/download/1/7/1/1718CCC7-BB6B-41F8-BE76-FA4DFA4C770F/dxwebsetup.exe",
       root / "runtimes/dxwebsetup.exe"},
      {"/vs/17/release/vc_redist.x86.exe", root / "runtimes/vc_redist.x86.exe"},
      {"/v1/games/samp-dl/file/../../etc/passwd", std::nullopt},
      {"/v1/games/samp-dl/file/a/../b", std::nullopt},
      {"/v1/games/samp-dl/file/a//b", std::nullopt},
      {"/v1/games/samp-dl/file/", std::nullopt},
      {"/bundles/", std::nullopt},
      {"/v1/config/", std::nullopt},
      {"/other", std::nullopt},
  };
  // Streaming `c.path` into the message names the case that failed, since all cases share one
  // assertion.
  for (const auto& c : cases) EXPECT_EQ(file_for_path(root, c.path), c.file) << c.path;
}

using TempFolder = velmora::testing::ScratchFolder;

TEST(ContentService, ServesTheReleaseFolderAndLetsThePageReadEveryAnswer) {
  TempFolder temp;
  const auto root = temp.path() / "release";
  // Only "files/data" is created; no config.json or servers.json exists, so "/v1/servers" can only
  // be answered by its fault.
  std::filesystem::create_directories(root / "files" / "data");
  std::ofstream(root / "manifest.json") << R"({"game":"gta-sa"})";
  std::ofstream(root / "files" / "data" / "a.txt") << "alpha";
  // Creates the file with no content, so a 200 with an empty body can be told apart from the 404
  // of "missing.txt".
  std::ofstream(root / "files" / "data" / "empty.txt");
  auto loopback = LoopbackService::start(root, temp.path());
  ASSERT_TRUE(loopback.ok()) << loopback.error();
  auto& service = (*loopback)->service();
  // The fault replaces the whole answer for this path. The case below expects status 418, the
  // fault body and a JSON content type.
  service.set_fault("/v1/servers", Fault{.status = 418, .body = "short and stout"});

  const std::string api(settings::CONTENT_API_BASE_URL);
  const struct {
    std::string path;
    int status;
    std::string body;
    std::string type;
  } cases[] = {
      {"/v1/games/samp-dl/manifest", 200, R"({"game":"gta-sa"})", "application/json"},
      {"/v1/games/samp-dl/file/data/a.txt", 200, "alpha", "application/octet-stream"},
      {"/v1/games/samp-dl/file/data/empty.txt", 200, "", "application/octet-stream"},
      {"/v1/games/samp-dl/file/data/missing.txt", 404, "Not Found\n", "application/octet-stream"},
      {"/v1/servers", 418, "short and stout", "application/json"},
      {"/elsewhere", 404, "Not Found\n", "application/octet-stream"},
  };
  // One client is reused for every case. The counts at the end therefore show one request and one
  // connection for each path that was asked once.
  auto client = net::HttpClient::create().value();
  for (const auto& c : cases) {
    auto response = client.get(api + c.path);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status(), c.status) << c.path;
    // Every answer carries the CORS header, including 404s and faulted answers, so a page can read
    // each of them.
    EXPECT_EQ(response->header("Access-Control-Allow-Origin"), "*") << c.path;
    EXPECT_EQ(response->header("Content-Type"), c.type) << c.path;
    EXPECT_EQ(response->text().value(), c.body) << c.path;
  }
  EXPECT_EQ(service.request_count("/v1/servers"), 1U);
  EXPECT_EQ(service.connection_count("/v1/games/samp-dl/manifest"), 1U);
}

// Port 0 lets the system choose a free port. That port is then asked for again, and the second
// start must fail with the exact message.
TEST(ContentService, APortThatAnotherServiceListensOnIsRefused) {
  TempFolder temp;
  // `ContentService::start` needs a certificate and a key, so a test PKI for "localhost" is made
  // in the scratch folder.
  const auto pki = make_test_pki(temp.path(), {"localhost"});
  ASSERT_TRUE(pki.ok()) << pki.error();
  ServiceOptions options;
  options.root = temp.path();
  options.cert_file = pki->cert_file;
  options.key_file = pki->key_file;
  options.port = 0;
  auto first = ContentService::start(options);
  ASSERT_TRUE(first.ok()) << first.error();
  options.port = (*first)->port();
  auto second = ContentService::start(options);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "cannot listen on 127.0.0.1 port " + std::to_string(options.port));
  // Once the first has stopped, the port can be served again.
  (*first)->stop();
  // Succeeds only if `stop` has released the listening socket of the first service.
  EXPECT_TRUE(ContentService::start(options).ok());
}

TEST(ContentService, StopEndsAStalledAnswerAtOnce) {
  TempFolder temp;
  auto loopback = LoopbackService::start(temp.path(), temp.path());
  ASSERT_TRUE(loopback.ok()) << loopback.error();
  auto& service = (*loopback)->service();
  // A one-hour stall before the head means the client call can only return if `stop` cuts the
  // stall short.
  service.set_fault("/v1/config", Fault{.stall_before_head = std::chrono::hours(1)});
  auto client = net::HttpClient::create().value();
  std::thread stopper([&] {
    // Polls every 5 ms until the server has seen the request, so `stop` lands during the stall and
    // not before the request arrives.
    while (service.request_count("/v1/config") == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    service.stop();
  });
  auto response = client.get(std::string(settings::DEFAULT_CONFIG_URL));
  stopper.join();
  // The stalled answer gives up with a 503 or the connection closes; either way the call returns.
  EXPECT_TRUE(!response.ok() || response->status() == 503);
}

TEST(ContentService, AStallEndsWhenItsClientLeaves) {
  TempFolder temp;
  std::ofstream(temp.path() / "config.json") << "{}";
  auto loopback = LoopbackService::start(temp.path(), temp.path());
  ASSERT_TRUE(loopback.ok()) << loopback.error();
  auto& service = (*loopback)->service();
  const std::string api(settings::CONTENT_API_BASE_URL);
  using std::chrono::hours;
  using std::chrono::milliseconds;
  const struct {
    const char* path;
    Fault fault;
    std::optional<milliseconds> timeout;  // the client gives up on a head that does not come
  } cases[] = {
      {"/bundles/head.bin", Fault{.stall_before_head = hours(1)}, milliseconds(300)},
      {"/bundles/body.bin", Fault{.body = std::string(1000, 'x'), .stall_in_body = hours(1)}, std::nullopt},
  };
  // More abandoned stalls than the server has threads.
  const std::size_t abandoned = std::max(8U, std::thread::hardware_concurrency()) + 4U;
  for (const auto& c : cases) {
    service.set_fault(c.path, c.fault);
    // For example, with 4 hardware threads, max(8, 4) + 4 = 12 clients are opened and dropped for
    // each case.
    for (std::size_t i = 0; i < abandoned; ++i) {
      auto client = net::HttpClient::create({c.timeout}).value();
      auto response = client.get(api + c.path);  // dropped with the client: the connection closes
    }
    // The 10-second limit turns a server whose threads are all held by stalls into a failed
    // assertion instead of a hang.
    auto client = net::HttpClient::create({std::chrono::seconds(10)}).value();
    auto response = client.get(api + "/v1/config");
    ASSERT_TRUE(response.ok()) << c.path << ": " << response.error();
    EXPECT_EQ(response->text().value(), "{}") << c.path;
  }
}

}  // namespace
}  // namespace velmora::content_service
