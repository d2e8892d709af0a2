// What the content tests share: digests of known texts, and manifests made in a line. Their
// folders and the content service come from the shared test support (support/game_folder_fixture.h,
// support/content_service_fixture.h).
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/manifest/manifest.h"

namespace velmora::content::testing {

// SHA-256 of "", of "abc" and of a million "a": the standard's test vectors.
inline constexpr std::string_view EMPTY_DIGEST =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr std::string_view ABC_DIGEST =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
inline constexpr std::string_view MILLION_A_DIGEST =
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

// The text with its ASCII letters in upper case (a digest as some manifests write it).
inline std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

inline manifest::ManifestFile entry(std::string path, manifest::ManifestFileKind kind,
                                    std::optional<std::uint64_t> size = std::nullopt,
                                    std::optional<std::string> sha256 = std::nullopt) {
  return manifest::ManifestFile{std::move(path), size, std::move(sha256), kind};
}

inline manifest::LauncherManifest manifest_of(std::vector<manifest::ManifestFile> files,
                                              std::vector<std::string> protected_prefixes = {}) {
  manifest::LauncherManifest m;
  m.game = "gta_sa";
  m.version = "2.4.1";
  m.min_launcher_version = "1.0.0";
  m.files = std::move(files);
  m.protected_prefixes = std::move(protected_prefixes);
  return m;
}

}  // namespace velmora::content::testing
