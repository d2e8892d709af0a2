// The custom vehicles of the manifest brought into the game folder: the vehicle definition and
// handling files of the add-on pack, the vehicle archive listed in "gta.dat", and the limit
// adjuster's raised limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "velmora/json/writer.h"
#include "velmora/result.h"

namespace velmora::game {

struct VehicleCompileResult {
  std::uint64_t vehicles_count = 0;
  std::string ide_path;                // "vehicles.ide", as built from the game folder text
  std::string handling_path;           // "handling.cfg"
  std::string handling_hash;           // SHA-256 of the handling file's content, lowercase hex
  std::string img_container_path;      // "models\velmora_vehicles.img"
  bool img_container_mounted = false;  // "gta.dat" was written or could be read
  std::uint64_t loose_assets_purged = 0;
  bool fastman_configured = false;  // the limit adjuster's file was written
};

void write_json(json::Writer& writer, const VehicleCompileResult& result);

// Writes the vehicle files from the manifest text and brings the archive, "gta.dat" and the limit
// adjuster's file in line. Fails with the manifest reader's message, or with the system's text
// when a folder or one of the two vehicle files cannot be made.
Result<VehicleCompileResult> compile_vehicle_data(const std::string& game_folder,
                                                  const std::string& manifest_json);

// Removes the model (.dff) and texture (.txd) files anywhere under `folder`, except under folders
// named "data", and the subfolders left empty; adds the number of files removed to `removed`.
// Folder links below `folder` are never followed, and `folder` itself is only reached beneath the
// game folder; failures are passed over.
void purge_loose_vehicle_assets(const platform::ContainedPath& folder, std::uint64_t& removed);

}  // namespace velmora::game
