// The signed description of one game release, its JSON reading and its compact (signed) form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/reader.h"
#include "velmora/result.h"

namespace velmora::manifest {

enum class ManifestFileKind { Check, Res, Delete };

std::string_view kind_name(ManifestFileKind kind);  // "check", "res", "delete"

struct ManifestFile {
  std::string path;
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;
  ManifestFileKind kind = ManifestFileKind::Check;
};

struct VehicleDefinition {
  std::uint32_t id = 0;
  std::string model;
  std::string txd;
  std::string type;
  std::string handling_id;
  std::string dff_path;
  std::string dff_sha256;
  std::string txd_path;
  std::string txd_sha256;
  std::string handling_line;
  std::string ide_line;
};

struct LauncherManifest {
  std::string game;
  std::string version;
  std::string min_launcher_version;
  std::optional<std::string> bundle_url;
  std::optional<std::uint64_t> bundle_size;
  std::optional<std::string> bundle_sha256;
  std::vector<ManifestFile> files;
  std::vector<VehicleDefinition> vehicles;
  std::vector<std::string> protected_prefixes;  // the JSON key "protected"
  std::optional<std::string> signature;
};

// Reads a manifest; the error is the reader's message with " at line L column C".
Result<LauncherManifest> parse_manifest_json(std::string_view text);

// The "files" list of a text, already read from that same text by the same reading (as
// ArrivingFiles reads it while the text arrives): its place, from its "[" to just after its "]",
// and its entries.
struct ReadFiles {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<ManifestFile> files;
};
// Reads a manifest as above, except that a "files" value starting at `read.begin` is not read
// again: the reading goes on at `read.end` with `read.files` as the manifest's entries. Anything
// else (a "files" elsewhere, or none) is read as above.
Result<LauncherManifest> parse_manifest_json(std::string_view text, ReadFiles read);

// Record readers, for documents that embed these records.
LauncherManifest read_launcher_manifest(json::Reader& reader);
ManifestFile read_manifest_file(json::Reader& reader);
VehicleDefinition read_vehicle_definition(json::Reader& reader);

// The compact form the signature covers: no whitespace, declaration order, absent optionals and
// `signature` left out, `vehicles` and `protected` always written.
Result<std::string> serialize_launcher_manifest(const LauncherManifest& manifest);
void serialize_manifest_file(const ManifestFile& file, std::string& out);
// Whether `text` is exactly the compact form of `manifest`, found without writing it whole.
bool is_compact_form(std::string_view text, const LauncherManifest& manifest);
void serialize_vehicle_definition(const VehicleDefinition& vehicle, std::string& out);

std::string default_vehicle_type();

// True when `path` may be joined to the game folder: not empty, no leading "/" or "\", no ":",
// no ".." component, and at least one component other than "." and empty ones, so that it never
// names the game folder itself ("/" and "\" both separate).
bool is_safe_manifest_path(std::string_view path);

}  // namespace velmora::manifest
