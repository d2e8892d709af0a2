// What the game folder holds: the game and the SA-MP client, and the prohibited client-script
// add-ons, which can be removed.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/writer.h"
#include "velmora/result.h"

namespace velmora::game {

// Entry names looked for directly in the game folder, as files or folders alike, in this order.
inline constexpr std::array<std::string_view, 5> PROHIBITED_SCRIPT_NAMES = {
    "MoonLoader.asi", "moonloader", "SAMPFUNCS.asi", "libmonetloader.so", "monetloader"};

struct GameFilesStatus {
  bool is_installed = false;  // "gta_sa.exe" and "samp.dll" are both present
  bool has_prohibited_scripts = false;
  std::vector<std::string> prohibited_files;  // names of the list that are present, in list order
};

void write_json(json::Writer& writer, const GameFilesStatus& status);

// The names of PROHIBITED_SCRIPT_NAMES present in the game folder (following links). Never fails.
std::vector<std::string> find_prohibited_scripts(const std::string& game_folder);

GameFilesStatus check_game_files(const std::string& game_folder);

// Removes every prohibited entry present: folders with all they hold (links inside removed as
// links, a link to a folder removed as the link), read-only entries included. The first failed
// removal ends the command with the system's text.
Status<> clean_prohibited_scripts(const std::string& game_folder);

}  // namespace velmora::game
