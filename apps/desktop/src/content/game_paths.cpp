/*
 * Builds contained paths as the game folder plus an "inside" string with "/" separators, and finds
 * the holding folder by trimming that string alone, never by asking the disk.
 */
#include "content/game_paths.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velmora::content {

std::string game_relative_path(std::string_view manifest_path) {
  std::string relative(manifest_path);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

platform::ContainedPath join_game_path(std::string_view game_folder, std::string_view manifest_path) {
  return platform::ContainedPath{std::filesystem::path(game_folder), game_relative_path(manifest_path)};
}

platform::ContainedPath parent_folder(const platform::ContainedPath& path) {
  std::string_view inside = path.inside;
  // Trace: "a/b/./" loses "/", then "." (leaving "a/b/"), then "/", and the last slash gives "a";
  // "a/" or "." ends empty, which is the game folder itself.
  while (!inside.empty() && (inside.back() == '/' || inside == "." || inside.ends_with("/."))) {
    inside.remove_suffix(1);
  }
  const std::size_t slash = inside.rfind('/');
  inside = slash == std::string_view::npos ? std::string_view() : inside.substr(0, slash);
  return platform::ContainedPath{path.folder, std::string(inside)};
}

void create_parent_folders(const platform::ContainedPath& path) {
  (void)platform::create_folders(parent_folder(path));
}

}  // namespace velmora::content
