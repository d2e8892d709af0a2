/*
 * Joins manifest paths onto the game folder, finds and creates the folder that holds a path, and
 * removes files or whole folder trees. File-system errors are dropped, so callers learn only from
 * what is on disk.
 */
#include "content/game_files.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace velmora::content {

std::filesystem::path join_game_path(std::string_view game_folder, std::string_view manifest_path) {
  std::string relative(manifest_path);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return std::filesystem::path(game_folder) / relative;
}

void remove_target(const std::filesystem::path& path, bool is_directory) {
  if (platform::holds_nul(path)) return;
  std::error_code ignored;
  if (is_directory) {
    std::filesystem::remove_all(path, ignored);
  } else {
    std::filesystem::remove(path, ignored);
  }
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  // "game/a/" has filename "", so it becomes "game/a", whose parent is "game"; has_relative_path
  // ends the loop at a bare root.
  while (trimmed.has_relative_path() && (trimmed.filename().empty() || trimmed.filename() == ".")) {
    trimmed = trimmed.parent_path();
  }
  return trimmed.parent_path();
}

void create_parent_folders(const std::filesystem::path& path) {
  (void)platform::create_folders(parent_folder(path));
}

}  // namespace velmora::content
