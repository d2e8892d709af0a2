// The delta update commands: compare the game folder with the current manifest, and bring it up to
// date file by file from the content service (content/content_service.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content/content_service.h"
#include "content/delta_check.h"
#include "core/events.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "velmora/json/writer.h"
#include "velmora/manifest/manifest.h"
#include "velmora/result.h"

namespace velmora::content {

// Writes of downloaded game files that go on while the next files download: each write (a new file
// flushed to the disk and renamed over the target) runs on the pool for blocking jobs, with at most
// a few dozen files and some tens of MiB held at once. Two writes of the same path happen in the
// order they were started. Every write has ended when `finish` returns (or the writer is dropped).
class GameFileWriter {
 public:
  GameFileWriter();
  GameFileWriter(const GameFileWriter&) = delete;
  GameFileWriter& operator=(const GameFileWriter&) = delete;
  ~GameFileWriter();

  void write(platform::ContainedPath target, net::Bytes content);
  // Waits for every write started; answers how many of them succeeded since the last call.
  std::uint64_t finish();

 private:
  struct Pending;
  void wait_oldest();
  std::deque<std::unique_ptr<Pending>> pending_;
  std::uint64_t bytes_in_flight_ = 0;
  std::uint64_t written_ = 0;
};

// download_game_file whose write is handed to `writer`: `written` is left false, the writer counts
// the files it wrote.
FileDownload download_game_file(net::HttpClient& client, std::string_view game_folder,
                                const manifest::ManifestFile& file, GameFileWriter& writer);

// Payload of "delta-progress".
struct DeltaProgress {
  std::uint64_t checked = 0;
  std::uint64_t total = 0;
  std::string current_file;
  std::string status;
  std::uint32_t percentage = 0;
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t total_bytes = 0;
};

void write_json(json::Writer& writer, const DeltaProgress& progress);

// The game folder compared with the manifest (no events). Fails with "Game directory does not
// exist" or a fetch error.
Result<DeltaCheckResult> check_delta_update(std::string game_folder, std::optional<std::string> manifest_url);

// Deletes the superfluous files that are not protected, downloads the missing and outdated ones
// (one "delta-progress" event before each), and answers the folder compared again.
Result<DeltaCheckResult> apply_delta_update(EventSink& events, std::string game_folder,
                                            std::optional<std::string> manifest_url);

}  // namespace velmora::content
