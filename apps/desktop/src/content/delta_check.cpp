#include "content/delta_check.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "content/file_cache.h"
#include "content/file_digest.h"
#include "content/game_paths.h"
#include "content/protected_paths.h"
#include "core/task_runtime.h"
#include "platform/files.h"

namespace velmora::content {

void write_json(json::Writer& writer, const DeltaCheckResult& result) {
  writer.begin_object();
  writer.key("needs_update").boolean(result.needs_update);
  writer.key("total_files").u64(result.total_files);
  writer.key("up_to_date_files").u64(result.up_to_date_files);
  writer.key("missing_files").strings(result.missing_files);
  writer.key("outdated_files").strings(result.outdated_files);
  writer.key("delete_files").strings(result.delete_files);
  writer.key("total_download_bytes").u64(result.total_download_bytes);
  writer.key("manifest_version").string(result.manifest_version);
  writer.end_object();
}

namespace {

// From this many entries on, helper threads query metadata beside the calling thread: one for each
// `ENTRIES_PER_METADATA_HELPER` entries (at least one), up to a few; more would only wait on each
// other in the system's path lookups.
constexpr std::size_t PARALLEL_METADATA_ENTRIES = 4096;
constexpr std::size_t ENTRIES_PER_METADATA_HELPER = 8192;
constexpr std::size_t MAX_METADATA_HELPERS = 3;
// Each thread takes runs of this many entries.
constexpr std::size_t METADATA_RUN = 256;
// Below this many files to hash they are hashed on the calling thread alone.
constexpr std::size_t PARALLEL_HASH_FILES = 32;

// Runs `work(part)` for each of `parts` parts as jobs on the runtime's pool for blocking jobs while
// the caller runs `meanwhile`; a part the pool could not take runs on the caller's thread afterwards.
void run_in_parts(std::size_t parts, const std::function<void(std::size_t)>& work,
                  const std::function<void()>& meanwhile) {
  std::vector<std::future<void>> jobs;
  std::vector<std::size_t> left;
  for (std::size_t part = 0; part < parts; ++part) {
    try {
      jobs.push_back(spawn_blocking([&work, part] { work(part); }));
    } catch (const std::system_error&) {
      left.push_back(part);
    }
  }
  try {
    meanwhile();
  } catch (...) {
    for (auto& job : jobs) job.wait();  // the jobs use the caller's data
    throw;
  }
  for (auto& job : jobs) job.wait();
  for (const std::size_t part : left) work(part);
  for (auto& job : jobs) job.get();
}

std::size_t worker_count() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// Which entries have a safe path, and the metadata of each of them (none where the query failed).
struct FolderState {
  std::vector<char> safe;
  std::vector<std::optional<platform::FileMetadata>> metadata;
};

// The metadata of every entry with a safe path. For a large manifest a few helper threads query it
// in runs of entries while the calling thread runs `meanwhile` (reading the cache file) and then
// takes runs as well. Each thread looks through a view of its own.
FolderState query_all_metadata(std::string_view game_folder, const std::vector<manifest::ManifestFile>& files,
                               const std::function<void()>& meanwhile) {
  FolderState state{std::vector<char>(files.size()),
                    std::vector<std::optional<platform::FileMetadata>>(files.size())};
  std::atomic<std::size_t> next_run{0};
  const auto query = [&](std::size_t) {
    platform::ContainedView view{std::filesystem::path(game_folder)};
    for (std::size_t first = next_run++ * METADATA_RUN; first < files.size();
         first = next_run++ * METADATA_RUN) {
      for (std::size_t i = first; i < std::min(files.size(), first + METADATA_RUN); ++i) {
        const std::string& path = files[i].path;
        if (!manifest::is_safe_manifest_path(path)) continue;
        state.safe[i] = 1;
        // A path without backslashes is its own relative form: no copy is made of it.
        state.metadata[i] = path.find('\\') == std::string::npos
                                ? view.query_metadata(path)
                                : view.query_metadata(game_relative_path(path));
      }
    }
  };
  const std::size_t helpers =
      files.size() < PARALLEL_METADATA_ENTRIES
          ? 0
          : std::min({worker_count() - 1, MAX_METADATA_HELPERS,
                      std::max<std::size_t>(1, files.size() / ENTRIES_PER_METADATA_HELPER)});
  const auto own_share = [&] {
    meanwhile();
    query(0);
  };
  if (helpers == 0) {
    own_share();
  } else {
    run_in_parts(helpers, query, own_share);
  }
  return state;
}

// The digests of the given entries (by index into `files`), computed ahead of the walk, on several
// threads when there are many; the walk takes them in place of hashing itself.
using Digest = Result<std::string, std::error_code>;
std::vector<std::optional<Digest>> hash_ahead(std::string_view game_folder,
                                              const std::vector<manifest::ManifestFile>& files,
                                              const std::vector<std::size_t>& entries) {
  std::vector<std::optional<Digest>> digests;
  if (entries.size() < PARALLEL_HASH_FILES) return digests;  // the walk hashes them itself
  digests.resize(files.size());
  std::atomic<std::size_t> next{0};
  const auto hash = [&](std::size_t) {
    platform::ContainedView view{std::filesystem::path(game_folder)};
    for (std::size_t slot = next++; slot < entries.size(); slot = next++) {
      const std::size_t index = entries[slot];
      digests[index] = sha256_file(view, game_relative_path(files[index].path));
    }
  };
  run_in_parts(std::min(worker_count(), entries.size()), hash, [] {});
  return digests;
}

}  // namespace

DeltaPlan plan_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest) {
  using manifest::ManifestFileKind;
  FileCacheStore cache;
  const FolderState folder = query_all_metadata(
      game_folder, manifest.files, [&] { cache = load_file_cache(game_folder, manifest.files.size()); });
  // Whether the cache settles each "res" entry of the right size (one lookup per entry, in manifest
  // order), and the files the walk will hash (a path listed twice may be hashed once more than
  // needed): those of "check" entries, and of "res" entries of the right size that the cache does
  // not settle.
  std::vector<bool> settled_by_cache(manifest.files.size());
  std::vector<std::size_t> to_hash;
  for (std::size_t index = 0; index < manifest.files.size(); ++index) {
    const manifest::ManifestFile& file = manifest.files[index];
    const auto& metadata = folder.metadata[index];
    if (file.kind == ManifestFileKind::Delete || !metadata || !file.sha256) continue;
    if (file.kind == ManifestFileKind::Res) {
      if (file.size && *file.size != metadata->size) continue;
      const FileCacheEntry* cached = cache.lookup(file.path);
      if (cached != nullptr && cached->size == metadata->size && cached->mtime == metadata->mtime &&
          digests_equal(cached->sha256, *file.sha256)) {
        settled_by_cache[index] = true;
        continue;
      }
    }
    to_hash.push_back(index);
  }
  auto hashed = hash_ahead(game_folder, manifest.files, to_hash);
  DeltaPlan plan;
  DeltaCheckResult& result = plan.result;
  // The walk neither moves nor removes folders: one view serves every path.
  platform::ContainedView view{std::filesystem::path(game_folder)};

  for (std::size_t index = 0; index < manifest.files.size(); ++index) {
    const manifest::ManifestFile& file = manifest.files[index];
    const auto outdated = [&] {
      result.outdated_files.push_back(file.path);
      plan.outdated_entries.push_back(index);
      result.total_download_bytes += file.size.value_or(0);
    };
    if (!folder.safe[index]) continue;
    const std::optional<platform::FileMetadata>& metadata = folder.metadata[index];

    if (file.kind == ManifestFileKind::Delete) {
      if (metadata && !is_protected_path(file.path, manifest.protected_prefixes)) {
        result.delete_files.push_back(file.path);
      }
      continue;
    }
    if (!metadata) {
      result.missing_files.push_back(file.path);
      plan.missing_entries.push_back(index);
      result.total_download_bytes += file.size.value_or(0);
      continue;
    }

    if (file.kind == ManifestFileKind::Res) {
      // A size mismatch settles it without reading; then an entry recorded for the same size and
      // time (and digest) is trusted.
      if (file.size && *file.size != metadata->size) {
        outdated();
        continue;
      }
      // The cache is consulted above only for entries with a digest; one without is up to date
      // below whatever the cache holds.
      if (settled_by_cache[index]) {
        ++result.up_to_date_files;
        continue;
      }
    }
    // "check" entries, and "res" entries the cache did not settle, are hashed when the manifest
    // gives a digest.
    if (!file.sha256) {
      ++result.up_to_date_files;
      continue;
    }
    const std::string target = game_relative_path(file.path);
    Digest digest = !hashed.empty() && hashed[index] ? std::move(*hashed[index]) : sha256_file(view, target);
    if (!digest || !digests_equal(*digest, *file.sha256)) {
      outdated();
      continue;
    }
    ++result.up_to_date_files;
    // A "res" entry is recorded with the metadata taken before hashing, a "check" entry with the
    // metadata queried once more after it.
    const auto recorded = file.kind == ManifestFileKind::Res ? metadata : view.query_metadata(target);
    if (recorded)
      cache.insert(file.path, FileCacheEntry{recorded->size, recorded->mtime, std::move(*digest)});
  }

  // A store that writes out as the very text that was read leaves the file as it is: only its time is
  // set, as a rewrite would have set it.
  if (cache.entries.same_as_read()) {
    (void)platform::touch_file(join_game_path(game_folder, CACHE_FILE_NAME));
  } else {
    save_file_cache(game_folder, cache);
  }
  result.needs_update =
      !result.missing_files.empty() || !result.outdated_files.empty() || !result.delete_files.empty();
  result.total_files = manifest.files.size();
  result.manifest_version = manifest.version;
  return plan;
}

DeltaCheckResult compute_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest) {
  return plan_delta(game_folder, manifest).result;
}

}  // namespace velmora::content
