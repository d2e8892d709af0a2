// The content service stand-in on loopback behind the launcher's built-in addresses, serving a
// release folder that each test fills ("manifest.json", the game files under "files/", anything
// else at its path), beside the test's game folder, the service's TLS files and a private
// temporary folder for the commands.
#pragma once

#include <gtest/gtest.h>
#include <velmora/content_service/loopback.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "platform/temp_folder.h"
#include "support/game_folder_fixture.h"
#include "velmora/json/writer.h"
#include "velmora/manifest/manifest.h"

namespace velmora::testing {

inline constexpr std::string_view FILE_PATH_PREFIX = "/v1/games/samp-dl/file/";
inline constexpr std::string_view MANIFEST_PATH = "/v1/games/samp-dl/manifest";

class ContentServiceTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    std::filesystem::create_directories(release_ / "files");
    std::filesystem::create_directories(root_ / "tls");
    // Private to the user as each system reads it (its mode on Linux, its ACL on Windows): the
    // temporary folder service makes it, beneath the scratch folder.
    auto made = platform::user_temp_folder(platform::TempFolderSources{std::nullopt, root_});
    ASSERT_TRUE(made.ok()) << made.error();
    temp_ = std::move(made).value();
    auto started = content_service::LoopbackService::start(release_, root_ / "tls");
    ASSERT_TRUE(started.ok()) << started.error();
    loopback_ = std::move(started).value();
  }
  void TearDown() override {
    loopback_.reset();
    GameFolderTest::TearDown();
  }

  content_service::ContentService& service() { return loopback_->service(); }
  // The service's own address for `path`, apart from the built-in hosts it stands in for. It names
  // the loopback "localhost", which every system resolves and verifies by name, where an address
  // such as 127.0.0.1 is not matched against the certificate by curl 7.88 on Schannel (Windows).
  std::string own_url(std::string_view path) { return "https://" + own_host() + std::string(path); }
  std::string own_host() { return "localhost:" + std::to_string(service().port()); }
  // A folder only we may use, for a command's downloads.
  [[nodiscard]] const std::filesystem::path& temp() const { return temp_; }

  // A file the service answers at its file address.
  void publish(std::string_view manifest_path, std::string_view content) {
    write(release_ / "files" / std::string(manifest_path), content);
  }
  void publish_manifest(std::string_view text) { write(release_ / "manifest.json", text); }
  void publish_manifest(const manifest::LauncherManifest& m) { publish_manifest(manifest_json(m)); }

  // The manifest's JSON text: its compact form, with `signature` when it has one.
  static std::string manifest_json(const manifest::LauncherManifest& m) {
    auto compact = manifest::serialize_launcher_manifest(m);
    EXPECT_TRUE(compact.ok());
    std::string text = compact.ok() ? compact.value() : std::string("{}");
    if (m.signature) {
      text.pop_back();
      std::string member = ",\"signature\":";
      json::append_escaped(member, *m.signature);
      text += member + "}";
    }
    return text;
  }

  // Requests that reached the service for game files, as request paths, in order.
  std::vector<std::string> file_requests() {
    std::vector<std::string> paths;
    for (const auto& request : service().requests()) {
      if (request.path.starts_with(FILE_PATH_PREFIX))
        paths.push_back(request.path.substr(FILE_PATH_PREFIX.size()));
    }
    return paths;
  }

  std::filesystem::path release_ = root_ / "release";
  std::filesystem::path temp_;
  std::unique_ptr<content_service::LoopbackService> loopback_;
};

// Records each event with the number of game-file requests the service had received when it was
// sent, which shows that an event went out before its download.
class ProbeSink : public EventSink {
 public:
  explicit ProbeSink(content_service::ContentService& service) : service_(service) {}

  bool deliver_event(std::string_view name, std::string payload_json) override {
    std::size_t requested = 0;
    for (const auto& request : service_.requests())
      requested += request.path.starts_with(FILE_PATH_PREFIX) ? 1u : 0u;
    const std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json), requested});
    return true;
  }

  struct Event {
    std::string name;
    std::string payload;
    std::size_t file_requests_before;
  };
  std::vector<Event> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  content_service::ContentService& service_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace velmora::testing
