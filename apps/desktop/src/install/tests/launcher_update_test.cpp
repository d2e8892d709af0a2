/*
 * Tests the launcher update commands. parse_launcher_config and launcher_update_info are tested as
 * pure functions over literal documents and versions, along with the key order of the JSON answer.
 * check_launcher_update and apply_launcher_update are tested against the content service fixture,
 * whose Fault sets the body, status, stall or dropped connection for one path. Expected defaults
 * come from settings, and the version table first asserts the current version, since every row's
 * flags depend on it.
 */
#include "install/launcher_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/tests/test_links.h"
#include "support/content_service_fixture.h"
#include "support/under_wine.h"
#include "velmora/settings.h"

namespace velmora::install {
namespace {

using content_service::Fault;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view CURRENT = settings::CURRENT_LAUNCHER_VERSION;
const std::string DEFAULT_DOWNLOAD(settings::DEFAULT_LAUNCHER_DOWNLOAD_URL);

TEST(LauncherConfig, EveryKeyCountsOnlyAsAString) {
  struct Case {
    const char* document;
    const char* min;
    const char* latest;
    std::string download;
    std::optional<std::string> notes;
  };
  // When a key is unusable the defaults are min "1.0.0", latest "1.0.0-beta", the built-in
  // download address and no notes; an empty string still counts for release_notes. A repeated key
  // falls back to the default when its last value is not a string. Keys inside nested values, or
  // with a leading space, are ignored. Escapes decode to UTF-8, and valid UTF-8 in unread keys is
  // accepted.
  const Case cases[] = {
      {"{}", "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, std::nullopt},
      {R"({"min_launcher_version":"1.0.1","latest_launcher_version":"2.0.0","download_url":"https://x/y",
           "release_notes":"Fixes"})",
       "1.0.1", "2.0.0", "https://x/y", "Fixes"},
      {R"({"latest_launcher_version":2,"min_launcher_version":null,"download_url":["a"],
           "release_notes":{"en":"x"}})",
       "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, std::nullopt},
      {R"({"min_launcher_version":true,"release_notes":""})", "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, ""},
      // A repeated key counts with its last value, whatever the earlier ones were.
      {R"({"latest_launcher_version":"3.0","latest_launcher_version":5})", "1.0.0", "1.0.0-beta",
       DEFAULT_DOWNLOAD, std::nullopt},
      {R"({"latest_launcher_version":5,"latest_launcher_version":"3.0"})", "1.0.0", "3.0", DEFAULT_DOWNLOAD,
       std::nullopt},
      {R"({"other":{"latest_launcher_version":"9"},"list":[1,{"a":null}]," latest_launcher_version":"8"})",
       "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, std::nullopt},
      {R"(["1.0.1","2.0.0"])", "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, std::nullopt},
      {R"("1.0.1")", "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, std::nullopt},
      {"null", "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, std::nullopt},
      {" 7 ", "1.0.0", "1.0.0-beta", DEFAULT_DOWNLOAD, std::nullopt},
      {R"({"latest_launcher_version":"caf\u00e9 \"x\""})", "1.0.0", "caf\xC3\xA9 \"x\"", DEFAULT_DOWNLOAD,
       std::nullopt},
      {"{\"motd\":\"Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE\",\"release_notes\":\"\xC3\xBC\"}", "1.0.0",
       "1.0.0-beta", DEFAULT_DOWNLOAD, "\xC3\xBC"},
  };
  for (const auto& c : cases) {
    auto config = parse_launcher_config(c.document);
    ASSERT_TRUE(config) << c.document << ": " << config.error();
    EXPECT_EQ(config->min_launcher_version, c.min) << c.document;
    EXPECT_EQ(config->latest_launcher_version, c.latest) << c.document;
    EXPECT_EQ(config->download_url, c.download) << c.document;
    EXPECT_EQ(config->release_notes, c.notes) << c.document;
  }
}

// The message is the same wherever decoding fails, including for invalid bytes inside values the
// parser would otherwise skip.
TEST(LauncherConfig, TextThatIsNotJsonIsADecodingError) {
  for (const std::string text :
       {"", "<html><body>Maintenance</body></html>", "{", R"({"a":1} x)", "{'a':1}", R"({"a":1,})",
        // Bytes that are not UTF-8, in a key that is read and in values that are skipped unread.
        "{\"latest_launcher_version\":\"1.\xff\"}", "{\"motd\":\"Caf\xe9\"}",
        "{\"list\":[{\"x\":\"\xed\xa0\x80\"}]}", "{\"motd\":\"\xc0\xaf\"}"}) {
    auto config = parse_launcher_config(text);
    ASSERT_FALSE(config) << text;
    EXPECT_EQ(config.error(), "error decoding response body") << text;
  }
}

TEST(LauncherVersionRules, PlainByteComparisons) {
  // Every expected flag below depends on this value.
  ASSERT_EQ(CURRENT, "1.0.0-beta");
  struct Case {
    const char* min;
    const char* latest;
    bool has_update;
    bool is_mandatory;
  };
  // has_update is latest != current, and is_mandatory is min > current byte by byte. For example,
  // "1.0.10" against "1.0.0-beta" first differs at the fifth byte, where '1' sorts after '0', so
  // it is mandatory without any number parsing. In the empty row, an empty latest differs from
  // current and an empty min sorts first.
  const Case cases[] = {
      {"1.0.0", "1.0.0-beta", false, false},       // the defaults
      {"1.0.0", "1.0.0", true, false},             // written differently counts as an update
      {"1.0.0-beta", "0.9.0", true, false},        // an older latest too
      {"1.0.1", "1.0.0-beta", false, true},        // mandatory without an update
      {"1.0.0-rc", "1.0.0-rc", true, true},        // "r" after "b"
      {"1.0.10", "1.0.9", true, true},             // no number parsing: both sort after 1.0.0-beta
      {"1.0.0-alpha", "1.0.0-BETA", true, false},  // "a" before "b"; no case folding
      {"0.9.9", "1.0.0-beta", false, false},
      {"1.0.0-Beta", "1.0.0-beta ", true, false},     // capital B sorts before b; trailing space differs
      {"1.0.0-beta ", "1.0.0-beta", false, true},     // longer text with the current one as prefix
      {"1.0.0-\xC3\xA9", "1.0.0-beta", false, true},  // bytes above 0x7F sort after ASCII
      {"", "", true, false},
  };
  for (const auto& c : cases) {
    const auto info = launcher_update_info(LauncherConfig{c.min, c.latest, "https://u", std::nullopt});
    // current_version comes from the launcher, never from the document.
    EXPECT_EQ(info.current_version, CURRENT);
    EXPECT_EQ(info.latest_version, c.latest);
    EXPECT_EQ(info.has_update, c.has_update) << c.min << " / " << c.latest;
    EXPECT_EQ(info.is_mandatory, c.is_mandatory) << c.min << " / " << c.latest;
  }
}

TEST(LauncherUpdateInfoJson, AllKeysInOrderWithNullNotes) {
  LauncherUpdateInfo info{"1.0.0-beta", "1.1.0", true, false, "https://d/x.exe", std::nullopt};
  EXPECT_EQ(json::to_json_text(info),
            R"({"current_version":"1.0.0-beta","latest_version":"1.1.0","has_update":true,)"
            R"("is_mandatory":false,"download_url":"https://d/x.exe","release_notes":null})");
  // Absent notes are written as null and empty notes as "", so the two stay distinct.
  info.release_notes = "";
  EXPECT_THAT(json::to_json_text(info), HasSubstr(R"("release_notes":""})"));
}

class CheckLauncherUpdate : public testing::ContentServiceTest {};

TEST_F(CheckLauncherUpdate, ReadsTheBuiltInConfigurationAddress) {
  service().set_fault("/v1/config", Fault{.body = R"({"latest_launcher_version":"1.2.0",
      "min_launcher_version":"1.0.1","release_notes":"New look","download_url":"https://get.example/s.exe"})"});
  auto info = check_launcher_update(std::nullopt);
  ASSERT_TRUE(info) << info.error();
  // is_mandatory is true because "1.0.1" sorts after "1.0.0-beta"; has_update is true because
  // "1.2.0" differs from it.
  EXPECT_EQ(
      json::to_json_text(*info),
      R"({"current_version":"1.0.0-beta","latest_version":"1.2.0","has_update":true,"is_mandatory":true,)"
      R"("download_url":"https://get.example/s.exe","release_notes":"New look"})");
  EXPECT_EQ(service().request_count("/v1/config"), 1u);
}

TEST_F(CheckLauncherUpdate, GivenAddressReplacesTheDefault) {
  service().set_fault("/v1/other-config", Fault{.body = "{}"});
  auto info = check_launcher_update(std::string(settings::CONTENT_API_BASE_URL) + "/v1/other-config");
  ASSERT_TRUE(info) << info.error();
  // "{}" gives the defaults, where latest equals current, so there is no update; the default path
  // must receive no request.
  EXPECT_FALSE(info->has_update);
  EXPECT_EQ(info->download_url, DEFAULT_DOWNLOAD);
  EXPECT_EQ(service().request_count("/v1/config"), 0u);
}

TEST_F(CheckLauncherUpdate, Failures) {
  struct Case {
    const char* what;
    Fault fault;
    std::string text;
  };
  // A non-success status gives "Server returned " with code and phrase, even when the body is
  // valid JSON. A 200 carrying HTML fails at decoding instead.
  const Case cases[] = {
      {"status 503", Fault{.status = 503}, "Server returned 503 Service Unavailable"},
      {"status without a phrase", Fault{.status = 599, .body = "{}"},
       "Server returned 599 <unknown status code>"},
      {"HTML page with 200", Fault{.status = 200, .body = "<!doctype html><h1>Down for maintenance</h1>"},
       "error decoding response body"},
  };
  for (const auto& c : cases) {
    service().set_fault("/v1/config", c.fault);
    auto info = check_launcher_update(std::nullopt);
    ASSERT_FALSE(info) << c.what;
    EXPECT_EQ(info.error(), c.text) << c.what;
  }
}

// The check allows 5 seconds in all; a configuration endpoint that stalls longer fails with the
// client's time-out text.
TEST_F(CheckLauncherUpdate, StalledEndpointTimesOutAfterFiveSeconds) {
  // An 8-second stall before the head exceeds the default 5000 ms timeout.
  service().set_fault("/v1/config", Fault{.body = "{}", .stall_before_head = std::chrono::seconds(8)});
  auto info = check_launcher_update(std::nullopt);
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error(), HasSubstr("timed out"));
}

TEST_F(CheckLauncherUpdate, UnreachableServiceGivesTheClientText) {
  auto info = check_launcher_update("https://127.0.0.1:1/v1/config");
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error(), StartsWith("error sending request"));
}

class ApplyLauncherUpdate : public testing::ContentServiceTest {
 protected:
  const std::string path = "/launcher/VelmoraLauncher-Setup.exe";
  const std::string url = DEFAULT_DOWNLOAD;
  // The explicit length of 5 keeps the embedded NUL byte, where a plain C string would end.
  const std::string installer = std::string("MZ\x90\0\x03", 5) + std::string(100000, 'i');
  std::filesystem::path saved() const { return temp() / "velmora_launcher_update.exe"; }

  Result<std::string> apply(std::optional<std::string> sha) {
    return apply_launcher_update(url, std::move(sha), LauncherApplyOptions{.temp_folder = temp()});
  }

  // The installer's digest as coreutils' sha256sum computes it.
  const std::string installer_sha256 = "cf626a8757534d89dc9fef4b5ba9bdfd9c72e33bd94775ed878042400ecf3374";
};

TEST_F(ApplyLauncherUpdate, SavesTheInstallerAndAnswersItsPath) {
  service().set_fault(path, Fault{.body = installer});
  // The old file is longer than the installer, so the exact match below shows it was replaced,
  // with no tail left over.
  write(saved(), std::string(300000, 'o'));  // an earlier, longer download
  auto answer = apply(std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, saved().string());
  EXPECT_EQ(read(saved()), installer);
}

TEST_F(ApplyLauncherUpdate, DigestIsComparedExactly) {
  service().set_fault(path, Fault{.body = installer});
  const std::string& digest = installer_sha256;

  auto matching = apply(digest);
  ASSERT_TRUE(matching) << matching.error();
  EXPECT_EQ(read(saved()), installer);

  std::string capitals = digest;
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Rewritten after the matching run, so each refusal can be seen to leave this file untouched.
  write(saved(), "earlier");
  // The variants change only case, whitespace, length or content. None is normalized before
  // comparing, so each is refused.
  for (const std::string& wrong :
       {capitals, " " + digest, digest + "\n", digest.substr(1), std::string(64, '0')}) {
    auto refused = apply(wrong);
    ASSERT_FALSE(refused) << wrong;
    EXPECT_EQ(refused.error(), "Update hash mismatch; aborting and keeping current version (auto-rollback)");
    EXPECT_EQ(read(saved()), "earlier") << "nothing may be written on a mismatch";
  }
}

// An error page is not an installer: it is refused with the status, and nothing is written.
TEST_F(ApplyLauncherUpdate, StatusOutsideSuccessIsRefused) {
  write(saved(), "earlier");
  struct Case {
    Fault fault;
    std::string text;
  };
  const Case cases[] = {
      {Fault{.status = 404, .body = "<html>Not here</html>"}, "Server returned 404 Not Found"},
      {Fault{.status = 500}, "Server returned 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    service().set_fault(path, c.fault);
    auto answer = apply(std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(read(saved()), "earlier");
  }
}

TEST_F(ApplyLauncherUpdate, LinkPlantedAtTheInstallerNameIsNotFollowed) {
  service().set_fault(path, Fault{.body = installer});
  write(root_ / "victim", "precious");
  platform::testing::TestLinks links;
  ASSERT_TRUE(links.make(platform::testing::LinkKind::ToFile, root_ / "victim", saved()));
  auto answer = apply(std::nullopt);
  // The expectations split on whether this platform removes a link as the file it leads to.
  if (const auto followed = platform::testing::links_removed_as_their_targets()) {
    // Wine 8.0 shows the Unix link as the file it leads to: removing the planted name removes the
    // victim and leaves the link, and the new file's exclusive creation then finds the name taken.
    ASSERT_FALSE(answer) << *followed;
    EXPECT_EQ(answer.error(), platform::failure_text(platform::Failure::AlreadyExists));
    EXPECT_TRUE(platform::testing::is_link(saved()));
    EXPECT_FALSE(std::filesystem::exists(root_ / "victim"));
  } else {
    // Linux and Windows: the link goes as a link, and its target is left alone.
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(platform::testing::is_link(saved()));
    EXPECT_EQ(read(saved()), installer);
    EXPECT_EQ(read(root_ / "victim"), "precious");
  }
}

TEST_F(ApplyLauncherUpdate, TransportFailuresGiveTheClientText) {
  // Nothing listens on port 1, so sending fails before any response.
  auto refused = apply_launcher_update("https://127.0.0.1:1/setup.exe", std::nullopt,
                                       LauncherApplyOptions{.temp_folder = temp()});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("error sending request"));

  service().set_fault(path, Fault{.body = installer, .drop_midway = true});
  auto broken = apply(std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error(), StartsWith("error reading the response body"));
  // A broken download leaves no file at the installer name.
  EXPECT_FALSE(std::filesystem::exists(saved()));
}

TEST_F(ApplyLauncherUpdate, UnwritableFolderGivesTheFileSystemText) {
  service().set_fault(path, Fault{.body = installer});
  // A temporary folder that does not exist gives the platform's not-found text.
  auto answer =
      apply_launcher_update(url, std::nullopt, LauncherApplyOptions{.temp_folder = root_ / "missing"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), platform::failure_text(platform::Failure::NotFound));
}

}  // namespace
}  // namespace velmora::install
