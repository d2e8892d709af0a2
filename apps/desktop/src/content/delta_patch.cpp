/*
 * Compares the game folder with a manifest and keeps the local file cache that lets repeated
 * checks skip hashing. The cache is a JSON object whose "entries" map each manifest path to a
 * size, mtime and SHA-256; load_file_cache reads it through read_cache_store, and save_file_cache
 * writes it through serialize_file_cache. plan_delta walks the manifest in order and sorts each
 * safe entry into delete, missing, outdated or up to date, hashing files only when size and cache
 * leave the answer open. Every entry it hashes and finds current is recorded in the cache, which
 * is written back once after the walk. Delete entries are held back for protected paths, which are
 * compared after a Unicode lower-casing.
 */
#include "content/delta_patch.h"

#include <locale>
#include <memory>
#include <stdexcept>

#include "content/game_files.h"
#include "platform/files.h"
#include "velmora/digest.h"
#include "velmora/json/reader.h"
#include "velmora/json/record.h"
#include "velmora/utf8.h"

namespace velmora::content {

namespace {

// ---- cache file form ----

FileCacheEntry read_cache_entry(json::Reader& reader) {
  FileCacheEntry entry;
  // All three members are required for a cached entry to be read.
  json::read_record(
      reader, "FileCacheEntry",
      {
          {"size", json::Presence::Required, [&](json::Reader& r) { entry.size = r.read_u64(); }},
          {"mtime", json::Presence::Required, [&](json::Reader& r) { entry.mtime = r.read_u64(); }},
          {"sha256", json::Presence::Required, [&](json::Reader& r) { entry.sha256 = r.read_string(); }},
      });
  return entry;
}

FileCacheStore read_cache_store(json::Reader& reader) {
  FileCacheStore store;
  json::read_record(reader, "FileCacheStore",
                    {
                        {"entries", json::Presence::Required,
                         [&](json::Reader& r) {
                           // Each map key is the manifest path exactly as it was recorded, so a
                           // lookup has to use the same spelling.
                           r.read_map([&](json::Reader& value, std::string key) {
                             // A path given twice: the later one wins.
                             store.entries.insert_or_assign(std::move(key), read_cache_entry(value));
                           });
                         }},
                    });
  return store;
}

// ---- Unicode lower-casing ----


// Code points above this stand for single bytes that are not UTF-8; they are copied as they are.
constexpr char32_t kRawByteBase = 0x110000;

// A byte that starts no valid UTF-8 sequence becomes kRawByteBase plus its value, so
// append_code_point can write it back unchanged; byte 0xFF becomes 0x1100FF and is written out as
// 0xFF again. The output never holds more code points than the input has bytes, which is why the
// reserve is enough.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (const auto decoded = decode_utf8_at(text, pos)) {
      out.push_back(decoded->value);
      pos += decoded->length;
    } else {
      out.push_back(kRawByteBase + static_cast<unsigned char>(text[pos]));
      ++pos;
    }
  }
  return out;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp >= kRawByteBase) {
    out.push_back(static_cast<char>(cp - kRawByteBase));
  } else {
    append_utf8(out, cp);
  }
}

// ASCII is folded directly. Above U+FFFF with a 16-bit wchar_t the code point cannot pass through
// the facet without being cut, so it is left as it is.
char32_t simple_lower(char32_t cp) {
  if (cp >= kRawByteBase) return cp;
  if (cp < 0x80) return (cp >= U'A' && cp <= U'Z') ? cp + 32 : cp;
  if (sizeof(wchar_t) < 4 && cp > 0xFFFF) return cp;
  return static_cast<char32_t>(unicode_ctype().tolower(static_cast<wchar_t>(cp)));
}

// A character counts as cased when the facet calls it upper or lower case, or when it has a
// different lower or upper form.
bool is_cased(char32_t cp) {
  if (cp >= kRawByteBase) return false;
  if (cp < 0x80) return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z');
  if (sizeof(wchar_t) < 4 && cp > 0xFFFF) return false;
  const auto& ctype = unicode_ctype();
  const auto wide = static_cast<wchar_t>(cp);
  return ctype.is(std::ctype_base::upper | std::ctype_base::lower, wide) || ctype.tolower(wide) != wide ||
         ctype.toupper(wide) != wide;
}

// Characters that the final-sigma rule looks through: apostrophes, dots, colons, spacing accents,
// modifier letters and combining marks.
bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case U'\'':
    case U'.':
    case U':':
    case U'^':
    case U'`':
    case 0xA8:
    case 0xAD:
    case 0xAF:
    case 0xB4:
    case 0xB7:
    case 0xB8:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027: return true;
    default: break;
  }
  return (cp >= 0x02B0 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x0591 && cp <= 0x05BD) ||
         (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Capital sigma at the end of a word (a cased letter before it, none after it) becomes final sigma.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t index) {
  bool cased_before = false;
  // The loop walks back from index - 1 to 0 without wrapping. In "ΟΔΟΣ" the sigma has the cased
  // "Ο" before it and nothing after it, so it becomes the final sigma. A lone "Σ" has nothing
  // cased before it, so it stays an ordinary sigma.
  for (std::size_t i = index; i-- > 0;) {
    if (is_case_ignorable(text[i])) continue;
    cased_before = is_cased(text[i]);
    break;
  }
  if (!cased_before) return false;
  // Case-ignorable characters after the sigma are skipped, and the first other character decides.
  // Reaching the end of the text counts as the end of a word.
  for (std::size_t i = index + 1; i < text.size(); ++i) {
    if (is_case_ignorable(text[i])) continue;
    return !is_cased(text[i]);
  }
  return true;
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

Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path) {
  digest::Sha256 digest;
  // The file is read in HASH_READ_SIZE pieces through one buffer that is not zeroed first. A read
  // error is returned as its error code instead of a digest.
  auto buffer = std::make_unique_for_overwrite<char[]>(HASH_READ_SIZE);
  auto read = platform::read_file_pieces(path, std::span<char>(buffer.get(), HASH_READ_SIZE),
                                         [&](std::string_view piece) { digest.update(piece); });
  if (!read) return make_error(read.error());
  return digest.finish_hex();
}

// Only ASCII letters are folded, so hex digests match in either case: "AB12" equals "ab12".
// Strings of different lengths never match.
bool digests_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::optional<std::string> matching_digest(const std::filesystem::path& path, std::string_view expected) {
  // A read error and a wrong digest both give no value. On a match the computed text is returned
  // so the caller can store it in the cache.
  auto digest = sha256_file(path);
  if (!digest || !digests_equal(*digest, expected)) return std::nullopt;
  return std::move(digest).value();
}

bool body_matches(const manifest::ManifestFile& file, std::string_view body) {
  // An entry without a digest accepts any body.
  return !file.sha256 || digests_equal(digest::sha256_hex(body), *file.sha256);
}

// ---- local file cache ----

const FileCacheEntry* FileCacheStore::lookup(std::string_view path) const {
  const auto found = entries.find(path);
  // The pointer is into the map and holds only until the store is next changed.
  return found == entries.end() ? nullptr : &found->second;
}

void FileCacheStore::insert(std::string path, FileCacheEntry entry) {
  // A later insert for the same path replaces the earlier entry.
  entries.insert_or_assign(std::move(path), std::move(entry));
}

Result<FileCacheStore> parse_file_cache(std::string_view text) {
  return json::parse(text, read_cache_store);
}

std::string serialize_file_cache(const FileCacheStore& store) {
  json::Writer writer;
  writer.begin_object().key("entries").begin_object();
  for (const auto& [path, entry] : store.entries) {
    writer.key(path).begin_object();
    writer.key("size").u64(entry.size);
    writer.key("mtime").u64(entry.mtime);
    writer.key("sha256").string(entry.sha256);
    writer.end_object();
  }
  writer.end_object().end_object();
  return writer.take();
}

FileCacheStore load_file_cache(std::string_view game_folder) {
  // A missing, unreadable or malformed cache file gives an empty store, so the check hashes again
  // instead of failing.
  auto text = platform::read_whole_file(join_game_path(game_folder, CACHE_FILE_NAME));
  if (!text) return {};
  auto store = parse_file_cache(*text);
  if (!store) return {};
  return std::move(store).value();
}

void save_file_cache(std::string_view game_folder, const FileCacheStore& store) {
  (void)platform::write_whole_file(join_game_path(game_folder, CACHE_FILE_NAME), serialize_file_cache(store));
}

// ---- delta check ----

std::string unicode_to_lower(std::string_view text) {
  bool ascii = true;
  // Text that is all ASCII takes the direct path and needs no decoding.
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  const auto code_points = decode_utf8(text);
  std::string out;
  // The output can be longer than the input: each "İ" (two bytes) becomes "i" plus U+0307 (three
  // bytes).
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    const char32_t cp = code_points[i];
    if (cp == 0x0130) {  // capital I with dot above: "i" followed by a combining dot above
      append_code_point(out, U'i');
      append_code_point(out, 0x0307);
    } else if (cp == 0x03A3) {  // capital sigma
      append_code_point(out, is_final_sigma(code_points, i) ? char32_t{0x03C2} : char32_t{0x03C3});
    } else {
      append_code_point(out, simple_lower(cp));
    }
  }
  return out;
}

bool is_protected_path(std::string_view path, std::span<const std::string> protected_prefixes) {
  // The path is compared with forward slashes and lower-cased. The built-in prefixes are matched
  // against it exactly as they are written.
  const std::string normalized = unicode_to_lower(with_forward_slashes(path));
  for (const std::string_view prefix : BUILTIN_PROTECTED_PREFIXES) {
    if (normalized.starts_with(prefix)) return true;
  }
  for (const std::string& entry : protected_prefixes) {
    // Manifest prefixes lose their leading and trailing slashes and are lower-cased the same way.
    // For example "\Cleo\" becomes "cleo" and matches "CLEO/x.cs" once that path is normalized. A
    // prefix that is empty after trimming is skipped, so "/" protects nothing.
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

DeltaPlan plan_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest) {
  using manifest::ManifestFileKind;
  FileCacheStore cache = load_file_cache(game_folder);
  DeltaPlan plan;
  DeltaCheckResult& result = plan.result;

  for (std::size_t index = 0; index < manifest.files.size(); ++index) {
    const manifest::ManifestFile& file = manifest.files[index];
    const auto outdated = [&] {
      result.outdated_files.push_back(file.path);
      plan.outdated_entries.push_back(index);
      result.total_download_bytes += file.size.value_or(0);
    };
    // An unsafe path is counted in total_files but placed in no list, and it is never touched.
    if (!manifest::is_safe_manifest_path(file.path)) continue;
    const std::filesystem::path target = join_game_path(game_folder, file.path);
    // Metadata is taken once here and is used for the missing test, the size test, the cache test
    // and the cache record.
    const std::optional<platform::FileMetadata> metadata = platform::query_metadata(target);

    // A delete entry is listed only when the file exists and no protected prefix covers it. It
    // never counts as up to date.
    if (file.kind == ManifestFileKind::Delete) {
      if (metadata && !is_protected_path(file.path, manifest.protected_prefixes)) {
        result.delete_files.push_back(file.path);
      }
      continue;
    }
    if (!metadata) {
      result.missing_files.push_back(file.path);
      plan.missing_entries.push_back(index);
      // An entry without a size adds 0 to the download estimate.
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
      const FileCacheEntry* cached = cache.lookup(file.path);
      // The cache settles an entry only when the recorded size and mtime both match the file. If
      // the manifest gives a digest, the recorded digest must match it too.
      if (cached != nullptr && cached->size == metadata->size && cached->mtime == metadata->mtime &&
          (!file.sha256 || digests_equal(cached->sha256, *file.sha256))) {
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
    // Only a matching file yields a digest here. A read error and a mismatch are both treated as
    // outdated.
    auto digest = matching_digest(target, *file.sha256);
    if (!digest) {
      outdated();
      continue;
    }
    ++result.up_to_date_files;
    // A "res" entry is recorded with the metadata taken before hashing, a "check" entry with the
    // metadata queried once more after it.
    const auto recorded = file.kind == ManifestFileKind::Res ? metadata : platform::query_metadata(target);
    if (recorded)
      cache.insert(file.path, FileCacheEntry{recorded->size, recorded->mtime, std::move(*digest)});
  }

  // The cache is written once, after the walk, and holds every entry recorded during this check.
  save_file_cache(game_folder, cache);
  result.needs_update =
      !result.missing_files.empty() || !result.outdated_files.empty() || !result.delete_files.empty();
  // total_files counts every entry, including delete entries and skipped unsafe ones.
  result.total_files = manifest.files.size();
  result.manifest_version = manifest.version;
  return plan;
}

DeltaCheckResult compute_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest) {
  // Only the classification is kept; the entry indexes of the plan are dropped.
  return plan_delta(game_folder, manifest).result;
}

}  // namespace velmora::content
