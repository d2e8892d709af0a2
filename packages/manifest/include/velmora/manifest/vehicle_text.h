// The vehicle definition and handling texts built from a manifest's custom vehicles.
#pragma once

#include <string>
#include <string_view>

#include "velmora/manifest/manifest.h"

namespace velmora::manifest {

std::string build_vehicles_ide(const LauncherManifest& manifest, std::string_view base);
std::string build_handling_cfg(const LauncherManifest& manifest, std::string_view base);
// SHA-256 of exactly what build_handling_cfg returns, 64 lowercase hexadecimal characters.
std::string handling_cfg_sha256(const LauncherManifest& manifest, std::string_view base);

}  // namespace velmora::manifest
