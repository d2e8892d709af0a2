/*
 * Checks compile_vehicle_data, which parses a vehicles JSON text and then writes vehicles.ide,
 * then handling.cfg, then the models archive and its data/gta.dat entry. It also adds any missing
 * limit adjuster sections and returns paths, counts and the handling file's SHA-256 as a record.
 * The failure tests fix that order by what exists after a step fails. Loose .dff and .txd models
 * in the vehicles folder are removed by purge_loose_vehicle_assets, which adds to the caller's
 * counter and spares data folders and linked folders. A pack folder linked out of the game folder
 * stops the command; one linked inside it is followed.
 */
#include "game/vehicle_data.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "game/game_settings.h"
#include "game_folder.h"
#include "platform/failure.h"
#include "platform/tests/test_links.h"

namespace velmora::game {
namespace {

namespace fs = std::filesystem;
using platform::testing::LinkKind;
using platform::testing::TestLinks;
using testing::GameFolder;
using testing::read_bytes;
using testing::write_bytes;

// The second vehicle's empty ide_line still adds a line feed to vehicles.ide, and each vehicle's
// handling_line goes into handling.cfg.
constexpr std::string_view TWO_VEHICLES = R"({
  "game": "gta_sa", "version": "1.2.0", "min_launcher_version": "1.0.0", "files": [],
  "vehicles": [
    {"id": 15001, "model": "velcar", "txd": "velcar", "handling_id": "VELCAR",
     "dff_path": "models/velcar.dff", "dff_sha256": "aa", "txd_path": "models/velcar.txd", "txd_sha256": "bb",
     "handling_line": "VELCAR 1500.0 4000.0 2.0", "ide_line": "15001, velcar, velcar, car, VELCAR"},
    {"id": 15002, "model": "velbike", "txd": "velbike", "type": "bike", "handling_id": "VELBIKE",
     "dff_path": "models/velbike.dff", "dff_sha256": "cc", "txd_path": "models/velbike.txd", "txd_sha256": "dd",
     "handling_line": "VELBIKE 500.0 200.0 5.0", "ide_line": ""}
  ]
})";
// A manifest with no vehicles key, which compiles to zero vehicles and the bare headers below.
constexpr std::string_view NO_VEHICLES =
    R"({"game":"gta_sa","version":"1","min_launcher_version":"1","files":[]})";

// The header comment, then each ide_line followed by a line feed; velbike's empty ide_line gives
// the final blank line.
constexpr std::string_view IDE_TWO =
    "\n# GTA: Velmora Custom Vehicles\n15001, velcar, velcar, car, VELCAR\n\n";
constexpr std::string_view HANDLING_TWO =
    "\n; GTA: Velmora Custom Vehicle Handling\nVELCAR 1500.0 4000.0 2.0\nVELBIKE 500.0 200.0 5.0\n";
// What the two data files hold for zero vehicles: the leading line feed and header alone, 32 and
// 40 bytes.
constexpr std::string_view IDE_NONE = "\n# GTA: Velmora Custom Vehicles\n";
constexpr std::string_view HANDLING_NONE = "\n; GTA: Velmora Custom Vehicle Handling\n";

// The length 8 is given because the embedded NULs would otherwise end the text after VER2; these
// bytes are the archive created when none exists.
constexpr std::string_view EMPTY_ARCHIVE{"VER2\0\0\0\0", 8};
// The whole gta.dat written when the file is missing: a header, the base archive line, then the
// same line as ARCHIVE_LINE.
constexpr std::string_view NEW_GTA_DAT =
    "# GTA: Velmora Data Configuration\nIMG MODELS\\GTA3.IMG\nCDIMAGE models\\velmora_vehicles.img\n";
// The line appended to an existing gta.dat that does not yet list the archive.
constexpr std::string_view ARCHIVE_LINE = "CDIMAGE models\\velmora_vehicles.img\n";

// Same bytes as the settings test's LIMITS_HEAD plus 1024 and a line feed, so 78 + 4 + 1 = 83;
// written when the limits file is missing or not UTF-8.
constexpr std::string_view DEFAULT_LIMITS =
    "; Fastman92 Limit Adjuster Configuration\n[STREAMING]\nStreaming memory limit = 1024\n";
// Each block starts with a line feed, so it still begins on its own line when appended to text
// without a final one; the three together are 75 + 83 + 74 = 232 bytes, the settings test's
// 233-byte LIMITS_TAIL minus its first line feed.
constexpr std::string_view VEHICLES_BLOCK =
    "\n[VEHICLES]\nEnable vehicle limit patch = 1\nNumber of vehicle models = 2000\n";
constexpr std::string_view HANDLING_BLOCK =
    "\n[HANDLING.CFG]\nEnable handling.cfg limits patch = 1\nNumber of handling IDs = 2000\n";
constexpr std::string_view IMG_BLOCK =
    "\n[IMG ARCHIVES]\nEnable img archives patch = 1\nNumber of img archives = 25\n";

// Hashes in one call through OpenSSL's EVP_Digest; each digest byte becomes two lower-case hex
// digits, high nibble first, so SHA-256's 32 bytes give 64 characters.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0x0F];
  }
  return out;
}

// Expected locations of each output, all built from the same folder so tests can seed or read
// them; vehicles is the folder the purge works in.
struct Paths {
  fs::path vehicles, ide, handling, archive, gta_dat, limits;
  explicit Paths(const GameFolder& game)
      : vehicles(game / "modloader/velmora-pack/vehicles"),
        ide(vehicles / "data/vehicles.ide"),
        handling(vehicles / "data/handling.cfg"),
        archive(game / "models/velmora_vehicles.img"),
        gta_dat(game / "data/gta.dat"),
        limits(game / "modloader/velmora-pack/fastman92limitAdjuster_GTASA.ini") {}
};

// Pins each fixed text's length, so an edit to a constant shows here before it shows as a byte
// mismatch.
TEST(VehicleData, FixedTextsHaveTheirDocumentedSizes) {
  EXPECT_EQ(NEW_GTA_DAT.size(), 90u);
  EXPECT_EQ(ARCHIVE_LINE.size(), 36u);
  EXPECT_EQ(DEFAULT_LIMITS.size(), 83u);
  EXPECT_EQ(VEHICLES_BLOCK.size(), 75u);
  EXPECT_EQ(HANDLING_BLOCK.size(), 83u);
  EXPECT_EQ(IMG_BLOCK.size(), 74u);
  EXPECT_EQ(IDE_NONE.size(), 32u);
  EXPECT_EQ(HANDLING_NONE.size(), 40u);
}

TEST(VehicleData, FreshFolderGetsEveryFileAndTheResultNamesThem) {
  GameFolder game;
  const Paths paths(game);
  // With a trailing separator the expected paths below are the folder text followed directly by
  // the relative part, which shows no separator is doubled.
  const std::string game_folder = game.text() + "/";  // a trailing separator adds no second one
  auto result = compile_vehicle_data(game_folder, std::string(TWO_VEHICLES));
  ASSERT_TRUE(result.ok()) << result.error();

  EXPECT_EQ(read_bytes(paths.ide), IDE_TWO);
  EXPECT_EQ(read_bytes(paths.handling), HANDLING_TWO);
  EXPECT_EQ(read_bytes(paths.archive), EMPTY_ARCHIVE);
  EXPECT_EQ(read_bytes(paths.gta_dat), NEW_GTA_DAT);
  // A fresh folder gets all three sections after the default streaming section, 83 + 75 + 83 + 74
  // = 315 bytes, the same size apply_game_settings writes for 1024.
  EXPECT_EQ(read_bytes(paths.limits), std::string(DEFAULT_LIMITS) + std::string(VEHICLES_BLOCK) +
                                          std::string(HANDLING_BLOCK) + std::string(IMG_BLOCK));

  // The folder as a JSON string writes it (a Windows path's backslashes doubled).
  std::string folder;
  // JSON escapes each backslash as two, so any backslash in the folder text is doubled here; the
  // joined relative parts below are already written doubled.
  for (const char c : game_folder) folder += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // loose_assets_purged is 0 because a fresh folder holds no models, and the archive counts as
  // mounted because gta.dat is newly written with it.
  const std::string expected =
      R"({"vehicles_count":2,"ide_path":")" + folder +
      R"(modloader\\velmora-pack\\vehicles\\data\\vehicles.ide","handling_path":")" + folder +
      R"(modloader\\velmora-pack\\vehicles\\data\\handling.cfg","handling_hash":")" +
      sha256_hex(HANDLING_TWO) + R"(","img_container_path":")" + folder +
      R"(models\\velmora_vehicles.img","img_container_mounted":true,"loose_assets_purged":0,"fastman_configured":true})";
  EXPECT_EQ(json::to_json_text(*result), expected);
}

TEST(VehicleData, PathsJoinTheFolderTextWithBackslashes) {
  GameFolder game;
  auto result = compile_vehicle_data(game.text(), std::string(NO_VEHICLES));
  ASSERT_TRUE(result.ok()) << result.error();
  // Without a trailing separator one backslash is inserted before the relative part, even where
  // the folder text itself uses forward slashes.
  EXPECT_EQ(result->ide_path, game.text() + "\\modloader\\velmora-pack\\vehicles\\data\\vehicles.ide");
  EXPECT_EQ(result->img_container_path, game.text() + "\\models\\velmora_vehicles.img");
  EXPECT_EQ(result->vehicles_count, 0u);
  // The hash covers handling.cfg's exact bytes, here the 40-byte header alone.
  EXPECT_EQ(result->handling_hash, sha256_hex(HANDLING_NONE));
  EXPECT_EQ(read_bytes(Paths(game).ide), IDE_NONE);
  EXPECT_EQ(read_bytes(Paths(game).handling), HANDLING_NONE);
}

TEST(VehicleData, SecondRunChangesNothingElse) {
  GameFolder game;
  const Paths paths(game);
  ASSERT_TRUE(compile_vehicle_data(game.text(), std::string(TWO_VEHICLES)).ok());
  // Gives the archive other content, so a second run that recreated it empty would show up below.
  write_bytes(paths.archive, "VER2 with entries the command must not touch");
  const auto gta_dat = read_bytes(paths.gta_dat);
  const auto limits = read_bytes(paths.limits);

  // Only the data files are rewritten; gta.dat already lists the archive and the limits file
  // already has every section.
  auto again = compile_vehicle_data(game.text(), std::string(TWO_VEHICLES));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(read_bytes(paths.ide), IDE_TWO);
  EXPECT_EQ(read_bytes(paths.archive), "VER2 with entries the command must not touch");
  EXPECT_EQ(read_bytes(paths.gta_dat), gta_dat);
  EXPECT_EQ(read_bytes(paths.limits), limits);
  EXPECT_EQ(again->loose_assets_purged, 0u);
}

TEST(VehicleData, GtaDatIsExtendedOnlyWhenItLacksTheArchive) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    bool mounted;
  };
  // These cases show that the archive line matches in any letter case. A missing final line feed
  // is added before the appended line, and an empty file still gets a leading line feed. A file
  // that is not UTF-8 is left alone and reported as not mounted.
  const std::vector<Case> cases = {
      {"listed in other case", "IMG MODELS\\GTA3.IMG\ncdimage MODELS\\VELMORA_VEHICLES.IMG\n",
       "IMG MODELS\\GTA3.IMG\ncdimage MODELS\\VELMORA_VEHICLES.IMG\n", true},
      {"one line without line feed", "IMG MODELS\\GTA3.IMG",
       "IMG MODELS\\GTA3.IMG\n" + std::string(ARCHIVE_LINE), true},
      {"ends with line feed", "IMG MODELS\\GTA3.IMG\n", "IMG MODELS\\GTA3.IMG\n" + std::string(ARCHIVE_LINE),
       true},
      {"empty", "", "\n" + std::string(ARCHIVE_LINE), true},
      {"not utf-8", "IMG \xFF\n", "IMG \xFF\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    write_bytes(Paths(game).gta_dat, c.before);
    auto result = compile_vehicle_data(game.text(), std::string(NO_VEHICLES));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_bytes(Paths(game).gta_dat), c.after);
    EXPECT_EQ(result->img_container_mounted, c.mounted);
  }
  GameFolder game;
  // A folder at gta.dat's path cannot be read or extended; the command still succeeds but reports
  // the archive as not mounted.
  fs::create_directories(Paths(game).gta_dat);
  auto result = compile_vehicle_data(game.text(), std::string(NO_VEHICLES));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->img_container_mounted);
}

TEST(VehicleData, LimitAdjusterGetsOnlyTheMissingSections) {
  struct Case {
    std::string name;
    std::optional<std::string> before;
    std::string after;
  };
  const std::string all_blocks =
      std::string(VEHICLES_BLOCK) + std::string(HANDLING_BLOCK) + std::string(IMG_BLOCK);
  // A section header counts when found anywhere, even after a comment mark, but only in upper
  // case; a file that is not UTF-8 is replaced by the defaults and every block even though it
  // names [VEHICLES].
  const std::vector<Case> cases = {
      {"missing", {}, std::string(DEFAULT_LIMITS) + all_blocks},
      {"not utf-8", "[VEHICLES]\n\xFF", std::string(DEFAULT_LIMITS) + all_blocks},
      {"vehicles header in a comment", "; [VEHICLES] elsewhere",
       "; [VEHICLES] elsewhere" + std::string(HANDLING_BLOCK) + std::string(IMG_BLOCK)},
      {"header in other case counts as missing", "[vehicles]\n[HANDLING.CFG]\n[IMG ARCHIVES]\n",
       "[vehicles]\n[HANDLING.CFG]\n[IMG ARCHIVES]\n" + std::string(VEHICLES_BLOCK)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    if (c.before) write_bytes(Paths(game).limits, *c.before);
    auto result = compile_vehicle_data(game.text(), std::string(NO_VEHICLES));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_bytes(Paths(game).limits), c.after);
    EXPECT_TRUE(result->fastman_configured);
  }
}

TEST(VehicleData, SettingsFileAlreadyHoldsEverySection) {
  GameFolder game;
  // apply_game_settings writes the limits file with all three sections, so compile finds every
  // header, appends nothing and leaves the 2048 limit readable.
  ASSERT_TRUE(apply_game_settings(game.text(), {2048, "high", true}).ok());
  const auto before = read_bytes(Paths(game).limits);
  ASSERT_TRUE(compile_vehicle_data(game.text(), std::string(NO_VEHICLES)).ok());
  EXPECT_EQ(read_bytes(Paths(game).limits), before);
  EXPECT_EQ(load_game_settings(game.text()).memory_limit, 2048u);
}

TEST(VehicleData, LimitAdjusterThatCannotBeWrittenOnlyClearsTheFlag) {
  GameFolder game;
  // A folder at the limits path: the command skips that step, still succeeds and reports
  // fastman_configured as false.
  fs::create_directories(Paths(game).limits);
  auto result = compile_vehicle_data(game.text(), std::string(NO_VEHICLES));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->fastman_configured);
}

TEST(VehicleData, FailuresStopWithTheirText) {
  {
    GameFolder game;
    // Invalid JSON fails before any file or folder is touched, with the parser's own message.
    auto result = compile_vehicle_data(game.text(), "{");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "EOF while parsing an object at line 1 column 1");
    EXPECT_TRUE(fs::is_empty(game.path()));  // nothing written
  }
  {
    GameFolder game;
    // A file named models blocks the archive's folder; handling.cfg exists because it came first,
    // and data does not because gta.dat comes after the archive.
    write_bytes(game / "models", "a file where the folder goes");
    auto result = compile_vehicle_data(game.text(), std::string(TWO_VEHICLES));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), platform::failure_text(platform::Failure::AlreadyExists));
    EXPECT_EQ(read_bytes(Paths(game).handling), HANDLING_TWO);  // done before the failure
    EXPECT_FALSE(fs::exists(game / "data"));
  }
  {
    // Cut at the NUL the path would be the game folder itself, whose models the purge would take.
    GameFolder game;
    write_bytes(game / "own" / "keep.dff", "x");
    auto result = compile_vehicle_data(game.text() + std::string("\0", 1), std::string(TWO_VEHICLES));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), platform::failure_text(platform::Failure::InvalidName));
    std::uint64_t removed = 0;
    // The purge given the same NUL-ended root must also refuse it and remove nothing.
    purge_loose_vehicle_assets({game.text() + std::string("\0", 1), ""}, removed);
    EXPECT_EQ(removed, 0u);
    EXPECT_TRUE(fs::exists(game / "own" / "keep.dff"));
  }
  {
    GameFolder game;
    TestLinks links;
    // A relative link named modloader points at itself and can never resolve, which the system
    // reports as too many links.
    ASSERT_TRUE(links.make(LinkKind::ToFolder, "modloader", game / "modloader"));  // a link to itself
    auto result = compile_vehicle_data(game.text(), std::string(TWO_VEHICLES));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), platform::failure_text(platform::Failure::TooManyLinks));
  }
  {
    GameFolder game;
    // A folder at vehicles.ide's path fails the first write, so handling.cfg, written after it,
    // never appears.
    fs::create_directories(Paths(game).ide);
    auto result = compile_vehicle_data(game.text(), std::string(TWO_VEHICLES));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), platform::failure_text(platform::Failure::IsAFolder));
    EXPECT_FALSE(fs::exists(Paths(game).handling));
  }
}

TEST(VehicleData, PurgeRemovesLooseModelsButNotDataFoldersOrLinkedFolders) {
  GameFolder game;
  GameFolder outside;
  TestLinks links;
  const Paths paths(game);
  const fs::path& v = paths.vehicles;
  // The purge works by file extension as std::filesystem splits it, matching .dff and .txd in any
  // letter case. So car.dff.bak is kept, .dff alone has no extension and stays, and ..txd goes.
  // Nothing under a folder named data is touched at any depth. A folder emptied by the purge is
  // removed, while mixed is kept because notes.txt remains.
  for (const char* name :
       {"car.DFF", "car.txd", "car.dff.bak", ".dff", "..txd", "readme.txt", "data/kept.dff",
        "deep/data/kept.txd", "only/models/a.dff", "only/b.TXD", "mixed/c.dff", "mixed/notes.txt"}) {
    write_bytes(v / name, "x");
  }
  write_bytes(outside / "far.dff", "x");
  write_bytes(outside / "target.dff", "x");
  // Folder links, even one named like a model file, are kept and not entered, so nothing outside
  // is removed.
  ASSERT_TRUE(links.make(LinkKind::ToFolder, outside.path(), v / "linked"));
  ASSERT_TRUE(links.make(LinkKind::ToFolder, outside.path(), v / "linked.dff"));
  ASSERT_TRUE(links.make(LinkKind::ToFile, outside / "target.dff", v / "link-to-file.dff"));

  std::uint64_t removed = 5;  // the count is added to
  purge_loose_vehicle_assets({game.path(), "modloader/velmora-pack/vehicles"}, removed);
  // The link to a file goes as the link. Wine: removing it would remove its target, so it stays.
  const bool link_removed = !platform::testing::links_removed_as_their_targets().has_value();
  // Seven removals here: car.DFF, car.txd, ..txd, only/models/a.dff, only/b.TXD, mixed/c.dff and
  // the file link; 5 + 7 = 12, or 11 where the link stays.
  EXPECT_EQ(removed, 5u + (link_removed ? 7u : 6u));

  const auto present = [](const fs::path& path) {
    return fs::exists(fs::symlink_status(path)) || platform::testing::is_link(path);
  };
  for (const char* gone : {"car.DFF", "car.txd", "..txd", "only", "mixed/c.dff"}) {
    EXPECT_FALSE(present(v / gone)) << gone;
  }
  EXPECT_EQ(present(v / "link-to-file.dff"), !link_removed);
  for (const char* kept : {"car.dff.bak", ".dff", "readme.txt", "data/kept.dff", "deep/data/kept.txd",
                           "mixed/notes.txt", "linked", "linked.dff"}) {
    EXPECT_TRUE(present(v / kept)) << kept;
  }
  EXPECT_TRUE(fs::exists(outside / "far.dff"));
  EXPECT_TRUE(fs::exists(outside / "target.dff"));
  EXPECT_TRUE(fs::exists(v));

  std::uint64_t none = 0;
  // A vehicles folder that does not exist is no error and removes nothing.
  purge_loose_vehicle_assets({game.path(), "no-such-folder"}, none);
  EXPECT_EQ(none, 0u);
}

TEST(VehicleData, LinkedPackFoldersAreUsedOnlyWhileTheyStayInsideTheGameFolder) {
  // "modloader", "velmora-pack" or the vehicles folder linked out of the game folder: the command
  // fails as for a folder it cannot make, and the models out there stay.
  for (const char* linked : {"modloader", "modloader/velmora-pack", "modloader/velmora-pack/vehicles"}) {
    SCOPED_TRACE(linked);
    GameFolder game;
    GameFolder outside;
    TestLinks links;
    write_bytes(outside / "car.dff", "x");
    write_bytes(outside / "velmora-pack/vehicles/car.dff", "x");
    write_bytes(outside / "vehicles/car.dff", "x");
    // Creates the parent of the linked name, so only its last component is the link.
    fs::create_directories((game / linked).parent_path());
    ASSERT_TRUE(links.make(LinkKind::ToFolder, outside.path(), game / linked));
    auto result = compile_vehicle_data(game.text(), std::string(TWO_VEHICLES));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), platform::failure_text(platform::Failure::LeavesFolder));
    std::uint64_t removed = 0;
    purge_loose_vehicle_assets({game.path(), "modloader/velmora-pack/vehicles"}, removed);
    EXPECT_EQ(removed, 0u);
    for (const char* kept : {"car.dff", "velmora-pack/vehicles/car.dff", "vehicles/car.dff"}) {
      EXPECT_TRUE(fs::exists(outside / kept)) << kept;
    }
    // Outside holds car.dff, velmora-pack, velmora-pack/vehicles and its car.dff, and vehicles and
    // its car.dff: six entries, so the failed run created nothing there.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(outside.path()), {}), 6);  // nothing added
  }
  // A pack folder linked to another folder inside the game folder works as the folder itself.
  GameFolder game;
  TestLinks links;
  write_bytes(game / "packs/current/vehicles/car.dff", "x");
  fs::create_directories(game / "modloader");
  // Relative to modloader, ../packs/current resolves to game/packs/current, which is inside the
  // game folder.
  ASSERT_TRUE(links.make(LinkKind::ToFolder, "../packs/current", game / "modloader/velmora-pack"));
  auto result = compile_vehicle_data(game.text(), std::string(TWO_VEHICLES));
  ASSERT_TRUE(result.ok()) << result.error();
  // The one model in the linked folder is purged, and the data files are written through the link.
  EXPECT_EQ(result->loose_assets_purged, 1u);
  EXPECT_FALSE(fs::exists(game / "packs/current/vehicles/car.dff"));
  EXPECT_EQ(read_bytes(game / "packs/current/vehicles/data/handling.cfg"), HANDLING_TWO);
}

TEST(VehicleData, CompileCountsThePurgedFiles) {
  GameFolder game;
  // A model one folder down and one at the top both count, giving 2, and the old folder is removed
  // once emptied.
  write_bytes(Paths(game).vehicles / "old" / "a.dff", "x");
  write_bytes(Paths(game).vehicles / "b.txd", "x");
  auto result = compile_vehicle_data(game.text(), std::string(NO_VEHICLES));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->loose_assets_purged, 2u);
  EXPECT_FALSE(fs::exists(Paths(game).vehicles / "old"));
  EXPECT_EQ(read_bytes(Paths(game).ide), IDE_NONE);  // the data folder is never purged
}

}  // namespace
}  // namespace velmora::game
