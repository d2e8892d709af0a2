/*
 * Reports whether the game folder holds the game and the SA-MP client and which prohibited script
 * names are present, and removes those entries. check_game_files and clean_prohibited_scripts both
 * rely on find_prohibited_scripts for the list of present names.
 */
#include "game/game_files.h"

#include <filesystem>

#include "platform/files.h"

namespace velmora::game {

namespace fs = std::filesystem;

void write_json(json::Writer& writer, const GameFilesStatus& status) {
  writer.begin_object();
  writer.key("is_installed").boolean(status.is_installed);
  writer.key("has_prohibited_scripts").boolean(status.has_prohibited_scripts);
  writer.key("prohibited_files").strings(status.prohibited_files);
  writer.end_object();
}

std::vector<std::string> find_prohibited_scripts(const std::string& game_folder) {
  const fs::path game(game_folder);
  std::vector<std::string> found;
  // Names are checked in array order, so the result keeps list order and holds no duplicates.
  for (const std::string_view name : PROHIBITED_SCRIPT_NAMES) {
    if (platform::is_present(game / name)) found.emplace_back(name);
  }
  return found;
}

GameFilesStatus check_game_files(const std::string& game_folder) {
  const fs::path game(game_folder);
  GameFilesStatus status;
  // If either file is missing, the folder counts as not installed.
  status.is_installed = platform::is_present(game / "gta_sa.exe") && platform::is_present(game / "samp.dll");
  status.prohibited_files = find_prohibited_scripts(game_folder);
  status.has_prohibited_scripts = !status.prohibited_files.empty();
  return status;
}

Status<> clean_prohibited_scripts(const std::string& game_folder) {
  // Each removal goes through game.child(name) rather than through a plain joined path.
  const platform::ContainedPath game{fs::path(game_folder), ""};
  // Entries are removed in list order. The first failure returns at once, so earlier removals stay
  // done and later entries stay in place.
  for (const std::string& name : find_prohibited_scripts(game_folder)) {
    if (!platform::is_present(fs::path(game_folder) / name)) continue;  // gone since the search
    // A link goes as the link, wherever it leads.
    if (auto removed = platform::remove_tree(game.child(name)); !removed) return removed;
  }
  // When no prohibited entry is present, the loop does nothing and the command succeeds.
  return ok_unit;
}

}  // namespace velmora::game
