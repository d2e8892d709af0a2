/*
 * Checks the game folder against a fetched manifest and brings it up to date. `apply_delta_update`
 * plans the delta, removes superfluous unprotected files, then downloads the missing entries and
 * after them the outdated ones, emitting one progress event before each. Each downloaded body goes
 * to a `GameFileWriter`, which runs the disk writes on the blocking pool while later files
 * download. The writer's `pending_` deque and `bytes_in_flight_` are shared by `write` and
 * `wait_oldest` and are kept in step. `finish` must run before the folder is compared again, so
 * that the comparison sees every write.
 */
#include "content/delta_update.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>
#include <utility>

#include "content/game_paths.h"
#include "content/protected_paths.h"
#include "core/task_runtime.h"
#include "platform/files.h"
#include "velmora/bytes_text.h"
#include "velmora/settings.h"

namespace velmora::content {

namespace {

// Event name emitted once before each file download in `apply_delta_update`.
constexpr std::string_view DELTA_PROGRESS_EVENT = "delta-progress";

}  // namespace

void write_json(json::Writer& writer, const DeltaProgress& progress) {
  writer.begin_object();
  writer.key("checked").u64(progress.checked);
  writer.key("total").u64(progress.total);
  writer.key("current_file").string(progress.current_file);
  writer.key("status").string(progress.status);
  writer.key("percentage").u64(progress.percentage);
  writer.key("bytes_downloaded").u64(progress.bytes_downloaded);
  writer.key("total_bytes").u64(progress.total_bytes);
  writer.end_object();
}

namespace {

// How much the writer holds before it waits for its oldest write.
constexpr std::size_t MAX_WRITES_IN_FLIGHT = 32;
// 32 MiB (33,554,432 bytes), checked together with the write count in `write`.
constexpr std::uint64_t MAX_BYTES_IN_FLIGHT = 32ULL << 20;

}  // namespace

// The target is joined once and used both to fetch and to write. Only a returned body is queued,
// and the outcome comes back as `fetch_game_file` filled it.
FileDownload download_game_file(net::HttpClient& client, std::string_view game_folder,
                                const manifest::ManifestFile& file, GameFileWriter& writer) {
  FileDownload outcome;
  auto target = join_game_path(game_folder, file.path);
  if (auto body = fetch_game_file(client, target, file, outcome))
    writer.write(std::move(target), std::move(*body));
  return outcome;
}

// `inside` lets `write` find an earlier write of the same path. `bytes` is subtracted again when
// the write is waited for. `done` answers whether the write succeeded.
struct GameFileWriter::Pending {
  std::string inside;
  std::uint64_t bytes = 0;
  std::future<bool> done;
};

GameFileWriter::GameFileWriter() = default;

// Drains every pending write so no background job outlives the writer; the success count is
// dropped.
GameFileWriter::~GameFileWriter() {
  (void)finish();
}

// The entry is popped and its bytes subtracted before waiting. If `get` throws, the accounting is
// already correct, and the write is simply not counted.
void GameFileWriter::wait_oldest() {
  std::unique_ptr<Pending> oldest = std::move(pending_.front());
  pending_.pop_front();
  bytes_in_flight_ -= oldest->bytes;
  bool written = false;
  try {
    written = oldest->done.get();
  } catch (...) {
    written = false;  // a write the pool could not run
  }
  if (written) ++written_;
}

// Waits are always for the front entry. Clearing a same-path write can therefore also wait for
// older, unrelated writes queued before it.
void GameFileWriter::write(platform::ContainedPath target, net::Bytes content) {
  // A path written before must be done first, so that the later content is the one that stays.
  while (std::any_of(pending_.begin(), pending_.end(),
                     [&](const auto& p) { return p->inside == target.inside; }))
    wait_oldest();
  // For example, with 31 writes holding 30 MiB, a 4 MiB body waits on the oldest until it fits. A
  // body over 32 MiB still goes ahead once the deque is empty.
  while (!pending_.empty() && (pending_.size() >= MAX_WRITES_IN_FLIGHT ||
                               bytes_in_flight_ + content.size() > MAX_BYTES_IN_FLIGHT)) {
    wait_oldest();
  }
  auto pending = std::make_unique<Pending>();
  pending->inside = target.inside;
  pending->bytes = content.size();
  try {
    // The path and body are moved into the job, and `ok()` turns the write result into the
    // future's bool.
    pending->done = spawn_blocking([target = std::move(target), content = std::move(content)] {
      return platform::write_whole_file(target, as_text(content)).ok();
    });
  } catch (const std::system_error&) {
    return;  // no thread for the write: the file stays as it was, as after a failed write
  }
  // Added only after a successful spawn, matching the subtraction in `wait_oldest`.
  bytes_in_flight_ += pending->bytes;
  pending_.push_back(std::move(pending));
}

std::uint64_t GameFileWriter::finish() {
  while (!pending_.empty()) wait_oldest();
  // The count is reset to zero, so the next `finish` reports only writes started after this one.
  return std::exchange(written_, 0);
}

// A missing folder fails before any fetch; with no URL given, the settings' default manifest URL
// is used.
Result<DeltaCheckResult> check_delta_update(std::string game_folder,
                                            std::optional<std::string> manifest_url) {
  if (!platform::is_present(game_folder)) return make_error("Game directory does not exist");
  auto fetched = fetch_manifest(manifest_url ? *manifest_url : std::string(settings::DEFAULT_MANIFEST_URL));
  if (!fetched) return make_error(std::move(fetched).error());
  return compute_delta(game_folder, fetched->manifest);
}

Result<DeltaCheckResult> apply_delta_update(EventSink& events, std::string game_folder,
                                            std::optional<std::string> manifest_url) {
  // Unlike the check, applying creates the folder, so an absent folder gets filled from scratch.
  if (auto created = platform::create_folders(game_folder); !created)
    return make_error(std::move(created).error());
  auto fetched = fetch_manifest(manifest_url ? *manifest_url : std::string(settings::DEFAULT_MANIFEST_URL));
  if (!fetched) return make_error(std::move(fetched).error());
  const manifest::LauncherManifest& manifest = fetched->manifest;

  const DeltaPlan first = plan_delta(game_folder, manifest);
  // When the plan needs nothing, its result is answered directly: nothing is deleted and no client
  // is made.
  if (!first.result.needs_update) return first.result;

  for (const std::string& path : first.result.delete_files) {
    // Paths under a protected prefix are never removed; `remove_tree` also takes away directories.
    if (is_protected_path(path, manifest.protected_prefixes)) continue;
    const auto target = join_game_path(game_folder, path);
    if (!platform::is_present(target)) continue;
    (void)platform::remove_tree(target);  // failures are ignored
  }

  // Indices into `manifest.files`: missing entries first, then outdated ones.
  std::vector<std::size_t> queue = first.missing_entries;
  queue.insert(queue.end(), first.outdated_entries.begin(), first.outdated_entries.end());

  auto client = net::HttpClient::create(file_download_client_options());
  if (!client) return make_error(std::move(client).error());

  // `i` runs from 1 to n, so the event before the third of three files reports 3 of 3. Its byte
  // count is the sum of the files before it; for bodies of 10 and 20 bytes, the third event
  // reports 30.
  const std::uint64_t n = queue.size();
  std::uint64_t bytes_downloaded = 0;
  GameFileWriter writer;
  for (std::uint64_t i = 1; i <= n; ++i) {
    const manifest::ManifestFile& file = manifest.files[queue[i - 1]];
    emit_event(events, DELTA_PROGRESS_EVENT,
               json::to_json_text(DeltaProgress{i, n, file.path, progress_status("Patching", file.path, i, n),
                                                progress_percentage(i, n), bytes_downloaded,
                                                first.result.total_download_bytes}));
    const FileDownload download = download_game_file(*client, game_folder, file, writer);
    // Only received bodies count, whether or not their write later succeeds.
    if (download.received) bytes_downloaded += download.body_length;
  }
  // Must come before `compute_delta`, so that queued writes are on disk when the folder is
  // compared.
  writer.finish();

  // The result is recomputed from disk, so files whose download or write failed still show as
  // needed.
  return compute_delta(game_folder, manifest);
}

}  // namespace velmora::content
