#include "game/vehicle_data.h"

#include <string_view>
#include <system_error>

#include "game/file_text.h"
#include "game/game_settings.h"
#include "platform/files.h"
#include "velmora/ascii.h"
#include "velmora/manifest/manifest.h"
#include "velmora/manifest/vehicle_text.h"

namespace velmora::game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ARCHIVE_NAME = "velmora_vehicles.img";
// An empty archive of the game's version-2 IMG format: the tag, then zero entries (32-bit LE).
constexpr std::string_view EMPTY_ARCHIVE{"VER2\0\0\0\0", 8};

constexpr std::string_view ARCHIVE_LINE = "CDIMAGE models\\velmora_vehicles.img\n";
constexpr std::string_view NEW_GTA_DAT =
    "# GTA: Velmora Data Configuration\n"
    "IMG MODELS\\GTA3.IMG\n"
    "CDIMAGE models\\velmora_vehicles.img\n";

// The page sees the paths as Windows writes them: the folder text as sent, then the names joined
// with "\" (no separator after an empty text or one that already ends with a separator).
std::string page_path(const std::string& game_folder, std::initializer_list<std::string_view> names) {
  std::string path = game_folder;
  for (const std::string_view name : names) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += name;
  }
  return path;
}

bool is_loose_asset(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = ascii_lower(std::string_view(name).substr(dot + 1));
  return extension == "dff" || extension == "txd";
}

// Makes sure "gta.dat" lists the vehicle archive; answers whether the file could be used.
bool mount_archive(const platform::ContainedPath& gta_dat) {
  if (!platform::is_present(gta_dat)) {
    (void)platform::write_whole_file(gta_dat, NEW_GTA_DAT);
    return true;
  }
  auto text = read_text_file(gta_dat);
  if (!text) return false;
  if (ascii_lower(*text).find(ARCHIVE_NAME) != std::string::npos) return true;
  if (text->empty() || text->back() != '\n') *text += '\n';
  *text += ARCHIVE_LINE;
  (void)platform::write_whole_file(gta_dat, *text);
  return true;
}

// Adds the limit sections the file lacks; a file that cannot be read as text starts over from the
// default head. Answers whether the file was written.
bool configure_limit_adjuster(const platform::ContainedPath& file) {
  // The head that apply_game_settings writes, with the default streaming memory.
  const std::string DEFAULT_LIMIT_ADJUSTER_INI = limit_adjuster_head(1024);
  std::string text = read_text_file(file).value_or(DEFAULT_LIMIT_ADJUSTER_INI);
  for (const auto& section : LIMIT_ADJUSTER_SECTIONS) {
    if (text.find(section.header) == std::string::npos) text += section.block;
  }
  return platform::write_whole_file(file, text).ok();
}

}  // namespace

void write_json(json::Writer& writer, const VehicleCompileResult& result) {
  writer.begin_object();
  writer.key("vehicles_count").u64(result.vehicles_count);
  writer.key("ide_path").string(result.ide_path);
  writer.key("handling_path").string(result.handling_path);
  writer.key("handling_hash").string(result.handling_hash);
  writer.key("img_container_path").string(result.img_container_path);
  writer.key("img_container_mounted").boolean(result.img_container_mounted);
  writer.key("loose_assets_purged").u64(result.loose_assets_purged);
  writer.key("fastman_configured").boolean(result.fastman_configured);
  writer.end_object();
}

Result<VehicleCompileResult> compile_vehicle_data(const std::string& game_folder,
                                                  const std::string& manifest_json) {
  auto parsed = manifest::parse_manifest_json(manifest_json);
  if (!parsed) return make_error(std::move(parsed.error()));
  const manifest::LauncherManifest& manifest = *parsed;

  // Every path is taken beneath the game folder: no link leads a write or a removal out of it.
  const platform::ContainedPath game{fs::path(game_folder), ""};
  const platform::ContainedPath pack = game.child(PACK_FOLDER);
  const platform::ContainedPath vehicles = pack.child("vehicles");
  const platform::ContainedPath vehicle_data = vehicles.child("data");
  if (auto made = platform::create_folders(vehicle_data); !made) return make_error(std::move(made.error()));
  if (auto written = platform::write_whole_file(vehicle_data.child("vehicles.ide"),
                                                manifest::build_vehicles_ide(manifest, ""));
      !written) {
    return make_error(std::move(written.error()));
  }
  if (auto written = platform::write_whole_file(vehicle_data.child("handling.cfg"),
                                                manifest::build_handling_cfg(manifest, ""));
      !written) {
    return make_error(std::move(written.error()));
  }

  VehicleCompileResult result;
  result.vehicles_count = manifest.vehicles.size();
  result.handling_hash = manifest::handling_cfg_sha256(manifest, "");
  if (platform::is_present(vehicles)) purge_loose_vehicle_assets(vehicles, result.loose_assets_purged);

  const platform::ContainedPath models = game.child("models");
  if (auto made = platform::create_folders(models); !made) return make_error(std::move(made.error()));
  const platform::ContainedPath archive = models.child(ARCHIVE_NAME);
  if (!platform::is_present(archive)) (void)platform::write_whole_file(archive, EMPTY_ARCHIVE);

  const platform::ContainedPath data = game.child("data");
  if (auto made = platform::create_folders(data); !made) return make_error(std::move(made.error()));
  result.img_container_mounted = mount_archive(data.child("gta.dat"));

  if (auto made = platform::create_folders(pack); !made) return make_error(std::move(made.error()));
  result.fastman_configured = configure_limit_adjuster(pack.child(LIMIT_ADJUSTER_FILE));

  const std::string pack_text = page_path(game_folder, {"modloader", "velmora-pack", "vehicles", "data"});
  result.ide_path = page_path(pack_text, {"vehicles.ide"});
  result.handling_path = page_path(pack_text, {"handling.cfg"});
  result.img_container_path = page_path(game_folder, {"models", ARCHIVE_NAME});
  return result;
}

void purge_loose_vehicle_assets(const platform::ContainedPath& folder, std::uint64_t& removed) {
  using Kind = platform::FolderEntry::Kind;
  auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const platform::FolderEntry& entry : *entries) {
    const platform::ContainedPath path = folder.child(entry.name);
    if (entry.kind == Kind::Folder) {
      if (entry.name == "data") continue;
      purge_loose_vehicle_assets(path, removed);
      (void)platform::remove_entry(path);  // succeeds only when the folder is empty now
      continue;
    }
    // A link to a folder is left alone; links to files count as files (the link goes).
    if (entry.kind == Kind::Link && entry.link_to_folder) continue;
    if (is_loose_asset(entry.name) && platform::remove_entry(path).ok()) ++removed;
  }
}

}  // namespace velmora::game
