/*
 * Builds each text by appending one line per manifest vehicle, after a header line, to a base
 * text; the handling digest hashes that same built text.
 */
#include "velmora/manifest/vehicle_text.h"

#include "velmora/digest.h"

namespace velmora::manifest {

namespace {

template <class LineOf>
std::string build_text(const LauncherManifest& manifest, std::string_view base, std::string_view header,
                       LineOf line_of) {
  std::string out(base);
  // Puts the header on its own line: an empty base, or one like "a" with no final newline, gets a
  // newline first.
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  out += header;
  out.push_back('\n');
  for (const auto& vehicle : manifest.vehicles) {
    // Lines are written in manifest order, each exactly as stored.
    out += line_of(vehicle);
    out.push_back('\n');
  }
  return out;
}

}  // namespace

std::string build_vehicles_ide(const LauncherManifest& manifest, std::string_view base) {
  return build_text(manifest, base, "# GTA: Velmora Custom Vehicles",
                    [](const VehicleDefinition& v) -> const std::string& { return v.ide_line; });
}

std::string build_handling_cfg(const LauncherManifest& manifest, std::string_view base) {
  return build_text(manifest, base, "; GTA: Velmora Custom Vehicle Handling",
                    [](const VehicleDefinition& v) -> const std::string& { return v.handling_line; });
}

std::string handling_cfg_sha256(const LauncherManifest& manifest, std::string_view base) {
  return digest::sha256_hex(build_handling_cfg(manifest, base));
}

}  // namespace velmora::manifest
