// The player's game settings and the add-on settings files in the game folder that hold them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/json/reader.h"
#include "velmora/json/writer.h"
#include "velmora/result.h"

namespace velmora::game {

struct GameSettings {
  std::uint32_t memory_limit = 1024;     // streaming memory of the limit adjuster, in megabytes
  std::string graphics_preset = "high";  // "high" or "low"
  bool cef_hardware_accel = true;        // the CEF browser add-on may use the graphics processor
};

// Reads the record by key (all three keys required, others skipped) or as an array of the three
// values, with the JSON module's record messages ("struct GameSettings").
GameSettings read_game_settings(json::Reader& reader);
void write_json(json::Writer& writer, const GameSettings& settings);

// Writes "sa-mp.cfg" (game folder, and the player's SA-MP documents folder when it exists), the
// limit adjuster's file, "skygfx.ini" and "samp-cef.ini". The error is the failed step's system
// text; the "sa-mp.cfg" writes never fail the command.
Status<> apply_game_settings(const std::string& game_folder, const GameSettings& settings);

// Reads the settings back from the same files; whatever cannot be read keeps its default.
GameSettings load_game_settings(const std::string& game_folder);

// The add-on pack folder: "modloader", then "velmora-pack", inside the game folder.
inline constexpr std::string_view PACK_FOLDER = "modloader/velmora-pack";

// The limit adjuster's file as apply_game_settings writes it, and its sections (shared with the
// vehicle data command, which adds the sections a file lacks).
inline constexpr std::string_view LIMIT_ADJUSTER_FILE = "fastman92limitAdjuster_GTASA.ini";
std::string limit_adjuster_head(std::uint32_t memory_limit);

struct LimitAdjusterSection {
  std::string_view header;  // looked for in the file's text
  std::string_view block;   // appended when the header is missing
};
inline constexpr LimitAdjusterSection LIMIT_ADJUSTER_SECTIONS[] = {
    {"[VEHICLES]", "\n[VEHICLES]\nEnable vehicle limit patch = 1\nNumber of vehicle models = 2000\n"},
    {"[HANDLING.CFG]",
     "\n[HANDLING.CFG]\nEnable handling.cfg limits patch = 1\nNumber of handling IDs = 2000\n"},
    {"[IMG ARCHIVES]", "\n[IMG ARCHIVES]\nEnable img archives patch = 1\nNumber of img archives = 25\n"},
};

}  // namespace velmora::game
