/*
 * Checks the text written into the vehicle definition and handling files: base text, one header
 * line, then each vehicle's line in manifest order. It also checks that the handling digest is the
 * SHA-256 of exactly that handling text.
 */
#include "velmora/manifest/vehicle_text.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace velmora::manifest {
namespace {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Lowercase hex, high nibble first, to compare with handling_cfg_sha256.
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : digest) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 15]);
  }
  return out;
}

LauncherManifest with_vehicles(std::initializer_list<std::pair<std::string, std::string>> lines) {
  LauncherManifest m;
  // Ids count up from 400 and models are named after them; only the two lines vary per vehicle.
  std::uint32_t id = 400;
  for (const auto& [ide, handling] : lines) {
    VehicleDefinition v;
    v.id = id++;
    v.model = "model" + std::to_string(v.id);
    v.ide_line = ide;
    v.handling_line = handling;
    m.vehicles.push_back(v);
  }
  return m;
}

TEST(VehicleText, NoVehiclesGivesABlankLineAndTheHeader) {
  const LauncherManifest empty;
  const std::string ide = build_vehicles_ide(empty, "");
  const std::string handling = build_handling_cfg(empty, "");
  // An empty base still gets a line feed first. The header is 30 bytes, so 1 + 30 + 1 = 32; the
  // handling header is 38, giving 40.
  EXPECT_EQ(ide, "\n# GTA: Velmora Custom Vehicles\n");
  EXPECT_EQ(ide.size(), 32u);
  EXPECT_EQ(handling, "\n; GTA: Velmora Custom Vehicle Handling\n");
  EXPECT_EQ(handling.size(), 40u);
  EXPECT_EQ(handling_cfg_sha256(empty, ""), sha256_hex(handling));
}

TEST(VehicleText, LinesInOrderAsTheyStand) {
  const auto m = with_vehicles({{"ide one", "hand one"}, {"", "hand\ntwo\n"}});
  // Each line is written as it stands plus one line feed. An empty line gives a blank line, and
  // inner line feeds are kept.
  EXPECT_EQ(build_vehicles_ide(m, ""), "\n# GTA: Velmora Custom Vehicles\nide one\n\n");
  EXPECT_EQ(build_handling_cfg(m, ""), "\n; GTA: Velmora Custom Vehicle Handling\nhand one\nhand\ntwo\n\n");
  EXPECT_EQ(handling_cfg_sha256(m, ""), sha256_hex(build_handling_cfg(m, "")));
}

TEST(VehicleText, BaseTextGetsOneLineFeedBeforeTheHeader) {
  const LauncherManifest empty;
  // A line feed is added only when the base lacks a final one.
  EXPECT_EQ(build_vehicles_ide(empty, "abc"), "abc\n# GTA: Velmora Custom Vehicles\n");
  EXPECT_EQ(build_vehicles_ide(empty, "abc\n"), "abc\n# GTA: Velmora Custom Vehicles\n");
  EXPECT_EQ(build_vehicles_ide(empty, "\n"), "\n# GTA: Velmora Custom Vehicles\n");
}

TEST(VehicleText, HandlingDigestDependsOnlyOnHandlingLines) {
  auto m = with_vehicles({{"ide", "hand"}});
  const std::string before = handling_cfg_sha256(m, "");
  m.vehicles[0].model = "other";
  m.vehicles[0].ide_line = "other ide";
  m.vehicles[0].id = 9;
  EXPECT_EQ(handling_cfg_sha256(m, ""), before);
  m.vehicles[0].handling_line = "hand2";
  EXPECT_NE(handling_cfg_sha256(m, ""), before);
}

}  // namespace
}  // namespace velmora::manifest
