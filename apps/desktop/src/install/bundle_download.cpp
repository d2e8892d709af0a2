#include "install/bundle_download.h"

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "core/task_runtime.h"
#include "net/http_client.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "velmora/bytes_text.h"
#include "velmora/settings.h"

namespace velmora::install {

namespace {

constexpr std::string_view BACKGROUND_TASK_FAILED = "background task failed";

void send_progress(EventSink& events, std::uint32_t progress, std::string status) {
  (void)emit_event(events, DOWNLOAD_PROGRESS_EVENT,
                   json::to_json_text(DownloadProgress{progress, std::move(status)}));
}

std::string downloading_text(std::uint32_t progress) {
  return "Downloading game bundle (" + std::to_string(progress) + "%)...";
}

// Waits for a job of the blocking pool; a job that ended without an answer is "background task
// failed".
template <class T>
Result<T> join_blocking(std::future<Result<T>>& job) {
  try {
    return job.get();
  } catch (...) {
    return make_error(std::string(BACKGROUND_TASK_FAILED));
  }
}

// The archive file on its way to disk: each piece goes to the blocking pool as one write job, and
// a new write starts only once the previous one has finished, so at most one is outstanding and at
// most two pieces are held in memory (the one being written and the one being read).
class ArchiveWriter {
 public:
  explicit ArchiveWriter(platform::PrivateFile file)
      : file_(std::make_shared<platform::PrivateFile>(std::move(file))) {}
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  // A command that ends early still lets its last write land, so the partial archive is complete
  // up to the last piece received when the command answers.
  ~ArchiveWriter() { (void)finish_pending(); }

  Status<std::string> write(net::Bytes piece) {
    if (auto previous = finish_pending(); !previous) return previous;
    pending_ = spawn_blocking([file = file_, piece = std::move(piece)]() -> Status<std::string> {
      return file->write_all(as_text(piece));
    });
    return ok_unit;
  }

  // Waits for the last write and closes the file.
  Status<std::string> close() {
    if (auto previous = finish_pending(); !previous) return previous;
    return file_->close();
  }

 private:
  Status<std::string> finish_pending() {
    if (!pending_.valid()) return ok_unit;
    return join_blocking(pending_);
  }

  std::shared_ptr<platform::PrivateFile> file_;
  std::future<Status<std::string>> pending_;
};

}  // namespace

void write_json(json::Writer& writer, const DownloadProgress& progress) {
  writer.begin_object();
  writer.key("progress").u64(progress.progress);
  writer.key("status").string(progress.status);
  writer.end_object();
}

std::uint32_t download_percent(std::uint64_t received, std::uint64_t announced) {
  if (announced == 0) return 50;
  const double percent = std::trunc(static_cast<double>(received) / static_cast<double>(announced) * 100.0);
  if (!(percent > 0.0)) return 0;  // also NaN
  if (percent >= 99.0) return 99;
  return static_cast<std::uint32_t>(percent);
}

Status<std::string> download_game(EventSink& events, std::string game_folder,
                                  std::optional<std::string> bundle_url,
                                  const BundleDownloadOptions& options) {
  const std::string url = bundle_url ? std::move(*bundle_url) : std::string(settings::DEFAULT_BUNDLE_URL);
  // An empty path creates nothing; tar then reports the unusable folder.
  if (auto created = platform::create_folders(game_folder); !created) return created;

  auto temp_folder = options.temp_folder ? Result<std::filesystem::path>(*options.temp_folder)
                                         : platform::user_temp_folder();
  if (!temp_folder) return make_error(std::move(temp_folder.error()));
  const std::filesystem::path archive_path = *temp_folder / BUNDLE_ARCHIVE_FILE_NAME;

  auto client = net::HttpClient::create();  // no time-out: a bundle takes as long as it takes
  if (!client) return make_error(std::move(client.error()));
  auto response = client->get(url);
  if (!response) return make_error("Network error: " + response.error());
  if (!response->is_success()) {
    return make_error("Download failed with HTTP status: " + net::status_text(response->status()));
  }
  const std::uint64_t announced = response->content_length().value_or(0);
  std::uint64_t received = 0;

  auto creation = spawn_blocking(
      [folder = *temp_folder] { return platform::create_private_file(folder, BUNDLE_ARCHIVE_FILE_NAME); });
  auto file = join_blocking(creation);
  if (!file) return make_error(std::move(file.error()));
  ArchiveWriter archive(std::move(*file));

  for (;;) {
    auto piece = response->next_piece();
    if (!piece) return make_error(std::move(piece.error()));
    if (!*piece) break;
    received += (*piece)->size();
    if (auto written = archive.write(std::move(**piece)); !written) return written;
    const std::uint32_t progress = download_percent(received, announced);
    send_progress(events, progress, downloading_text(progress));
  }
  if (auto closed = archive.close(); !closed) return closed;

  send_progress(events, 99, "Extracting game files (tar)...");
  platform::ProcessInvocation tar;
  tar.program = "tar";
  tar.args = {"-xf", archive_path.string(), "-C", game_folder};
  tar.output = platform::ChildOutput::Collect;
  tar.search_folders = options.tar_search_folders;
  auto ran = platform::run_process(tar);
  if (!ran) return make_error("Failed to run tar: " + ran.error());

  std::error_code ignored;
  std::filesystem::remove(archive_path, ignored);

  if (!ran->status.success()) return make_error("Extraction error: " + net::lossy_utf8(ran->err));
  send_progress(events, 100, "Ready to launch");
  return ok_unit;
}

}  // namespace velmora::install
