/*
 * Turns GameSettings into the add-on settings files of a game folder and reads the same files back
 * into a GameSettings. apply_game_settings writes a fixed SA-MP client file, then the limit
 * adjuster file, the SkyGFX preset and the CEF file under a ContainedPath rooted at the game
 * folder. It stops at the first required write that fails. load_game_settings starts from the
 * struct's defaults and overrides a field only when its file reads as text and holds a usable
 * value. What apply writes is what load looks for: the "Streaming memory limit" line, the low
 * preset's mark and the "disable_gpu" line. read_game_settings and write_json carry the same three
 * fields over JSON.
 */
#include "game/game_settings.h"

#include <charconv>
#include <optional>

#include "game/file_text.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "velmora/ascii.h"
#include "velmora/json/record.h"
#include "velmora/path_text.h"

namespace velmora::game {

namespace fs = std::filesystem;

namespace {

// Written the same for every player; none of the GameSettings fields reach this text.
constexpr std::string_view SAMP_CONFIG =
    "fpslimit=90\n"
    "multicore=1\n"
    "audioproxyoff=0\n"
    "timestamp=1\n"
    "pagesize=15\n"
    "directmode=1\n";

// Written only when the preset lower-cases to "high". It lacks LOW_PRESET_MARK, so
// load_game_settings reads this file back as "high".
constexpr std::string_view SKYGFX_HIGH =
    "; SkyGFX High Fidelity PS2 Preset\n"
    "buildingPipe=DualPass\n"
    "pedPipe=PS2\n"
    "vehiclePipe=PS2\n"
    "colorFilter=PS2\n"
    "ps2Modulate=1\n"
    "envMapSize=256\n"
    "neoWaterDrops=1\n";

// Holds LOW_PRESET_MARK, which is the only thing load_game_settings checks to tell the presets
// apart. Changing its colorFilter line without changing the mark makes a low preset read back as
// "high".
constexpr std::string_view SKYGFX_LOW =
    "; SkyGFX Optimized Low-Spec Preset\n"
    "buildingPipe=Default\n"
    "pedPipe=Default\n"
    "vehiclePipe=Default\n"
    "colorFilter=PC\n"
    "ps2Modulate=0\n"
    "envMapSize=128\n"
    "neoWaterDrops=0\n";

// What marks the low preset when "skygfx.ini" is read back.
constexpr std::string_view LOW_PRESET_MARK = "colorFilter=PC";

// Both lines come from one flag, and disable_gpu is its inverse. load_game_settings reads only
// disable_gpu, so true writes "disable_gpu = 0" and reads back as true.
std::string cef_config(bool hardware_accel) {
  std::string text = "[CEF]\n";
  text += hardware_accel ? "disable_gpu = 0\n" : "disable_gpu = 1\n";
  text += hardware_accel ? "hardware_acceleration = 1\n" : "hardware_acceleration = 0\n";
  text += "cache_path = cef/cache\n";
  return text;
}

// A decimal number that fits 32 bits unsigned: digits only after one optional "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // std::from_chars takes no '+', so one is stripped here. A lone "+" leaves empty text and is
  // refused. "+2048" gives 2048, while "2048x" fails the end check below. "4294967296" fails with
  // an out-of-range error.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Calls `entry` with the trimmed key and value of every "key = value" line of the text.
template <class F>
void for_each_entry(std::string_view text, F&& entry) {
  for_each_line(text, [&](std::string_view line) {
    // The split is at the first '=', so a value may itself hold '='. Lines with no '=', such as
    // "[STREAMING]", are skipped.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    entry(trim_white_space(line.substr(0, equals)), trim_white_space(line.substr(equals + 1)));
  });
}

// The player's SA-MP folder in their documents, when the profile folder is known and valid text.
std::optional<fs::path> samp_documents_folder() {
  // Without a known profile folder, or when its text is not valid UTF-8, the documents copy of
  // "sa-mp.cfg" is not written.
  const auto profile = platform::user_profile_folder();
  if (!profile || !is_valid_utf8(path_utf8(*profile))) return std::nullopt;
  return *profile / "Documents" / "GTA San Andreas User Files" / "SAMP";
}

}  // namespace

// Ends with the key that load_game_settings matches, trimmed and in any letter case. For 2048 the
// line reads "Streaming memory limit = 2048".
std::string limit_adjuster_head(std::uint32_t memory_limit) {
  return "; Fastman92 Limit Adjuster Configuration\n[STREAMING]\nStreaming memory limit = " +
         std::to_string(memory_limit) + "\n";
}

// Each key's lambda stores straight into the local struct, so a field keeps its default only if
// read_record never calls its lambda.
GameSettings read_game_settings(json::Reader& reader) {
  GameSettings settings;
  json::read_record(reader, "GameSettings",
                    {
                        {"memory_limit", json::Presence::Required,
                         [&](json::Reader& r) { settings.memory_limit = r.read_u32(); }},
                        {"graphics_preset", json::Presence::Required,
                         [&](json::Reader& r) { settings.graphics_preset = r.read_string(); }},
                        {"cef_hardware_accel", json::Presence::Required,
                         [&](json::Reader& r) { settings.cef_hardware_accel = r.read_bool(); }},
                    });
  return settings;
}

void write_json(json::Writer& writer, const GameSettings& settings) {
  writer.begin_object();
  // The 32-bit limit is widened for the writer's 64-bit call.
  writer.key("memory_limit").u64(settings.memory_limit);
  writer.key("graphics_preset").string(settings.graphics_preset);
  writer.key("cef_hardware_accel").boolean(settings.cef_hardware_accel);
  writer.end_object();
}

// The steps run in a fixed order and return on the first failure. Files written before the failure
// stay written.
Status<> apply_game_settings(const std::string& game_folder, const GameSettings& settings) {
  // Every file of the game folder is written beneath it: no link takes a write out of it.
  const platform::ContainedPath game{fs::path(game_folder), ""};
  // The game folder is created first so the "sa-mp.cfg" write below has a parent folder.
  if (auto made = platform::create_folders(game); !made) return made;

  // The SA-MP client's own configuration: best effort in both places, and the documents folder is
  // only used when the client (or the player) made it.
  (void)platform::write_whole_file(game.child("sa-mp.cfg"), SAMP_CONFIG);
  // is_present is the gate: the documents folder is never created here, only written into.
  if (const auto documents = samp_documents_folder(); documents && platform::is_present(*documents)) {
    (void)platform::write_whole_file(*documents / "sa-mp.cfg", SAMP_CONFIG);
  }

  const platform::ContainedPath pack = game.child(PACK_FOLDER);
  if (auto made = platform::create_folders(pack); !made) return made;
  // The head is followed by every section block, so a fresh file always holds all three sections.
  std::string limits = limit_adjuster_head(settings.memory_limit);
  for (const auto& section : LIMIT_ADJUSTER_SECTIONS) limits += section.block;
  if (auto written = platform::write_whole_file(pack.child(LIMIT_ADJUSTER_FILE), limits); !written)
    return written;

  const platform::ContainedPath graphics = pack.child("graphics");
  if (auto made = platform::create_folders(graphics); !made) return made;
  // Only "high" (in any letter case) is the high preset; no other text lower-cases to it.
  const std::string_view preset = ascii_lower(settings.graphics_preset) == "high" ? SKYGFX_HIGH : SKYGFX_LOW;
  // The path is graphics/skygfx.ini under the pack folder, which is the same path
  // load_game_settings reads. Any preset text other than "high", such as "medium" or "", lands
  // here as the low preset.
  if (auto written = platform::write_whole_file(graphics.child("skygfx.ini"), preset); !written)
    return written;

  // The CEF file is written last and directly in the game folder, not in the pack folder.
  if (auto written =
          platform::write_whole_file(game.child("samp-cef.ini"), cef_config(settings.cef_hardware_accel));
      !written) {
    return written;
  }
  return ok_unit;
}

GameSettings load_game_settings(const std::string& game_folder) {
  const platform::ContainedPath game{fs::path(game_folder), ""};
  const platform::ContainedPath pack = game.child(PACK_FOLDER);
  GameSettings settings;

  // Each matching line overrides the one before, so the last valid line wins. A value that fails
  // parse_u32, such as "abc" or "-1", is skipped, and the limit stays 1024 if none parse.
  if (const auto limits = read_text_file(pack.child(LIMIT_ADJUSTER_FILE))) {
    for_each_entry(*limits, [&](std::string_view key, std::string_view value) {
      if (!equals_ignore_ascii_case(key, "streaming memory limit")) return;
      if (const auto number = parse_u32(value)) settings.memory_limit = *number;
    });
  }

  if (const auto graphics = read_text_file(pack.child("graphics/skygfx.ini"))) {
    // Any readable file without the mark, even an empty one, counts as "high".
    settings.graphics_preset = graphics->find(LOW_PRESET_MARK) != std::string::npos ? "low" : "high";
  }

  if (const auto cef = read_text_file(game.child("samp-cef.ini"))) {
    for_each_entry(*cef, [&](std::string_view key, std::string_view value) {
      // Only a trimmed value of exactly "0" means acceleration on. "1", "false" or any other text
      // turns it off, and the last "disable_gpu" line wins.
      if (equals_ignore_ascii_case(key, "disable_gpu")) settings.cef_hardware_accel = value == "0";
    });
  }
  return settings;
}

}  // namespace velmora::game
