// A unique temporary folder per test with small helpers to lay out game files.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "support/scratch_folder.h"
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

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(game_); }

  std::string game() const { return game_.string(); }
  std::filesystem::path at(std::string_view relative) const { return game_ / relative; }

  static void write(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void put(std::string_view relative, std::string_view content) const { write(at(relative), content); }

  static std::string read(const std::filesystem::path& path) {
    auto content = platform::read_whole_file(path);
    return content ? std::move(content).value() : std::string("<unreadable>");
  }

  // Sets the modification time (whole seconds) without touching the content.
  static void set_mtime(const std::filesystem::path& path, std::int64_t seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    std::error_code error;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(time), error);
    ASSERT_FALSE(error) << error.message();
  }

  velmora::testing::ScratchFolder scratch_;
  std::filesystem::path root_ = scratch_.path();
  std::filesystem::path game_ = root_ / "game";
};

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
