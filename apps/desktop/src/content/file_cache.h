// The local file cache of the game folder (".velmora_cache.json"): size, modification time and
// digest of each file the delta check hashed, so that an unchanged file is not hashed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/result.h"

namespace velmora::content {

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

}  // namespace velmora::content
