#include "velmora/manifest/vehicle_text.h"

#include <openssl/evp.h>

namespace velmora::manifest {

namespace {

template <class LineOf>
std::string build_text(const LauncherManifest& manifest, std::string_view base, std::string_view header,
                       LineOf line_of) {
  std::string out(base);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  out += header;
  out.push_back('\n');
  for (const auto& vehicle : manifest.vehicles) {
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
  const std::string text = build_handling_cfg(manifest, base);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace velmora::manifest
