#include "content/verify_repair.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "content/content_service.h"
#include "content/file_digest.h"
#include "content/game_paths.h"
#include "core/task_runtime.h"
#include "platform/files.h"
#include "velmora/manifest/manifest.h"
#include "velmora/manifest/signature.h"
#include "velmora/settings.h"

namespace velmora::content {

namespace {

using manifest::ManifestFile;
using manifest::ManifestFileKind;

constexpr std::string_view VERIFY_PROGRESS_EVENT = "verify-progress";

enum class Finding { Missing, Good, Corrupted };

// What the check pass finds for one "check" or "res" entry with a safe path, looked at through a
// view of the game folder (the check pass removes nothing while a run of examinations goes on).
Finding examine(platform::ContainedView& view, const ManifestFile& file) {
  const std::string target = game_relative_path(file.path);
  if (!file.sha256) return view.is_present(target) ? Finding::Good : Finding::Missing;
  // Hashed first: a file that can be read is there. Only when reading fails does the presence
  // query tell a missing file from one that is there but unreadable (corrupted).
  auto digest = sha256_file(view, target);
  if (digest) return digests_equal(*digest, *file.sha256) ? Finding::Good : Finding::Corrupted;
  return view.is_present(target) ? Finding::Corrupted : Finding::Missing;
}

bool needs_examination(const ManifestFile& file) {
  return file.kind != ManifestFileKind::Delete && manifest::is_safe_manifest_path(file.path);
}

// Examines a run of manifest entries without "delete" entries in several jobs at once on the task
// runtime's pool for blocking jobs, while the caller takes the findings one by one in manifest
// order. Runs end at "delete" entries, so each
// removal happens after every earlier entry was examined and before any later one is, exactly as
// in a pass that examines one entry after the other.
class ExaminationRun {
 public:
  ExaminationRun(std::string_view game_folder, const std::vector<ManifestFile>& files, std::size_t begin,
                 std::size_t end)
      : game_folder_(game_folder),
        files_(files),
        begin_(begin),
        findings_(end - begin),
        ready_(end - begin, false) {
    for (std::size_t i = begin; i < end; ++i) {
      if (needs_examination(files[i])) work_.push_back(i);
    }
    // The largest files are hashed first, so that the last ones to finish are small and no core
    // waits long for the others at the end; presence-only entries come last of all.
    const auto weight = [&](std::size_t i) -> std::uint64_t {
      return files[i].sha256 ? files[i].size.value_or(0) + 1 : 0;
    };
    std::stable_sort(work_.begin(), work_.end(),
                     [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
    std::size_t hashing = 0;
    for (const std::size_t i : work_) hashing += files[i].sha256 ? 1u : 0u;
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    // One file to hash, or none, is not worth a job: the caller examines such runs itself.
    const std::size_t jobs = hashing > 1 ? std::min(cores, work_.size()) : 0;
    for (std::size_t j = 0; j < jobs; ++j) {
      {
        const std::lock_guard lock(mutex_);
        ++running_;
      }
      try {
        spawn_blocking_job([this] { serve(); });
        ++jobs_;
      } catch (const std::system_error&) {
        // The pool could not take another job: the ones started share the work, and with none the
        // caller examines every entry itself.
        const std::lock_guard lock(mutex_);
        --running_;
        break;
      }
    }
  }

  ExaminationRun(const ExaminationRun&) = delete;
  ExaminationRun& operator=(const ExaminationRun&) = delete;

  ~ExaminationRun() {
    next_.store(work_.size());  // nothing new is started; running examinations finish
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return running_ == 0; });
  }

  // The finding of entry `index` (which needs examination), waiting for it when a job is still on
  // it.
  Finding take(std::size_t index) {
    if (jobs_ == 0) {
      if (!own_view_) own_view_.emplace(std::filesystem::path(game_folder_));
      return examine(*own_view_, files_[index]);
    }
    std::unique_lock lock(mutex_);
    awaited_ = index;
    done_.wait(lock, [&] { return ready_[index - begin_]; });
    awaited_ = NONE;
    return findings_[index - begin_];
  }

 private:
  // One job: examines entries until none is left, then tells the run it has ended (the run is not
  // touched after that).
  void serve() {
    examine_until_done();
    const std::lock_guard lock(mutex_);
    if (--running_ == 0) finished_.notify_one();
  }

  void examine_until_done() {
    platform::ContainedView view{std::filesystem::path(game_folder_)};
    for (;;) {
      const std::size_t slot = next_.fetch_add(1);
      if (slot >= work_.size()) return;
      const std::size_t index = work_[slot];
      const Finding finding = examine(view, files_[index]);
      bool awaited = false;
      {
        std::lock_guard lock(mutex_);
        findings_[index - begin_] = finding;
        ready_[index - begin_] = true;
        awaited = awaited_ == index;
      }
      // Only the caller ever waits, and only for one entry: it alone is woken, and only for it.
      if (awaited) done_.notify_one();
    }
  }

  std::string_view game_folder_;
  const std::vector<ManifestFile>& files_;
  std::size_t begin_;
  std::vector<std::size_t> work_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  std::condition_variable finished_;  // the last job has ended
  std::size_t running_ = 0;           // jobs that have not ended, under mutex_
  std::size_t jobs_ = 0;              // jobs started
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t awaited_ = NONE;  // the entry the caller waits for, under mutex_
  std::vector<Finding> findings_;
  std::vector<bool> ready_;
  std::optional<platform::ContainedView> own_view_;  // the caller's, when no job examines
};

std::size_t end_of_run(const std::vector<ManifestFile>& files, std::size_t begin) {
  std::size_t end = begin;
  while (end < files.size() && files[end].kind != ManifestFileKind::Delete) ++end;
  return end;
}

void send_progress(EventSink& events, std::string_view action, const std::string& path, std::uint64_t i,
                   std::uint64_t n) {
  emit_event(events, VERIFY_PROGRESS_EVENT,
             json::to_json_text(VerifyProgress{i, n, path, progress_status(action, path, i, n)}));
}

}  // namespace

void write_json(json::Writer& writer, const VerifyResult& result) {
  writer.begin_object();
  writer.key("total_files").u64(result.total_files);
  writer.key("verified_ok").u64(result.verified_ok);
  writer.key("missing").strings(result.missing);
  writer.key("corrupted").strings(result.corrupted);
  writer.key("deleted").strings(result.deleted);
  writer.key("repaired").u64(result.repaired);
  writer.key("signature_valid").boolean(result.signature_valid);
  writer.key("status_message").string(result.status_message);
  writer.end_object();
}

void write_json(json::Writer& writer, const VerifyProgress& progress) {
  writer.begin_object();
  writer.key("checked").u64(progress.checked);
  writer.key("total").u64(progress.total);
  writer.key("current_file").string(progress.current_file);
  writer.key("status").string(progress.status);
  writer.end_object();
}

Result<VerifyResult> verify_and_repair_game(EventSink& events, std::string game_folder,
                                            std::optional<std::string> manifest_url) {
  return verify_and_repair_with_key(events, std::move(game_folder), std::move(manifest_url),
                                    settings::MANIFEST_PUBLIC_KEY_HEX);
}

Result<VerifyResult> verify_and_repair_with_key(EventSink& events, std::string game_folder,
                                                std::optional<std::string> manifest_url,
                                                std::string_view public_key_hex) {
  if (auto created = platform::create_folders(game_folder); !created)
    return make_error(std::move(created).error());
  auto fetched = fetch_manifest(manifest_url ? *manifest_url : std::string(settings::DEFAULT_MANIFEST_URL));
  if (!fetched) return make_error(std::move(fetched).error());
  const manifest::LauncherManifest& manifest = fetched->manifest;
  const std::vector<ManifestFile>& files = manifest.files;

  VerifyResult result;
  result.total_files = files.size();
  // Nothing below depends on the signature: it is checked on a job of its own while the files are.
  const auto check_signature = [&manifest, public_key_hex] {
    const auto signature = manifest::verify_manifest_signature(manifest, public_key_hex);
    return signature.ok() && signature.value();
  };
  std::future<bool> signature_valid;
  // The job reads the manifest: it has ended before the manifest goes, whatever way this call ends.
  struct AwaitSignature {
    std::future<bool>& job;
    ~AwaitSignature() {
      if (job.valid()) job.wait();
    }
  } await_signature{signature_valid};
  try {
    signature_valid = spawn_blocking(check_signature);
  } catch (const std::system_error&) {
    result.signature_valid = check_signature();  // no job to be had: checked here, first
  }

  // Check pass.
  std::vector<std::size_t> missing_entries;
  std::vector<std::size_t> corrupted_entries;
  std::optional<ExaminationRun> run;
  std::size_t run_end = 0;
  const std::uint64_t n = files.size();
  for (std::size_t index = 0; index < files.size(); ++index) {
    const ManifestFile& file = files[index];
    send_progress(events, "Checking", file.path, index + 1, n);
    if (file.kind == ManifestFileKind::Delete) {
      run.reset();
      if (!manifest::is_safe_manifest_path(file.path)) continue;
      const auto target = join_game_path(game_folder, file.path);
      if (platform::is_present(target)) {
        (void)platform::remove_tree(target);  // failures are ignored
        result.deleted.push_back(file.path);
      }
      continue;
    }
    if (!run || index >= run_end) {
      run_end = end_of_run(files, index);
      run.emplace(game_folder, files, index, run_end);
    }
    if (!manifest::is_safe_manifest_path(file.path)) continue;
    switch (run->take(index)) {
      case Finding::Good: ++result.verified_ok; break;
      case Finding::Missing:
        result.missing.push_back(file.path);
        missing_entries.push_back(index);
        break;
      case Finding::Corrupted:
        result.corrupted.push_back(file.path);
        corrupted_entries.push_back(index);
        break;
    }
  }
  run.reset();
  if (signature_valid.valid()) result.signature_valid = signature_valid.get();

  // Repair pass, over the manifest's client.
  std::vector<std::size_t> queue = std::move(missing_entries);
  queue.insert(queue.end(), corrupted_entries.begin(), corrupted_entries.end());
  const std::uint64_t m = queue.size();
  for (std::uint64_t j = 1; j <= m; ++j) {
    const ManifestFile& file = files[queue[j - 1]];
    send_progress(events, "Repairing", file.path, j, m);
    // Only the file the manifest describes counts as a repair; anything else is not written.
    if (download_game_file(fetched->client, game_folder, file).written) ++result.repaired;
  }

  if (!result.missing.empty() || !result.corrupted.empty()) {
    result.status_message = "Integrity check finished: " + std::to_string(result.repaired) + " repaired, " +
                            std::to_string(result.deleted.size()) + " deleted.";
  } else {
    result.status_message = "All game files verified and intact.";
  }
  return result;
}

}  // namespace velmora::content
