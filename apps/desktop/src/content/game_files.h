// File-system steps of the content commands on top of the platform's file operations
// (platform/files.h): joining manifest paths to the game folder, the folder that holds a path,
// creating it, and removals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace velmora::content {

// The game folder joined with a manifest path. Both "/" and the backslash separate components
// in a manifest path; here they become the system's separator.
std::filesystem::path join_game_path(std::string_view game_folder, std::string_view manifest_path);

// A downloaded body seen as the bytes of a file.
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Removes a folder with everything in it, or a single file; failures are ignored.
void remove_target(const std::filesystem::path& path, bool is_directory);

// The folder that holds `path`: trailing separators and "." names are no level of their own, so
// the folder holding "game/a/" is "game", never "game/a".
std::filesystem::path parent_folder(const std::filesystem::path& path);

// Creates the parent folder of `path` with every missing parent; failures are ignored.
void create_parent_folders(const std::filesystem::path& path);

}  // namespace velmora::content
