// File digests, the local file cache of the game folder, and the delta check that compares the
// game folder with a manifest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "velmora/json/writer.h"
#include "velmora/manifest/manifest.h"
#include "velmora/result.h"

namespace velmora::content {

// ---- digests -------------------------------------------------------------------------------

inline constexpr std::size_t HASH_READ_SIZE = 64 * 1024;

// SHA-256 of a file as 64 lowercase hexadecimal characters, read in 64 KiB pieces; the error of
// the failed open or read otherwise.
Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path);
Result<std::string, std::error_code> sha256_file(const platform::ContainedPath& path);
// The same through a view of the game folder, for a path inside it ("/" between components).
Result<std::string, std::error_code> sha256_file(platform::ContainedView& view, std::string_view inside);

// Digest texts are equal when they have the same length and match with ASCII case ignored.
bool digests_equal(std::string_view a, std::string_view b);

// The digest of the file at `path` when it can be computed and equals `expected`; none otherwise.
std::optional<std::string> matching_digest(const platform::ContainedPath& path, std::string_view expected);

// True when `body` may be written as the file of `file`: the entry names no digest, or the body's
// digest equals it.
bool body_matches(const manifest::ManifestFile& file, std::string_view body);

// ---- local file cache ----------------------------------------------------------------------

inline constexpr std::string_view CACHE_FILE_NAME = ".velmora_cache.json";

struct FileCacheEntry {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::string sha256;

  friend bool operator==(const FileCacheEntry&, const FileCacheEntry&) = default;
};

// The entries of the cache, one per path, in the order they were read or first inserted (the cache
// file is written in that order), with an open-addressing hash index over the paths.
class FileCacheEntries {
 public:
  using value_type = std::pair<std::string, FileCacheEntry>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  [[nodiscard]] std::size_t size() const { return items_.size(); }
  [[nodiscard]] bool empty() const { return items_.empty(); }
  [[nodiscard]] const_iterator begin() const { return items_.begin(); }
  [[nodiscard]] const_iterator end() const { return items_.end(); }

  // The entry recorded for exactly this path, or null.
  [[nodiscard]] const FileCacheEntry* find(std::string_view path) const;
  // Records `entry` for `path`: a new path goes last, a known one keeps its place and takes the new
  // entry. True when the path was new.
  bool insert_or_assign(std::string path, FileCacheEntry entry);
  // Room for `count` entries without growing.
  void reserve(std::size_t count);

  // True while these are exactly the entries of a cache text in the written form, in its order,
  // without a path given twice, and nothing has changed since: written out they give that text
  // again byte for byte. Any insert that changes an entry or adds one ends it.
  [[nodiscard]] bool same_as_read() const { return same_as_read_; }
  void mark_same_as_read() { same_as_read_ = true; }

  // Equal when both hold the same paths with equal entries, whatever their order.
  friend bool operator==(const FileCacheEntries& a, const FileCacheEntries& b);

 private:
  // The slot that holds `path`, or the empty slot where it would go.
  [[nodiscard]] std::size_t slot_of(std::string_view path, std::uint64_t hash) const;
  void rebuild_index(std::size_t slot_count);

  std::vector<value_type> items_;
  // A power of two of slots, at most half of them taken: 0 for an empty slot, otherwise the high
  // half of the path's hash above the position in `items_` plus one.
  std::vector<std::uint64_t> index_;
  bool same_as_read_ = false;
};

struct FileCacheStore {
  // Keyed by the manifest path exactly as the manifest writes it.
  FileCacheEntries entries;

  // The entry recorded for exactly this path, or null.
  const FileCacheEntry* lookup(std::string_view path) const { return entries.find(path); }
  // Records `entry` for `path`, replacing an earlier one.
  void insert(std::string path, FileCacheEntry entry) {
    entries.insert_or_assign(std::move(path), std::move(entry));
  }
};

// The cache file's text form: {"entries":{"path":{"size":..,"mtime":..,"sha256":".."},..}}.
// `expected_entries` sizes the map before reading (the manifest's file count, say).
Result<FileCacheStore> parse_file_cache(std::string_view text, std::size_t expected_entries = 0);
std::string serialize_file_cache(const FileCacheStore& store);

// Reads ".velmora_cache.json" of the game folder; any failure gives an empty store.
FileCacheStore load_file_cache(std::string_view game_folder, std::size_t expected_entries = 0);
// Rewrites ".velmora_cache.json" of the game folder whole; a failure is dropped.
void save_file_cache(std::string_view game_folder, const FileCacheStore& store);

// ---- delta check ---------------------------------------------------------------------------

// Player-owned places that an update never deletes (lowercase, "/" separated, byte prefixes).
inline constexpr std::array<std::string_view, 6> BUILTIN_PROTECTED_PREFIXES = {
    "screenshots", "modloader/user-mods", "cleo", "cef/cache", "sa-mp.cfg", "gta_sa.set"};

// True when deleting `path` must be refused: after "\" -> "/" and Unicode lower-casing it begins
// with a built-in prefix or with one of `protected_prefixes` (themselves trimmed of "/" at both
// ends and lower-cased; empty ones are skipped).
bool is_protected_path(std::string_view path, std::span<const std::string> protected_prefixes);

// Unicode default lower-case mapping of UTF-8 text (bytes that are not UTF-8 stay as they are).
std::string unicode_to_lower(std::string_view text);

struct DeltaCheckResult {
  bool needs_update = false;
  std::uint64_t total_files = 0;
  std::uint64_t up_to_date_files = 0;
  std::vector<std::string> missing_files;
  std::vector<std::string> outdated_files;
  std::vector<std::string> delete_files;
  std::uint64_t total_download_bytes = 0;
  std::string manifest_version;

  friend bool operator==(const DeltaCheckResult&, const DeltaCheckResult&) = default;
};

void write_json(json::Writer& writer, const DeltaCheckResult& result);

// Compares the game folder with the manifest through the local file cache, which it rewrites.
// Never fails: every problem becomes a classification.
DeltaCheckResult compute_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest);

// The same comparison, also naming the manifest entry (index into `files`) behind each path of
// `missing_files` and `outdated_files`, in the same order.
struct DeltaPlan {
  DeltaCheckResult result;
  std::vector<std::size_t> missing_entries;
  std::vector<std::size_t> outdated_entries;
};
DeltaPlan plan_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest);

}  // namespace velmora::content
