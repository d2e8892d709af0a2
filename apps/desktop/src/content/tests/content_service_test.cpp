/*
 * Tests the network side of the content commands against the shared test service, where set_fault
 * gives one path a status, a body, a cut-off or a stall. Cases cover the progress percentage,
 * client time-outs, which file paths get an address, the error texts of failed manifest fetches,
 * how a manifest body is decoded as text, when a signed body's compact form is kept, and downloads
 * that stall.
 */
#include "content/content_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "content_fixture.h"
#include "support/content_service_fixture.h"
#include "velmora/bytes_text.h"
#include "velmora/settings.h"

namespace velmora::content {
namespace {

using manifest::ManifestFileKind;
using namespace std::chrono_literals;
using testing::entry;
using testing::manifest_of;
using ::testing::StartsWith;

class ContentServiceTest : public velmora::testing::ContentServiceTest {};

// The expectations match dividing before scaling in floating point and then truncating: 29/100 is
// 0.29, which times 100 falls just under 29, so the result is 28; 29/50 gives 57 the same way.
TEST(DeltaProgressText, PercentageTakesTheQuotientFirst) {
  EXPECT_EQ(progress_percentage(29, 100), 28u);
  EXPECT_EQ(progress_percentage(29, 50), 57u);
  EXPECT_EQ(progress_percentage(1, 3), 33u);
  EXPECT_EQ(progress_percentage(3, 3), 100u);
  EXPECT_EQ(progress_percentage(7, 7), 100u);
}

TEST(CommandClients, TimeOutsOfTheManifestAndTheFileDownloads) {
  EXPECT_EQ(manifest_client_options().timeout, std::chrono::milliseconds(10s));
  EXPECT_EQ(file_download_client_options().timeout, std::chrono::milliseconds(15s));
  // The backslash is kept unchanged in the address.
  EXPECT_EQ(game_file_url("data\\gta.dat"),
            std::string(settings::CONTENT_API_BASE_URL) + "/v1/games/samp-dl/file/data\\gta.dat");
}

TEST(GameFileAddress, OnlyPathsTheAddressParserReadsAsTheGameFolderDoes) {
  const std::string folder = std::string(settings::CONTENT_API_BASE_URL) + "/v1/games/samp-dl/file/";
  struct Case {
    const char* path;
    bool addressed;
  };
  // A path is addressed only if the URL parser keeps its segments as the game folder reads them:
  // "%2e/x" is a file named "%2e" on disk but a "." segment that the parser drops, while "a%2eb"
  // and "..." are no dot segments for either.
  const Case cases[] = {
      {"data/gta.dat", true},  {"./cleo/x.cs", true},  // "." is the same segment in both
      {"a%2eb/c", true},       {".../x", true},
      {".hidden", true},       {"%2e%2e/%2e%2e/%2e%2e/config", false},
      {"a/.%2E/b", false},     {"a/%2E./b", false},
      {"a\\%2e%2E\\b", false}, {"%2e/x", false},
      {"a/.\t./b", false},                        // tabs and line breaks are dropped by the parser
      {"a/\n.", false},        {"x/.. ", false},  // trailing spaces leave with the end of the address
      {"x/.. /y", true},                          // ... but only at its end
  };
  for (const auto& c : cases) {
    const auto url = game_file_url(c.path);
    EXPECT_EQ(url.has_value(), c.addressed) << c.path;
    if (url) {
      // An addressed path is appended to the file folder byte for byte.
      EXPECT_EQ(*url, folder + c.path);
    }
  }
}

TEST_F(ContentServiceTest, ManifestFetchFailures) {
  struct Case {
    content_service::Fault fault;
    std::string expected;
  };
  // Each failure has its own prefix: a non-success status gives its code and reason phrase, with a
  // fallback text for unknown codes, and a body that fails to parse gives the parser's message
  // with line and column; status 299 counts as success, so its body is read.
  const Case cases[] = {
      {{.status = 404}, "Manifest server error: 404 Not Found"},
      {{.status = 503}, "Manifest server error: 503 Service Unavailable"},
      {{.status = 599}, "Manifest server error: 599 <unknown status code>"},
      {{.status = 302}, "Manifest server error: 302 Found"},  // no Location: nothing to follow
      {{.status = 299, .body = "{}"}, "Manifest parse error: missing field `game` at line 1 column 2"},
      {{.body = "{\"game\":1}"},
       "Manifest parse error: invalid type: integer `1`, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) {
    service().set_fault(std::string(velmora::testing::MANIFEST_PATH), c.fault);
    auto fetched = fetch_manifest(settings::DEFAULT_MANIFEST_URL);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error(), c.expected);
  }
  // An empty address is reported as a network error.
  auto empty = fetch_manifest("");
  ASSERT_FALSE(empty.ok());
  EXPECT_THAT(empty.error(), StartsWith("Network error: "));
  // A body cut off midway is the client's own text, without a prefix.
  publish_manifest(manifest_of({}));
  service().set_fault(std::string(velmora::testing::MANIFEST_PATH), {.drop_midway = true});
  auto dropped = fetch_manifest(settings::DEFAULT_MANIFEST_URL);
  ASSERT_FALSE(dropped.ok());
  EXPECT_THAT(dropped.error(), ::testing::Not(StartsWith("Network error")));
  EXPECT_THAT(dropped.error(), ::testing::Not(StartsWith("Manifest")));
}

TEST_F(ContentServiceTest, ManifestBodyIsReadAsText) {
  // A leading byte order mark is dropped and bytes that are not UTF-8 become U+FFFD before the
  // manifest is read; a body that is plain UTF-8 is read as it is. Read while it arrives, the
  // manifest is the same: the entries read ahead from the body as it came are not taken where the
  // text read differs from it.
  const auto body = [](std::string_view version, std::string_view path) {
    // Two entries and one protected prefix, so the version, a file path and the prefix list can
    // each carry the bytes under test.
    return "{\"game\":\"gta_sa\",\"version\":\"" + std::string(version) +
           "\",\"min_launcher_version\":\"1.0.0\",\"files\":[{\"path\":\"" + std::string(path) +
           "\",\"kind\":\"check\"},{\"path\":\"b\",\"kind\":\"res\"}],\"protected\":[\"cleo/\"]}";
  };
  struct Case {
    std::string body;
    std::string version;
    std::string path;
    std::size_t arriving;  // entries read ahead: none from a list whose bytes are not UTF-8
  };
  // In the third case only the version holds a bad byte, so both entries still arrive early; where
  // a path holds one, none do, yet the final manifest is the same.
  const Case cases[] = {
      {body("1.2 \xC3\xA9", "caf\xC3\xA9.dat"), "1.2 \xC3\xA9", "caf\xC3\xA9.dat", 2},
      {"\xEF\xBB\xBF" + body("1.2", "a.dat"), "1.2", "a.dat", 2},
      {body("1.2\xFF", "a.dat"), "1.2\xEF\xBF\xBD", "a.dat", 2},
      {body("1.2", "a\xFF.dat"), "1.2", "a\xEF\xBF\xBD.dat", 0},
      {"\xEF\xBB\xBF" + body("\xC3", "a\xC3.dat"), "\xEF\xBF\xBD", "a\xEF\xBF\xBD.dat", 0},
  };
  for (const auto& c : cases) {
    service().set_fault(std::string(velmora::testing::MANIFEST_PATH), {.body = c.body});
    auto fetched = fetch_manifest(settings::DEFAULT_MANIFEST_URL);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(fetched->manifest.version, c.version);
    ASSERT_EQ(fetched->manifest.files.size(), 2u);
    EXPECT_EQ(fetched->manifest.files[0].path, c.path);
    std::size_t arrived = 0;
    // The same body, fetched again with an entry callback, must end in the same manifest as the
    // plain fetch.
    auto read_ahead =
        fetch_manifest(settings::DEFAULT_MANIFEST_URL,
                       [&](std::span<const manifest::ManifestFile> files) { arrived += files.size(); });
    ASSERT_TRUE(read_ahead.ok()) << read_ahead.error();
    EXPECT_EQ(arrived, c.arriving) << c.path;
    EXPECT_EQ(serialize_launcher_manifest(read_ahead->manifest).value(),
              serialize_launcher_manifest(fetched->manifest).value());
    EXPECT_EQ(read_ahead->manifest.protected_prefixes, fetched->manifest.protected_prefixes);
  }
  // Only one leading byte order mark is dropped; the second one is text, so the parser fails on
  // its first character.
  service().set_fault(std::string(velmora::testing::MANIFEST_PATH), {.body = "\xEF\xBB\xBF\xEF\xBB\xBF{}"});
  auto twice = fetch_manifest(settings::DEFAULT_MANIFEST_URL);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "Manifest parse error: expected value at line 1 column 1");
}

// A body that is the manifest's compact form with the "signature" member added last (as manifests
// are signed) is kept as that compact form for the signature check; any other body is not.
TEST_F(ContentServiceTest, SignedCompactBodyIsKeptAsTheCompactForm) {
  const std::string compact =
      R"({"game":"gta_sa","version":"1.2","min_launcher_version":"1.0.0","files":[{"path":"a.dat","kind":"check"},)"
      R"({"path":"b.dat","sha256":"ab","kind":"res"}],"vehicles":[],"protected":["cleo/"]})";
  // The compact form without its closing brace, so that a case can append members to it.
  const std::string open = compact.substr(0, compact.size() - 1);
  struct Case {
    std::string body;
    bool kept;
  };
  // Only the first case is kept: a space before the member, the signature placed first, no
  // signature, a byte order mark before the body, or a null signature each leave the compact form
  // empty.
  const Case cases[] = {
      {open + R"(,"signature":"00ff"})", true},
      {open + R"(, "signature":"00ff"})", false},
      {R"({"signature":"00ff",)" + compact.substr(1), false},
      {compact, false},
      {"\xEF\xBB\xBF" + open + R"(,"signature":"00ff"})", false},
      {open + R"(,"signature":null})", false},
  };
  for (const auto& c : cases) {
    service().set_fault(std::string(velmora::testing::MANIFEST_PATH), {.body = c.body});
    auto whole = fetch_manifest(settings::DEFAULT_MANIFEST_URL);
    auto arriving =
        fetch_manifest(settings::DEFAULT_MANIFEST_URL, [](std::span<const manifest::ManifestFile>) {});
    // The plain fetch and the fetch that reads entries as they arrive must agree.
    for (const auto* fetched : {&whole, &arriving}) {
      ASSERT_TRUE(fetched->ok()) << fetched->error();
      EXPECT_EQ(as_text((*fetched)->compact_form), c.kept ? compact : "") << c.body;
      if (c.kept) {
        // A kept form must also be accepted as the compact form of the manifest it was read with.
        EXPECT_TRUE(manifest::is_compact_form(as_text((*fetched)->compact_form), (*fetched)->manifest));
      }
    }
  }
}

// Each stall, before the response head or inside the body, lasts far longer than the 300 ms client
// below, so only its time-out can end the download.
TEST_F(ContentServiceTest, StalledDownloadsEndAtTheClientsTimeOut) {
  publish("stall-head.dat", "body");
  publish("stall-body.dat", std::string(10'000, 'b'));
  service().set_fault(std::string(velmora::testing::FILE_PATH_PREFIX) + "stall-head.dat",
                      {.stall_before_head = 20s});
  service().set_fault(std::string(velmora::testing::FILE_PATH_PREFIX) + "stall-body.dat",
                      {.stall_in_body = 20s});
  auto client = net::HttpClient::create({300ms});
  ASSERT_TRUE(client.ok()) << client.error();
  for (const char* path : {"stall-head.dat", "stall-body.dat"}) {
    const FileDownload download = download_game_file(*client, game(), entry(path, ManifestFileKind::Res));
    EXPECT_FALSE(download.received) << path;
    EXPECT_FALSE(download.written) << path;
    // Neither stalled download may leave a partial or empty file at the target path.
    EXPECT_FALSE(std::filesystem::exists(at(path))) << path;
  }
}

}  // namespace
}  // namespace velmora::content
