#include "content/delta_check.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "content/game_paths.h"
#include "core/task_runtime.h"
#include "platform/files.h"
#include "velmora/digest.h"
#include "velmora/json/reader.h"
#include "velmora/json/record.h"
#include "velmora/json/writer.h"
#include "velmora/utf8.h"

namespace velmora::content {

namespace {

// ---- cache file form ----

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

  std::optional<FileCacheStore> read(std::size_t expected_entries) {
    FileCacheStore store;
    store.entries.reserve(expected_entries);
    bool unique = true;
    if (!literal(R"({"entries":{)")) return std::nullopt;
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
    if (!literal("}") || position_ != text_.size()) return std::nullopt;
    // Strings free of escapes and numbers without leading zeros are written back as they stand.
    if (unique) store.entries.mark_same_as_read();
    return store;
  }

 private:
  bool literal(std::string_view expected) {
    if (text_.substr(position_, expected.size()) != expected) return false;
    position_ += expected.size();
    return true;
  }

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
constexpr std::size_t kWrittenEntryBytes = 110;

// ---- Unicode lower-casing ----

// Lower-cases one run of well-formed UTF-8 with ICU's full default mapping (the root locale, so the
// answer is the same on every machine whatever its locales): final sigma by its context, "İ" to
// "i" and a combining dot, and so on.
std::string icu_to_lower(std::string_view utf8) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

// ---- digests ----

namespace {

// `read_pieces(buffer, sink)` reads the file through the buffer, handing each piece to the sink.
template <class ReadPieces>
Result<std::string, std::error_code> sha256_of(const ReadPieces& read_pieces) {
  digest::Sha256 digest;
  auto buffer = std::make_unique_for_overwrite<char[]>(HASH_READ_SIZE);
  auto read = read_pieces(std::span<char>(buffer.get(), HASH_READ_SIZE),
                          [&](std::string_view piece) { digest.update(piece); });
  if (!read) return make_error(read.error());
  return digest.finish_hex();
}

}  // namespace

Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path) {
  return sha256_of([&](std::span<char> buffer, const auto& sink) {
    return platform::read_file_pieces(path, buffer, sink);
  });
}

Result<std::string, std::error_code> sha256_file(const platform::ContainedPath& path) {
  return sha256_of([&](std::span<char> buffer, const auto& sink) {
    return platform::read_file_pieces(path, buffer, sink);
  });
}

Result<std::string, std::error_code> sha256_file(platform::ContainedView& view, std::string_view inside) {
  return sha256_of(
      [&](std::span<char> buffer, const auto& sink) { return view.read_file_pieces(inside, buffer, sink); });
}

bool digests_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::optional<std::string> matching_digest(const platform::ContainedPath& path, std::string_view expected) {
  auto digest = sha256_file(path);
  if (!digest || !digests_equal(*digest, expected)) return std::nullopt;
  return std::move(digest).value();
}

bool body_matches(const manifest::ManifestFile& file, std::string_view body) {
  return !file.sha256 || digests_equal(digest::sha256_hex(body), *file.sha256);
}

// ---- local file cache ----

namespace {

std::uint64_t path_hash(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

constexpr std::uint64_t kPositionMask = 0xFFFF'FFFF;

}  // namespace

std::size_t FileCacheEntries::slot_of(std::string_view path, std::uint64_t hash) const {
  const std::size_t mask = index_.size() - 1;
  const std::uint64_t tag = hash & ~kPositionMask;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = index_[slot];
    if (held == 0) return slot;
    if ((held & ~kPositionMask) == tag && items_[(held & kPositionMask) - 1].first == path) return slot;
  }
}

const FileCacheEntry* FileCacheEntries::find(std::string_view path) const {
  if (items_.empty()) return nullptr;
  const std::uint64_t held = index_[slot_of(path, path_hash(path))];
  return held == 0 ? nullptr : &items_[(held & kPositionMask) - 1].second;
}

bool FileCacheEntries::insert_or_assign(std::string path, FileCacheEntry entry) {
  if (index_.empty() || (items_.size() + 1) * 2 > index_.size()) rebuild_index(index_.size() * 2);
  const std::uint64_t hash = path_hash(path);
  const std::size_t slot = slot_of(path, hash);
  if (const std::uint64_t held = index_[slot]; held != 0) {
    FileCacheEntry& recorded = items_[(held & kPositionMask) - 1].second;
    if (!(recorded == entry)) {
      recorded = std::move(entry);
      same_as_read_ = false;
    }
    return false;
  }
  if (items_.size() >= kPositionMask - 1) throw std::length_error("too many file cache entries");
  items_.emplace_back(std::move(path), std::move(entry));
  index_[slot] = (hash & ~kPositionMask) | items_.size();
  same_as_read_ = false;
  return true;
}

void FileCacheEntries::reserve(std::size_t count) {
  items_.reserve(count);
  if (count * 2 > index_.size()) rebuild_index(count * 2);
}

void FileCacheEntries::rebuild_index(std::size_t slot_count) {
  std::size_t slots = 16;
  while (slots < slot_count) slots *= 2;
  index_.assign(slots, 0);
  for (std::size_t position = 0; position < items_.size(); ++position) {
    const std::uint64_t hash = path_hash(items_[position].first);
    index_[slot_of(items_[position].first, hash)] = (hash & ~kPositionMask) | (position + 1);
  }
}

bool operator==(const FileCacheEntries& a, const FileCacheEntries& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const FileCacheEntries::value_type& item) {
    const FileCacheEntry* other = b.find(item.first);
    return other != nullptr && *other == item.second;
  });
}

Result<FileCacheStore> parse_file_cache(std::string_view text, std::size_t expected_entries) {
  expected_entries = std::max(expected_entries, text.size() / kWrittenEntryBytes);
  if (auto store = WrittenFormReader(text).read(expected_entries)) return std::move(*store);
  return json::parse(text, [&](json::Reader& reader) { return read_cache_store(reader, expected_entries); });
}

std::string serialize_file_cache(const FileCacheStore& store) {
  // The compact form the JSON writer would give, written straight into one buffer sized up front.
  std::size_t bytes = 16;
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
  if (!text) return {};
  auto store = parse_file_cache(*text, expected_entries);
  if (!store) return {};
  return std::move(store).value();
}

void save_file_cache(std::string_view game_folder, const FileCacheStore& store) {
  (void)platform::write_whole_file(join_game_path(game_folder, CACHE_FILE_NAME), serialize_file_cache(store));
}

// ---- delta check ----

std::string unicode_to_lower(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  // Runs of well-formed UTF-8 are lower-cased as wholes; a byte that is not UTF-8 is copied as it
  // is and, being neither cased nor case-ignorable, ends a word for the final-sigma rule, exactly
  // as the end of a run does.
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t run_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto decoded = decode_utf8_at(text, pos)) {
      pos += decoded->length;
      continue;
    }
    out += icu_to_lower(text.substr(run_start, pos - run_start));
    out.push_back(text[pos]);
    run_start = ++pos;
  }
  out += icu_to_lower(text.substr(run_start));
  return out;
}

bool is_protected_path(std::string_view path, std::span<const std::string> protected_prefixes) {
  const std::string normalized = unicode_to_lower(with_forward_slashes(path));
  for (const std::string_view prefix : BUILTIN_PROTECTED_PREFIXES) {
    if (normalized.starts_with(prefix)) return true;
  }
  for (const std::string& entry : protected_prefixes) {
    const std::string slashed = with_forward_slashes(entry);
    std::string_view trimmed = slashed;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (trimmed.empty()) continue;
    if (normalized.starts_with(unicode_to_lower(trimmed))) return true;
  }
  return false;
}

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
// `kEntriesPerMetadataHelper` entries (at least one), up to a few; more would only wait on each
// other in the system's path lookups.
constexpr std::size_t kParallelMetadataEntries = 4096;
constexpr std::size_t kEntriesPerMetadataHelper = 8192;
constexpr std::size_t kMaxMetadataHelpers = 3;
// Each thread takes runs of this many entries.
constexpr std::size_t kMetadataRun = 256;
// Below this many files to hash they are hashed on the calling thread alone.
constexpr std::size_t kParallelHashFiles = 32;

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
    for (std::size_t first = next_run++ * kMetadataRun; first < files.size();
         first = next_run++ * kMetadataRun) {
      for (std::size_t i = first; i < std::min(files.size(), first + kMetadataRun); ++i) {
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
      files.size() < kParallelMetadataEntries
          ? 0
          : std::min({worker_count() - 1, kMaxMetadataHelpers,
                      std::max<std::size_t>(1, files.size() / kEntriesPerMetadataHelper)});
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
  if (entries.size() < kParallelHashFiles) return digests;  // the walk hashes them itself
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
