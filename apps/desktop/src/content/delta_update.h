// The manifest fetch and the delta update commands: compare the game folder with the current
// manifest, and bring it up to date file by file from the content service.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content/delta_patch.h"
#include "core/events.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "velmora/json/writer.h"
#include "velmora/manifest/manifest.h"
#include "velmora/result.h"

namespace velmora::content {

// Client settings of the manifest fetch (also used by verify and repair for its downloads) and of
// the file downloads of a delta update.
net::ClientOptions manifest_client_options();
net::ClientOptions file_download_client_options();

// CONTENT_API_BASE_URL + "/v1/games/samp-dl/file/" + the manifest path exactly as written; always
// on the built-in base, whatever address the manifest came from. None for a path that the address
// parser would read otherwise than the game folder does, through a component it takes for a dot
// segment ("%2e", ".%2e", "%2e%2e" in any case, or one with tabs or line breaks inside), or whose
// address would not lie below "/v1/games/samp-dl/file/": such a path is never downloaded.
std::optional<std::string> game_file_url(std::string_view manifest_path);

// One game file fetched from its file address and written below the game folder (parent folders
// created first). A path without a file address is not requested. Nothing fails out loud: a failed request, a
// status outside 200-299 or a body that cannot be read leaves `received` false; a body whose digest differs
// from the entry's is not written; a failed write leaves `written` false.
struct FileDownload {
  bool received = false;
  std::uint64_t body_length = 0;
  bool written = false;
};
FileDownload download_game_file(net::HttpClient& client, std::string_view game_folder,
                                const manifest::ManifestFile& file);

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

// "{action} {path} ({i}/{n})", the status text of the progress events.
std::string progress_status(std::string_view action, std::string_view path, std::uint64_t i, std::uint64_t n);

// i of n as a whole percentage: the quotient first, then times 100, fraction dropped.
std::uint32_t progress_percentage(std::uint64_t i, std::uint64_t n);

struct FetchedManifest {
  manifest::LauncherManifest manifest;
  net::HttpClient client;  // the client that fetched it, reusable for further requests
};

// GET the manifest with a new client (10 s per request), status 200-299, parse. Errors:
// the client's own text, "Network error: {}", "Manifest server error: {}", the body's read error,
// "Manifest parse error: {}".
Result<FetchedManifest> fetch_manifest(std::string_view url);

// The game folder compared with the manifest (no events). Fails with "Game directory does not
// exist" or a fetch error.
Result<DeltaCheckResult> check_delta_update(std::string game_folder, std::optional<std::string> manifest_url);

// Deletes the superfluous files that are not protected, downloads the missing and outdated ones
// (one "delta-progress" event before each), and answers the folder compared again.
Result<DeltaCheckResult> apply_delta_update(EventSink& events, std::string game_folder,
                                            std::optional<std::string> manifest_url);

}  // namespace velmora::content
