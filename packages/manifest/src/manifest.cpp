#include "velmora/manifest/manifest.h"

#include <algorithm>
#include <array>

#include "velmora/json/record.h"
#include "velmora/json/writer.h"

namespace velmora::manifest {

namespace {

constexpr std::array<std::string_view, 3> KIND_NAMES = {"check", "res", "delete"};

ManifestFileKind read_kind(json::Reader& reader) {
  return static_cast<ManifestFileKind>(json::read_unit_variant(reader, KIND_NAMES));
}

std::optional<std::string> read_optional_string(json::Reader& reader) {
  return reader.read_optional([](json::Reader& r) { return r.read_string(); });
}

std::optional<std::uint64_t> read_optional_u64(json::Reader& reader) {
  return reader.read_optional([](json::Reader& r) { return r.read_u64(); });
}

// The member names are this file's own constants, none of which needs an escape.
void append_member_name(std::string& out, std::string_view key) {
  out.push_back('"');
  out.append(key);
  out.append("\":", 2);
}

void append_string_member(std::string& out, std::string_view key, std::string_view value) {
  append_member_name(out, key);
  json::append_escaped(out, value);
}

}  // namespace

std::string_view kind_name(ManifestFileKind kind) {
  return KIND_NAMES[static_cast<std::size_t>(kind)];
}

std::string default_vehicle_type() {
  return "car";
}

namespace {

// The fields of each record, reading into `file` or `v`. A list builds its table once and reads
// every element into the same record.
std::array<json::Field, 4> manifest_file_fields(ManifestFile& file) {
  return {{
      {"path", json::Presence::Required, [&](json::Reader& r) { file.path = r.read_string(); }},
      {"size", json::Presence::Optional, [&](json::Reader& r) { file.size = read_optional_u64(r); }},
      {"sha256", json::Presence::Optional, [&](json::Reader& r) { file.sha256 = read_optional_string(r); }},
      {"kind", json::Presence::Required, [&](json::Reader& r) { file.kind = read_kind(r); }},
  }};
}

std::array<json::Field, 11> vehicle_definition_fields(VehicleDefinition& v) {
  const auto text = [](std::string& target) {
    return [&target](json::Reader& r) { target = r.read_string(); };
  };
  return {{
      {"id", json::Presence::Required, [&](json::Reader& r) { v.id = r.read_u32(); }},
      {"model", json::Presence::Required, text(v.model)},
      {"txd", json::Presence::Required, text(v.txd)},
      {"type", json::Presence::Defaulted, text(v.type), [&] { v.type = default_vehicle_type(); }},
      {"handling_id", json::Presence::Required, text(v.handling_id)},
      {"dff_path", json::Presence::Required, text(v.dff_path)},
      {"dff_sha256", json::Presence::Required, text(v.dff_sha256)},
      {"txd_path", json::Presence::Required, text(v.txd_path)},
      {"txd_sha256", json::Presence::Required, text(v.txd_sha256)},
      {"handling_line", json::Presence::Required, text(v.handling_line)},
      {"ide_line", json::Presence::Required, text(v.ide_line)},
  }};
}

constexpr std::string_view MANIFEST_FILE_NAME = "ManifestFile";
constexpr std::string_view VEHICLE_DEFINITION_NAME = "VehicleDefinition";

template <class T, std::size_t N>
T read_one(json::Reader& reader, std::string_view name, std::array<json::Field, N> (*fields_of)(T&)) {
  T record;
  const auto fields = fields_of(record);
  json::read_record(reader, name, fields);
  return record;
}

// After the first element the list makes room for as many as the rest of the text would hold if
// they were all as long as it, so that a long list is not moved as it grows. The room made is never
// more bytes than the rest of the text, whatever a short first element suggests.
template <class T, std::size_t N>
std::vector<T> read_many(json::Reader& reader, std::string_view name,
                         std::array<json::Field, N> (*fields_of)(T&)) {
  std::vector<T> out;
  T record;
  const auto fields = fields_of(record);
  reader.read_sequence([&](json::Reader& r) {
    const std::size_t before = r.remaining();
    record = T{};
    json::read_record(r, name, fields);
    if (out.empty()) {
      const std::size_t first_length = std::max<std::size_t>(before - r.remaining(), sizeof(T));
      out.reserve(1 + r.remaining() / first_length);
    }
    out.push_back(std::move(record));
  });
  return out;
}

}  // namespace

ManifestFile read_manifest_file(json::Reader& reader) {
  return read_one(reader, MANIFEST_FILE_NAME, manifest_file_fields);
}

VehicleDefinition read_vehicle_definition(json::Reader& reader) {
  return read_one(reader, VEHICLE_DEFINITION_NAME, vehicle_definition_fields);
}

namespace {

LauncherManifest read_launcher_manifest_with(json::Reader& reader, ReadFiles* read) {
  LauncherManifest m;
  const auto text = [](std::string& target) {
    return [&target](json::Reader& r) { target = r.read_string(); };
  };
  json::read_record(reader, "LauncherManifest",
                    {
                        {"game", json::Presence::Required, text(m.game)},
                        {"version", json::Presence::Required, text(m.version)},
                        {"min_launcher_version", json::Presence::Required, text(m.min_launcher_version)},
                        {"bundle_url", json::Presence::Optional,
                         [&](json::Reader& r) { m.bundle_url = read_optional_string(r); }},
                        {"bundle_size", json::Presence::Optional,
                         [&](json::Reader& r) { m.bundle_size = read_optional_u64(r); }},
                        {"bundle_sha256", json::Presence::Optional,
                         [&](json::Reader& r) { m.bundle_sha256 = read_optional_string(r); }},
                        {"files", json::Presence::Required,
                         [&](json::Reader& r) {
                           if (read != nullptr && r.next_value_offset() == read->begin) {
                             r.skip_value_read_before(read->end);
                             m.files = std::move(read->files);
                             read = nullptr;  // a second "files" is read, and refused as a duplicate
                             return;
                           }
                           m.files = read_many(r, MANIFEST_FILE_NAME, manifest_file_fields);
                         }},
                        {"vehicles", json::Presence::Defaulted,
                         [&](json::Reader& r) {
                           m.vehicles = read_many(r, VEHICLE_DEFINITION_NAME, vehicle_definition_fields);
                         },
                         [&] { m.vehicles.clear(); }},
                        {"protected", json::Presence::Defaulted,
                         [&](json::Reader& r) {
                           m.protected_prefixes =
                               r.read_list<std::string>([](json::Reader& e) { return e.read_string(); });
                         },
                         [&] { m.protected_prefixes.clear(); }},
                        {"signature", json::Presence::Optional,
                         [&](json::Reader& r) { m.signature = read_optional_string(r); }},
                    });
  return m;
}

}  // namespace

LauncherManifest read_launcher_manifest(json::Reader& reader) {
  return read_launcher_manifest_with(reader, nullptr);
}

Result<LauncherManifest> parse_manifest_json(std::string_view text) {
  return json::parse(text, read_launcher_manifest);
}

Result<LauncherManifest> parse_manifest_json(std::string_view text, ReadFiles read) {
  return json::parse(text,
                     [&read](json::Reader& reader) { return read_launcher_manifest_with(reader, &read); });
}

void serialize_manifest_file(const ManifestFile& file, std::string& out) {
  out.push_back('{');
  append_string_member(out, "path", file.path);
  if (file.size) {
    out.push_back(',');
    append_member_name(out, "size");
    json::append_u64(out, *file.size);
  }
  if (file.sha256) {
    out.push_back(',');
    append_string_member(out, "sha256", *file.sha256);
  }
  out.push_back(',');
  append_string_member(out, "kind", kind_name(file.kind));
  out.push_back('}');
}

namespace {

// A vehicle's text members after "id", in the order they are written.
std::array<std::pair<std::string_view, const std::string*>, 10> vehicle_text_members(
    const VehicleDefinition& v) {
  return {{
      {"model", &v.model},
      {"txd", &v.txd},
      {"type", &v.type},
      {"handling_id", &v.handling_id},
      {"dff_path", &v.dff_path},
      {"dff_sha256", &v.dff_sha256},
      {"txd_path", &v.txd_path},
      {"txd_sha256", &v.txd_sha256},
      {"handling_line", &v.handling_line},
      {"ide_line", &v.ide_line},
  }};
}

}  // namespace

void serialize_vehicle_definition(const VehicleDefinition& v, std::string& out) {
  out.push_back('{');
  append_member_name(out, "id");
  json::append_u64(out, v.id);
  for (const auto& [key, value] : vehicle_text_members(v)) {
    out.push_back(',');
    append_string_member(out, key, *value);
  }
  out.push_back('}');
}

namespace {

// The length of the compact form when no string needs an escape (escapes only make it longer):
// the buffer is made this large once.
std::size_t plain_compact_size(const LauncherManifest& m) {
  constexpr std::size_t RECORD_FRAME = 192;   // member names, quotes and separators of the manifest
  constexpr std::size_t FILE_FRAME = 70;      // of one file, with a 20-digit size
  constexpr std::size_t VEHICLE_FRAME = 200;  // of one vehicle, with a 10-digit id
  const auto length = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
  std::size_t size = RECORD_FRAME + m.game.size() + m.version.size() + m.min_launcher_version.size() +
                     length(m.bundle_url) + length(m.bundle_sha256);
  for (const auto& file : m.files) size += FILE_FRAME + file.path.size() + length(file.sha256);
  for (const auto& v : m.vehicles) {
    size += VEHICLE_FRAME;
    for (const auto& member : vehicle_text_members(v)) size += member.second->size();
  }
  for (const auto& prefix : m.protected_prefixes) size += 3 + prefix.size();
  return size;
}

// ',"name":[' then each item as `write` writes it, separated by commas, then ']'.
template <class Item, class Write>
void append_array_member(std::string& out, std::string_view name, const std::vector<Item>& items,
                         const Write& write) {
  out.push_back(',');
  append_member_name(out, name);
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    write(items[i]);
  }
  out.push_back(']');
}

}  // namespace

namespace {

// The compact form up to the first entry of "files": '{', the scalars, ',"files":['.
void append_head(std::string& out, const LauncherManifest& m) {
  out.push_back('{');
  append_string_member(out, "game", m.game);
  out.push_back(',');
  append_string_member(out, "version", m.version);
  out.push_back(',');
  append_string_member(out, "min_launcher_version", m.min_launcher_version);
  if (m.bundle_url) {
    out.push_back(',');
    append_string_member(out, "bundle_url", *m.bundle_url);
  }
  if (m.bundle_size) {
    out.push_back(',');
    append_member_name(out, "bundle_size");
    json::append_u64(out, *m.bundle_size);
  }
  if (m.bundle_sha256) {
    out.push_back(',');
    append_string_member(out, "bundle_sha256", *m.bundle_sha256);
  }
  out.push_back(',');
  append_member_name(out, "files");
  out.push_back('[');
}

// The compact form after the last entry of "files": ']', the vehicles, the prefixes, '}'.
void append_tail(std::string& out, const LauncherManifest& m) {
  out.push_back(']');
  append_array_member(out, "vehicles", m.vehicles,
                      [&](const VehicleDefinition& v) { serialize_vehicle_definition(v, out); });
  append_array_member(out, "protected", m.protected_prefixes,
                      [&](const std::string& prefix) { json::append_escaped(out, prefix); });
  out.push_back('}');
}

}  // namespace

Result<std::string> serialize_launcher_manifest(const LauncherManifest& m) {
  std::string out;
  out.reserve(plain_compact_size(m));
  append_head(out, m);
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_manifest_file(m.files[i], out);
  }
  append_tail(out, m);
  return out;
}

bool is_compact_form(std::string_view text, const LauncherManifest& m) {
  // Written a piece at a time into one small buffer, each piece compared where it must stand.
  std::string piece;
  const auto next_is = [&text, &piece] {
    if (!text.starts_with(piece)) return false;
    text.remove_prefix(piece.size());
    piece.clear();
    return true;
  };
  append_head(piece, m);
  if (!next_is()) return false;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    if (i > 0) piece.push_back(',');
    serialize_manifest_file(m.files[i], piece);
    if (!next_is()) return false;
  }
  append_tail(piece, m);
  return next_is() && text.empty();
}

bool is_safe_manifest_path(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  if (path.find(':') != std::string_view::npos) return false;
  // A path made only of "." and empty components ("." or "./") names the game folder itself.
  bool names_an_entry = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return false;
    if (!component.empty() && component != ".") names_an_entry = true;
    start = end + 1;
  }
  return names_an_entry;
}

}  // namespace velmora::manifest
