/*
 * Checks the game settings command and its reader against exact file bytes. apply_game_settings
 * writes sa-mp.cfg first, then the limit adjuster and SkyGFX files under modloader/velmora-pack,
 * then samp-cef.ini, replacing longer files whole. It also copies sa-mp.cfg into a SAMP folder
 * under the profile's Documents only when that folder already exists. The failure tests pin the
 * order of these steps by what exists after one step fails. load_game_settings reads the pack and
 * CEF files back, starting from 1024, "high" and acceleration on, and keeps each start value whose
 * file is missing or unreadable. The JSON tests cover the record reader for the same struct.
 */
#include "game/game_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "game_folder.h"
#include "platform/failure.h"
#include "platform/tests/test_links.h"
#include "velmora/json/record.h"

namespace velmora::game {
namespace {

namespace fs = std::filesystem;
using platform::testing::LinkKind;
using platform::testing::TestLinks;
using testing::GameFolder;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::write_bytes;

// Written unchanged whatever the settings hold; the Documents copy gets these same 77 bytes.
constexpr std::string_view SAMP_CFG =
    "fpslimit=90\nmulticore=1\naudioproxyoff=0\ntimestamp=1\npagesize=15\ndirectmode=1\n";

// The limits file is this head, then the memory limit in plain decimal digits, then LIMITS_TAIL;
// for 1024 that is 78 + 4 + 233 = 315 bytes.
constexpr std::string_view LIMITS_HEAD =
    "; Fastman92 Limit Adjuster Configuration\n[STREAMING]\nStreaming memory limit = ";
// Holds the same three sections that compile_vehicle_data appends when they are missing, so a
// limits file written here gets nothing added by that command.
constexpr std::string_view LIMITS_TAIL =
    "\n\n[VEHICLES]\nEnable vehicle limit patch = 1\nNumber of vehicle models = 2000\n"
    "\n[HANDLING.CFG]\nEnable handling.cfg limits patch = 1\nNumber of handling IDs = 2000\n"
    "\n[IMG ARCHIVES]\nEnable img archives patch = 1\nNumber of img archives = 25\n";

// Chosen only when the preset is exactly high in any letter case, as the HIGH and " high" cases
// below show.
constexpr std::string_view SKYGFX_HIGH =
    "; SkyGFX High Fidelity PS2 Preset\nbuildingPipe=DualPass\npedPipe=PS2\nvehiclePipe=PS2\n"
    "colorFilter=PS2\nps2Modulate=1\nenvMapSize=256\nneoWaterDrops=1\n";
// Written for every other preset, including an empty one or one with a leading space; its
// colorFilter=PC line is what makes the loader read low back.
constexpr std::string_view SKYGFX_LOW =
    "; SkyGFX Optimized Low-Spec Preset\nbuildingPipe=Default\npedPipe=Default\nvehiclePipe=Default\n"
    "colorFilter=PC\nps2Modulate=0\nenvMapSize=128\nneoWaterDrops=0\n";

// Written when cef_hardware_accel is true; the two CEF texts differ only in their two switch
// values, so both are 71 bytes.
constexpr std::string_view CEF_ON =
    "[CEF]\ndisable_gpu = 0\nhardware_acceleration = 1\ncache_path = cef/cache\n";
constexpr std::string_view CEF_OFF =
    "[CEF]\ndisable_gpu = 1\nhardware_acceleration = 0\ncache_path = cef/cache\n";

// Builds the pack file paths the same way the command lays them out, for tests that seed or
// inspect those files.
std::filesystem::path limits_file(const GameFolder& game) {
  return game / "modloader/velmora-pack/fastman92limitAdjuster_GTASA.ini";
}
std::filesystem::path skygfx_file(const GameFolder& game) {
  return game / "modloader/velmora-pack/graphics/skygfx.ini";
}

// Pins each fixed text's length, so an accidental edit to a constant shows up here rather than
// only as a byte mismatch further down.
TEST(GameSettingsFiles, FixedTextsHaveTheirDocumentedSizes) {
  EXPECT_EQ(SAMP_CFG.size(), 77u);
  EXPECT_EQ(LIMITS_HEAD.size(), 78u);
  EXPECT_EQ(LIMITS_TAIL.size(), 233u);
  EXPECT_EQ(SKYGFX_HIGH.size(), 145u);
  EXPECT_EQ(SKYGFX_LOW.size(), 152u);
  EXPECT_EQ(CEF_ON.size(), 71u);
  EXPECT_EQ(CEF_OFF.size(), 71u);
}

TEST(GameSettingsFiles, ApplyWritesEveryFileByteForByte) {
  struct Case {
    GameSettings settings;
    std::string_view number;
    std::string_view skygfx;
    std::string_view cef;
  };
  // Each case pairs brace-built settings (memory limit, preset, acceleration switch) with the
  // exact number text and the SkyGFX and CEF texts expected; 4294967295, the largest 32-bit
  // unsigned value, is written out in full digits.
  const std::vector<Case> cases = {
      {{1024, "high", true}, "1024", SKYGFX_HIGH, CEF_ON},
      {{0, "HIGH", false}, "0", SKYGFX_HIGH, CEF_OFF},
      {{4294967295u, "medium", true}, "4294967295", SKYGFX_LOW, CEF_ON},
      {{512, "", false}, "512", SKYGFX_LOW, CEF_OFF},
      {{2048, " high", true}, "2048", SKYGFX_LOW, CEF_ON},
  };
  for (const auto& c : cases) {
    // Labels any failure with the preset and number, since a single loop runs every case.
    SCOPED_TRACE(c.settings.graphics_preset + "/" + std::string(c.number));
    GameFolder root;
    // The nested folders do not exist yet, so the command has to create the game folder and its
    // parents.
    const std::string game_folder = (root / "nested" / "game").string();  // made by the command
    ASSERT_TRUE(apply_game_settings(game_folder, c.settings).ok());
    const std::filesystem::path game(game_folder);
    EXPECT_EQ(read_bytes(game / "sa-mp.cfg"), SAMP_CFG);
    const auto limits = read_bytes(game / "modloader/velmora-pack/fastman92limitAdjuster_GTASA.ini");
    EXPECT_EQ(limits, std::string(LIMITS_HEAD) + std::string(c.number) + std::string(LIMITS_TAIL));
    EXPECT_EQ(read_bytes(game / "modloader/velmora-pack/graphics/skygfx.ini"), c.skygfx);
    EXPECT_EQ(read_bytes(game / "samp-cef.ini"), c.cef);
  }
  GameFolder root;
  ASSERT_TRUE(apply_game_settings(root.text(), {1024, "high", true}).ok());
  // A separate run checks the total size: 78 head bytes, the 4 digits of 1024 and 233 tail bytes
  // give 315.
  EXPECT_EQ(read_bytes(limits_file(root))->size(), 315u);
}

TEST(GameSettingsFiles, ApplyReplacesLongerFilesWhole) {
  GameFolder game;
  // Seeding 500-byte files means a write that only overwrote the start would leave trailing x
  // bytes and fail the comparisons below.
  write_bytes(game / "sa-mp.cfg", std::string(500, 'x'));
  write_bytes(game / "samp-cef.ini", std::string(500, 'x'));
  write_bytes(skygfx_file(game), std::string(500, 'x'));
  ASSERT_TRUE(apply_game_settings(game.text(), {1024, "low", false}).ok());
  EXPECT_EQ(read_bytes(game / "sa-mp.cfg"), SAMP_CFG);
  EXPECT_EQ(read_bytes(game / "samp-cef.ini"), CEF_OFF);
  EXPECT_EQ(read_bytes(skygfx_file(game)), SKYGFX_LOW);
}

TEST(GameSettingsFiles, DocumentsCopyIsWrittenOnlyIntoAnExistingSampFolder) {
  GameFolder profile;
  GameFolder game;
  // Points the profile variable at a scratch folder for this scope only, so the real user's
  // Documents folder is never touched.
  const ScopedEnv env("USERPROFILE", profile.text());
  const auto user_files = profile / "Documents" / "GTA San Andreas User Files";
  std::filesystem::create_directories(user_files);

  // On the first run User Files exists but SAMP does not, and the command must not make SAMP.
  ASSERT_TRUE(apply_game_settings(game.text(), {}).ok());
  EXPECT_FALSE(std::filesystem::exists(user_files / "SAMP"));  // never created

  std::filesystem::create_directory(user_files / "SAMP");
  // An older copy with a different frame limit must be replaced by the full SAMP_CFG text.
  write_bytes(user_files / "SAMP" / "sa-mp.cfg", "fpslimit=200\n");
  ASSERT_TRUE(apply_game_settings(game.text(), {}).ok());
  EXPECT_EQ(read_bytes(user_files / "SAMP" / "sa-mp.cfg"), SAMP_CFG);
}

TEST(GameSettingsFiles, DocumentsCopyGoesOnlyUnderAProfileFolderNamedAsValidText) {
  // Makes the whole Documents chain down to SAMP, so only the profile variable decides whether a
  // copy lands there.
  const auto samp_folder = [](const std::filesystem::path& profile) {
    const auto folder = profile / "Documents" / "GTA San Andreas User Files" / "SAMP";
    std::filesystem::create_directories(folder);
    return folder;
  };
  GameFolder game;
  {
    // No profile folder named: the home folder is no stand-in for it.
    GameFolder home;
    const auto folder = samp_folder(home.path());
    // Unsets USERPROFILE while HOME points at a folder that has the SAMP chain; no copy may appear
    // under HOME.
    const ScopedEnv profile("USERPROFILE", std::nullopt);
    const ScopedEnv home_env("HOME", home.text());
    ASSERT_TRUE(apply_game_settings(game.text(), {}).ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "sa-mp.cfg"));
  }
  {
    // A profile folder whose name is not valid text is not used.
    GameFolder root;
    // The byte 0xFF never occurs in UTF-8, so this folder name is not valid text.
    const auto profile_path = root / "profile-\xFF";
    const auto folder = samp_folder(profile_path);
    const ScopedEnv profile("USERPROFILE", profile_path.string());
    ASSERT_TRUE(apply_game_settings(game.text(), {}).ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "sa-mp.cfg"));
  }
  // Both runs still write the game folder's own sa-mp.cfg; only the Documents copy is skipped.
  EXPECT_EQ(read_bytes(game / "sa-mp.cfg"), SAMP_CFG);
}

TEST(GameSettingsFiles, DocumentsCopyThatCannotBeWrittenDoesNotFailTheCommand) {
  GameFolder profile;
  GameFolder game;
  const ScopedEnv env("USERPROFILE", profile.text());
  // Puts a folder at the copy's own file path, so writing the copy there must fail.
  std::filesystem::create_directories(profile / "Documents/GTA San Andreas User Files/SAMP/sa-mp.cfg");
  EXPECT_TRUE(apply_game_settings(game.text(), {}).ok());
  // The CEF file, written in the normal way, shows that the command went on and finished.
  EXPECT_EQ(read_bytes(game / "samp-cef.ini"), CEF_ON);
}

TEST(GameSettingsFiles, AFailingStepStopsTheCommandWithItsSystemText) {
  {
    GameFolder game;
    // A file named modloader blocks creating the pack folder, so the pack step fails with
    // NotAFolder.
    write_bytes(game / "modloader", "a file where the pack folder goes");
    EXPECT_EQ(apply_game_settings(game.text(), {}).error(),
              platform::failure_text(platform::Failure::NotAFolder));
    EXPECT_EQ(read_bytes(game / "sa-mp.cfg"), SAMP_CFG);  // done before the failure
    // Absent because the CEF step comes after the pack step.
    EXPECT_FALSE(std::filesystem::exists(game / "samp-cef.ini"));
  }
  {
    GameFolder game;
    // A folder at the CEF path makes that write fail with IsAFolder, after the pack files are
    // already written.
    std::filesystem::create_directory(game / "samp-cef.ini");
    EXPECT_EQ(apply_game_settings(game.text(), {}).error(),
              platform::failure_text(platform::Failure::IsAFolder));
    EXPECT_EQ(read_bytes(skygfx_file(game)), SKYGFX_HIGH);  // the pack files come first
  }
  {
    // A game folder name the system refuses is reported, not thrown.
    GameFolder root;
    // A single 300-character name component, which the test expects the system to refuse as too
    // long.
    const std::string too_long = (root / std::string(300, 'g')).string();
    EXPECT_EQ(apply_game_settings(too_long, {}).error(),
              platform::failure_text(platform::Failure::NameTooLong));
    // Nor is a NUL allowed to cut the name short at "game".
    const std::string with_nul = (root / "game").string() + std::string("\0", 1) + "x";
    EXPECT_EQ(apply_game_settings(with_nul, {}).error(),
              platform::failure_text(platform::Failure::InvalidName));
    // Cut at the NUL the name would be root/game, and that folder must not be made.
    EXPECT_FALSE(std::filesystem::exists(root / "game"));
  }
  {
    GameFolder game;
    // An empty file named graphics sits where the SkyGFX folder goes, giving AlreadyExists; the
    // limits file, written before it, is still present.
    write_bytes(game / "modloader/velmora-pack/graphics", "");
    EXPECT_EQ(apply_game_settings(game.text(), {}).error(),
              platform::failure_text(platform::Failure::AlreadyExists));
    EXPECT_TRUE(read_bytes(limits_file(game)).has_value());
  }
}

TEST(GameSettingsFiles, SettingsFilesStayInsideTheGameFolder) {
  // The pack folder linked out of the game folder: its files are neither written nor read there.
  GameFolder game;
  GameFolder outside;
  GameFolder inner;
  TestLinks links;
  // Seeds a limit of 2048 outside, so a read that followed the link would return 2048 instead of
  // the start value 1024.
  write_bytes(outside / "fastman92limitAdjuster_GTASA.ini", "Streaming memory limit = 2048\n");
  fs::create_directories(game / "modloader");
  // velmora-pack becomes a folder link that points outside the game folder.
  ASSERT_TRUE(links.make(LinkKind::ToFolder, outside.path(), game / "modloader/velmora-pack"));
  EXPECT_EQ(apply_game_settings(game.text(), {512, "low", false}).error(),
            platform::failure_text(platform::Failure::LeavesFolder));
  EXPECT_EQ(read_bytes(outside / "fastman92limitAdjuster_GTASA.ini"), "Streaming memory limit = 2048\n");
  // No graphics folder appears out there, so nothing was created through the link either.
  EXPECT_FALSE(fs::exists(outside / "graphics"));
  // The loader likewise ignores the outside file and keeps the start value 1024.
  EXPECT_EQ(load_game_settings(game.text()).memory_limit, 1024u);

  // "samp-cef.ini" linked to a file inside the game folder is written through the link.
  write_bytes(inner / "cef/settings.ini", "old");
  // A relative file link: cef/settings.ini resolves inside inner, so following it stays within the
  // game folder.
  ASSERT_TRUE(links.make(LinkKind::ToFile, "cef/settings.ini", inner / "samp-cef.ini"));
  ASSERT_TRUE(apply_game_settings(inner.text(), {1024, "high", true}).ok());
  // The link itself survives, so the command writes through to its target rather than replacing
  // the link with a plain file.
  EXPECT_TRUE(platform::testing::is_link(inner / "samp-cef.ini"));
  EXPECT_EQ(read_bytes(inner / "cef/settings.ini"), CEF_ON);
  EXPECT_TRUE(load_game_settings(inner.text()).cef_hardware_accel);
}

#ifndef _WIN32
// Windows folders hold no FIFOs (its named pipes live apart, under \\.\pipe\), so this case is Linux's.
TEST(GameSettingsFiles, FifoAtASettingsFileIsRefusedWithoutWaiting) {
  // Nobody opens the FIFO's other end: opening it as a file would hold the window's thread forever.
  GameFolder game;
  // A readable limits file beside the FIFO shows that the other files are still read.
  write_bytes(game / "modloader/velmora-pack/fastman92limitAdjuster_GTASA.ini",
              "Streaming memory limit = 512\n");
  // Makes the FIFO with mode 0644; mkfifo returns 0 on success.
  ASSERT_EQ(::mkfifo((game / "samp-cef.ini").c_str(), 0644), 0);
  const GameSettings loaded = load_game_settings(game.text());
  EXPECT_EQ(loaded.memory_limit, 512u);
  EXPECT_TRUE(loaded.cef_hardware_accel);  // the FIFO counts as unreadable
  // Error 6 is ENXIO on Linux, which POSIX gives to a non-blocking open for writing of a FIFO that
  // no process has open for reading; the expected text is that system message with its number.
  EXPECT_EQ(apply_game_settings(game.text(), {}).error(), "No such device or address (os error 6)");
  EXPECT_EQ(read_bytes(skygfx_file(game)), SKYGFX_HIGH);  // the steps before it are done
}
#endif

// One load case: each optional text is written to its file only when set, and expected holds all
// three values the loader should return.
struct LoadCase {
  std::string name;
  std::optional<std::string> limits;
  std::optional<std::string> skygfx;
  std::optional<std::string> cef;
  GameSettings expected;
};

TEST(GameSettingsFiles, LoadReadsTheLastValidEvidenceOfEachFile) {
  // For the limits file the cases pin these rules: the key matches in any letter case, and the
  // last line with a valid value wins while invalid ones are skipped. A leading plus and a CR
  // before the line feed are accepted. Values outside 0..4294967295, trailing text and a second
  // equals sign are refused. One non-UTF-8 byte discards the whole file.
  const std::vector<LoadCase> cases = {
      {"no files", {}, {}, {}, {1024, "high", true}},
      {"later line wins",
       "STREAMING MEMORY LIMIT=2048\nstreaming memory limit = 512\n",
       {},
       {},
       {512, "high", true}},
      {"invalid later value",
       "Streaming memory limit = 2048\nStreaming memory limit = abc\n",
       {},
       {},
       {2048, "high", true}},
      {"plus sign", "Streaming memory limit = +768", {}, {}, {768, "high", true}},
      {"negative", "Streaming memory limit = -1\n", {}, {}, {1024, "high", true}},
      {"too large", "Streaming memory limit = 4294967296\n", {}, {}, {1024, "high", true}},
      {"largest", "Streaming memory limit = 4294967295\n", {}, {}, {4294967295u, "high", true}},
      {"zero", "Streaming memory limit = 0\r\n", {}, {}, {0, "high", true}},
      {"comment after number", "Streaming memory limit = 2048 ; note\n", {}, {}, {1024, "high", true}},
      {"value with equals", "Streaming memory limit = 2=3\n", {}, {}, {1024, "high", true}},
      {"not utf-8", "Streaming memory limit = 2048\n\xFF\n", {}, {}, {1024, "high", true}},
      {"low preset in a comment", {}, "; colorFilter=PC\n", {}, {1024, "low", true}},
      {"lower-case mark is not the preset", {}, "colorfilter=pc\n", {}, {1024, "high", true}},
      {"capital key", {}, {}, "DISABLE_GPU = 0\n", {1024, "high", true}},
      {"later cef line wins", {}, {}, "disable_gpu = 1\ndisable_gpu=0", {1024, "high", true}},
      {"empty cef value", {}, {}, "disable_gpu =\n", {1024, "high", false}},
      {"cef value 00", {}, {}, "disable_gpu = 00\n", {1024, "high", false}},
      {"cef value false", {}, {}, "  disable_gpu\t= false\n", {1024, "high", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so files from earlier cases cannot leak in.
    GameFolder game;
    if (c.limits) write_bytes(limits_file(game), *c.limits);
    // In SkyGFX text, the exact colorFilter=PC anywhere, even after a comment mark, reads as low;
    // the lower-case form does not.
    if (c.skygfx) write_bytes(skygfx_file(game), *c.skygfx);
    // For the CEF file the last disable_gpu line decides, with spaces and tabs around the key
    // allowed; any value other than exactly 0, including empty, 00 or false, turns acceleration
    // off.
    if (c.cef) write_bytes(game / "samp-cef.ini", *c.cef);
    const GameSettings got = load_game_settings(game.text());
    EXPECT_EQ(got.memory_limit, c.expected.memory_limit);
    EXPECT_EQ(got.graphics_preset, c.expected.graphics_preset);
    EXPECT_EQ(got.cef_hardware_accel, c.expected.cef_hardware_accel);
  }
}

TEST(GameSettingsFiles, UnreadableFilesKeepTheStartValues) {
  GameFolder game;
  // Folders at the two pack file paths cannot be read as files.
  std::filesystem::create_directories(limits_file(game));
  std::filesystem::create_directories(skygfx_file(game));
  // The trailing 0xC3 starts a two-byte UTF-8 sequence that never ends, so the whole file is
  // invalid and even its disable_gpu = 1 line is ignored.
  write_bytes(game / "samp-cef.ini", "disable_gpu = 1\n\xC3");
  const GameSettings got = load_game_settings(game.text());
  EXPECT_EQ(got.memory_limit, 1024u);
  EXPECT_EQ(got.graphics_preset, "high");
  EXPECT_TRUE(got.cef_hardware_accel);
}

TEST(GameSettingsFiles, SavedSettingsReadBackTheSameExceptPresetsOtherThanHigh) {
  struct Case {
    GameSettings saved;
    std::string preset_read;
  };
  // High in mixed case is saved as the high preset and read back in lower case; ultra does not
  // match high, so it is saved with the low text and reads back as low.
  const std::vector<Case> cases = {{{0, "high", false}, "high"},
                                   {{4294967295u, "low", true}, "low"},
                                   {{2048, "High", true}, "high"},
                                   {{512, "ultra", false}, "low"}};
  for (const auto& c : cases) {
    GameFolder game;
    ASSERT_TRUE(apply_game_settings(game.text(), c.saved).ok());
    const GameSettings got = load_game_settings(game.text());
    EXPECT_EQ(got.memory_limit, c.saved.memory_limit);
    EXPECT_EQ(got.graphics_preset, c.preset_read);
    EXPECT_EQ(got.cef_hardware_accel, c.saved.cef_hardware_accel);
  }
}

// Parses one JSON value through read_game_settings, giving the settings or the reader's error
// text.
Result<GameSettings> read_value(std::string_view json) {
  return json::parse(json, read_game_settings, json::Mode::Value);
}

TEST(GameSettingsJson, ReadsObjectsAndArraysAndWritesInDeclarationOrder) {
  // Fields come in any order, an unknown field holding nested arrays and objects is skipped, and
  // the largest 32-bit limit is accepted.
  auto object = read_value(
      R"({"graphics_preset":"low","extra":[1,{"a":2}],"cef_hardware_accel":false,"memory_limit":4294967295})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->memory_limit, 4294967295u);
  EXPECT_EQ(object->graphics_preset, "low");
  EXPECT_FALSE(object->cef_hardware_accel);

  // The array form takes the three values by position in declaration order; writing it back gives
  // an object with the fields in that same order.
  auto array = read_value(R"([512,"high",true])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(json::to_json_text(*array),
            R"({"memory_limit":512,"graphics_preset":"high","cef_hardware_accel":true})");
}

TEST(GameSettingsJson, RefusedRecordsGiveTheSharedMessages) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Covers a missing field, a repeated field, an array of the wrong length and a value of the
  // wrong JSON type, each with its exact message.
  const std::vector<Case> cases = {
      {R"({"memory_limit":1,"graphics_preset":"x"})", "missing field `cef_hardware_accel`"},
      {R"({"memory_limit":1,"memory_limit":2,"graphics_preset":"x","cef_hardware_accel":true})",
       "duplicate field `memory_limit`"},
      {R"([1,"x"])", "invalid length 2, expected struct GameSettings with 3 elements"},
      {R"("high")", "invalid type: string \"high\", expected struct GameSettings"},
  };
  for (const auto& c : cases) {
    auto got = read_value(c.json);
    ASSERT_FALSE(got.ok()) << c.json;
    EXPECT_EQ(got.error(), c.message) << c.json;
  }
  // A memory limit beyond 32 bits and a text in place of the switch are refused as well.
  EXPECT_FALSE(
      read_value(R"({"memory_limit":4294967296,"graphics_preset":"x","cef_hardware_accel":true})").ok());
  EXPECT_FALSE(read_value(R"({"memory_limit":-1,"graphics_preset":"x","cef_hardware_accel":true})").ok());
  EXPECT_FALSE(read_value(R"({"memory_limit":1,"graphics_preset":"x","cef_hardware_accel":"yes"})").ok());
}

}  // namespace
}  // namespace velmora::game
