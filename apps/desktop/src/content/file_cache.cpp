/*
 * Reads and writes the game folder's file cache text. Parsing first tries a strict reader for the
 * exact compact form `serialize_file_cache` produces. It falls back to the general JSON reader for
 * any other text. Entries live in insertion order in a vector, indexed by an open-addressing table
 * whose slots pack a hash tag with a position. Only the strict reader, when it sees no repeated
 * path, marks the entries as identical to the text they came from; any change to an entry clears
 * that mark. Loading and saving swallow every failure.
 */
#include "content/file_cache.h"

#include <charconv>
#include <functional>
#include <stdexcept>

#include "content/game_paths.h"
#include "platform/files.h"
#include "velmora/json/reader.h"
#include "velmora/json/record.h"
#include "velmora/json/writer.h"
#include "velmora/utf8.h"

namespace velmora::content {

namespace {

FileCacheEntry read_cache_entry(json::Reader& reader) {
  FileCacheEntry entry;
  json::read_record(
      reader, "FileCacheEntry",
      {
          {"size", json::Presence::Required, [&](json::Reader& r) { entry.size = r.read_u64(); }},
          {"mtime", json::Presence::Required, [&](json::Reader& r) { entry.mtime = r.read_u64(); }},
          {"sha256", json::Presence::Required, [&](json::Reader& r) { entry.sha256 = r.read_string(); }},
      });
  return entry;
}

// The general reader never marks the store as same-as-read, even when the text had no duplicates.
FileCacheStore read_cache_store(json::Reader& reader, std::size_t expected_entries) {
  FileCacheStore store;
  store.entries.reserve(expected_entries);
  json::read_record(reader, "FileCacheStore",
                    {
                        {"entries", json::Presence::Required,
                         [&](json::Reader& r) {
                           r.read_map([&](json::Reader& value, std::string key) {
                             // A path given twice: the later one wins.
                             store.entries.insert_or_assign(std::move(key), read_cache_entry(value));
                           });
                         }},
                    });
  return store;
}

// The cache file as serialize_file_cache writes it, read without the general reader: the exact
// compact form {"entries":{"<path>":{"size":<n>,"mtime":<n>,"sha256":"<text>"},...}} with strings
// free of escapes and control characters, numbers without leading zeros. Anything else (white
// space, escapes, other member orders, a malformed text) gives none, and the general reader
// decides, so the answer is always the one the general reader would give.
class WrittenFormReader {
 public:
  explicit WrittenFormReader(std::string_view text) : text_(text) {}

  // Positions are consumed left to right in `position_`. Any mismatch returns none, leaving the
  // general reader to decide.
  std::optional<FileCacheStore> read(std::size_t expected_entries) {
    FileCacheStore store;
    store.entries.reserve(expected_entries);
    bool unique = true;
    if (!literal(R"({"entries":{)")) return std::nullopt;
    // Handles an empty entries object, `{"entries":{}}`, without entering the loop.
    if (!literal("}")) {
      do {
        std::string_view path;
        FileCacheEntry entry;
        std::string_view sha256;
        if (!string(path) || !literal(R"(:{"size":)") || !number(entry.size) || !literal(R"(,"mtime":)") ||
            !number(entry.mtime) || !literal(R"(,"sha256":)") || !string(sha256) || !literal("}")) {
          return std::nullopt;
        }
        entry.sha256.assign(sha256);
        // A path given twice: the later one wins, and the text is not the one the store writes.
        unique = store.entries.insert_or_assign(std::string(path), std::move(entry)) && unique;
      } while (literal(","));
      if (!literal("}")) return std::nullopt;
    }
    // The final brace closes the outer object. Any trailing byte, even a newline, rejects the
    // text.
    if (!literal("}") || position_ != text_.size()) return std::nullopt;
    // Strings free of escapes and numbers without leading zeros are written back as they stand.
    if (unique) store.entries.mark_same_as_read();
    return store;
  }

 private:
  // `substr` clamps at the end, so a text shorter than `expected` simply fails to match.
  bool literal(std::string_view expected) {
    if (text_.substr(position_, expected.size()) != expected) return false;
    position_ += expected.size();
    return true;
  }

  // `out` views the text itself. Backslashes and control characters reject the string. UTF-8 is
  // only checked when some byte is 0x80 or above, and an unterminated string fails.
  bool string(std::string_view& out) {
    if (!literal("\"")) return false;
    const std::size_t start = position_;
    bool ascii = true;
    for (; position_ < text_.size(); ++position_) {
      const auto c = static_cast<unsigned char>(text_[position_]);
      if (c == '"') break;
      if (c == '\\' || c < 0x20) return false;
      ascii = ascii && c < 0x80;
    }
    if (position_ == text_.size()) return false;
    out = text_.substr(start, position_ - start);
    ++position_;
    return ascii || is_valid_utf8(out);
  }

  // Rejects a sign, an empty number and leading zeros such as "01" while accepting "0".
  // `from_chars` also rejects values above the u64 range.
  bool number(std::uint64_t& out) {
    const char* first = text_.data() + position_;
    const char* last = text_.data() + text_.size();
    if (first == last || *first < '0' || *first > '9' ||
        (*first == '0' && last - first > 1 && first[1] >= '0' && first[1] <= '9')) {
      return false;
    }
    const auto [end, error] = std::from_chars(first, last, out);
    if (error != std::errc()) return false;
    position_ += static_cast<std::size_t>(end - first);
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

// About how many bytes one entry takes in the written form, for sizing the map before reading.
constexpr std::size_t WRITTEN_ENTRY_BYTES = 110;

// Used only for the in-memory index, never stored in the cache text.
std::uint64_t path_hash(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

// The low 32 bits hold the position plus one; the high 32 bits hold a tag taken from the hash.
constexpr std::uint64_t POSITION_MASK = 0xFFFF'FFFF;

}  // namespace

// Linear probing from `hash & mask`, comparing paths only when the tags match. Since at most half
// the slots are taken, an empty slot always ends the loop. With 16 slots and a hash ending in
// 0x25, probing starts at slot 5.
std::size_t FileCacheEntries::slot_of(std::string_view path, std::uint64_t hash) const {
  const std::size_t mask = index_.size() - 1;
  const std::uint64_t tag = hash & ~POSITION_MASK;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = index_[slot];
    if (held == 0) return slot;
    if ((held & ~POSITION_MASK) == tag && items_[(held & POSITION_MASK) - 1].first == path) return slot;
  }
}

const FileCacheEntry* FileCacheEntries::find(std::string_view path) const {
  // When there are no items, `index_` may be empty, and `size() - 1` would wrap.
  if (items_.empty()) return nullptr;
  const std::uint64_t held = index_[slot_of(path, path_hash(path))];
  return held == 0 ? nullptr : &items_[(held & POSITION_MASK) - 1].second;
}

bool FileCacheEntries::insert_or_assign(std::string path, FileCacheEntry entry) {
  // Keeps the table at most half full. With 16 slots the 8th item fits, since 8*2 = 16; the 9th
  // grows it to 32. An empty index grows to 16.
  if (index_.empty() || (items_.size() + 1) * 2 > index_.size()) rebuild_index(index_.size() * 2);
  const std::uint64_t hash = path_hash(path);
  const std::size_t slot = slot_of(path, hash);
  // A known path keeps its position. The mark survives only when the new entry equals the recorded
  // one.
  if (const std::uint64_t held = index_[slot]; held != 0) {
    FileCacheEntry& recorded = items_[(held & POSITION_MASK) - 1].second;
    if (!(recorded == entry)) {
      recorded = std::move(entry);
      same_as_read_ = false;
    }
    return false;
  }
  // The position plus one must fit the low 32 bits without taking a value that could be read as
  // empty.
  if (items_.size() >= POSITION_MASK - 1) throw std::length_error("too many file cache entries");
  items_.emplace_back(std::move(path), std::move(entry));
  // After the push, `size()` is the new position plus one.
  index_[slot] = (hash & ~POSITION_MASK) | items_.size();
  same_as_read_ = false;
  return true;
}

void FileCacheEntries::reserve(std::size_t count) {
  items_.reserve(count);
  if (count * 2 > index_.size()) rebuild_index(count * 2);
}

void FileCacheEntries::rebuild_index(std::size_t slot_count) {
  // Rounded up to a power of two, with at least 16 slots, so `mask` works. Paths are unique, so
  // each reinsert lands on an empty slot.
  std::size_t slots = 16;
  while (slots < slot_count) slots *= 2;
  index_.assign(slots, 0);
  for (std::size_t position = 0; position < items_.size(); ++position) {
    const std::uint64_t hash = path_hash(items_[position].first);
    index_[slot_of(items_[position].first, hash)] = (hash & ~POSITION_MASK) | (position + 1);
  }
}

// Paths are unique within each side, so equal sizes plus every path of `a` found equal in `b`
// means the same sets.
bool operator==(const FileCacheEntries& a, const FileCacheEntries& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const FileCacheEntries::value_type& item) {
    const FileCacheEntry* other = b.find(item.first);
    return other != nullptr && *other == item.second;
  });
}

Result<FileCacheStore> parse_file_cache(std::string_view text, std::size_t expected_entries) {
  // Sizes from the text as well: a text of 1,100,000 bytes reserves at least 10,000 entries.
  expected_entries = std::max(expected_entries, text.size() / WRITTEN_ENTRY_BYTES);
  if (auto store = WrittenFormReader(text).read(expected_entries)) return std::move(*store);
  return json::parse(text, [&](json::Reader& reader) { return read_cache_store(reader, expected_entries); });
}

std::string serialize_file_cache(const FileCacheStore& store) {
  // The compact form the JSON writer would give, written straight into one buffer sized up front.
  std::size_t bytes = 16;
  // 80 bytes per entry covers the fixed keys and two numbers. Escaping may exceed the estimate,
  // and the string then grows.
  for (const auto& [path, entry] : store.entries) bytes += path.size() + entry.sha256.size() + 80;
  std::string out;
  out.reserve(bytes);
  out += R"({"entries":{)";
  bool first = true;
  for (const auto& [path, entry] : store.entries) {
    if (!first) out += ',';
    first = false;
    json::append_escaped(out, path);
    out += R"(:{"size":)";
    json::append_u64(out, entry.size);
    out += R"(,"mtime":)";
    json::append_u64(out, entry.mtime);
    out += R"(,"sha256":)";
    json::append_escaped(out, entry.sha256);
    out += '}';
  }
  out += "}}";
  return out;
}

FileCacheStore load_file_cache(std::string_view game_folder, std::size_t expected_entries) {
  auto text = platform::read_whole_file(join_game_path(game_folder, CACHE_FILE_NAME));
  // A missing or unreadable file, or unparsable text, gives an empty store.
  if (!text) return {};
  auto store = parse_file_cache(*text, expected_entries);
  if (!store) return {};
  return std::move(store).value();
}

// The text is rewritten whole in entry order; a write failure is ignored.
void save_file_cache(std::string_view game_folder, const FileCacheStore& store) {
  (void)platform::write_whole_file(join_game_path(game_folder, CACHE_FILE_NAME), serialize_file_cache(store));
}

}  // namespace velmora::content
