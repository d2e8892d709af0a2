/*
 * Tests the pre-flight pieces: the GiB text and its rounding, the flags and details text of a
 * result, the JSON key order, the choice of a mount point from a disk list, and the fallback order
 * of the free-space query. `FixedDiskSpace` feeds that query figures chosen by each test.
 * `RuntimeProbeTest` gives each probe test a fresh game folder and a fake system root for the
 * fixed Windows paths, and clears the root afterwards so later tests see none.
 */
#include "runtimes/preflight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/system_folders.h"
#include "platform/tests/backend_variants.h"
#include "support/scratch_folder.h"

namespace velmora::runtimes {
namespace {

// One GiB, 2^30 bytes; the GB in the texts is counted in this unit.
constexpr std::uint64_t GIB = 1ULL << 30;

// 2684354560 / 2^30 is exactly 2.5, so the expected text needs no rounding.
const std::string DISK_ISSUE_2_5 = "Low disk space (2.5 GB < 10 GB required)";
const std::string DIRECTX_ISSUE = "DirectX 9 End-User Runtime (d3dx9_43.dll) missing";
const std::string VCREDIST_ISSUE = "Visual C++ 2015-2022 x86 Redistributable (vcruntime140.dll) missing";

TEST(FormatGib, RoundsTheExactQuotientToATenthWithTiesToEven) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0"},
      {2'684'354'560, "2.5"},
      {GIB / 4, "0.2"},                // 0.25 exactly: tie, even digit below
      {3 * GIB / 4, "0.8"},            // 0.75 exactly: tie, even digit above
      {9 * GIB + GIB / 4, "9.2"},      // 9.25
      {9 * GIB + 3 * GIB / 4, "9.8"},  // 9.75
      {10'737'418'239, "10.0"},
      {10 * GIB, "10.0"},
      {1'127'428'915, "1.0"},  // just under 1.05: the binary value decides, not a decimal guess
      {1'127'428'916, "1.1"},  // just over 1.05
      {ASSUMED_FREE_DISK_BYTES, "50.0"},
      {5000 * GIB + GIB / 20 * 19, "5000.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_gib(c.bytes), c.text) << c.bytes;
}

// 10 GiB − 1 prints "10.0" yet is not sufficient: the comparison uses bytes, not the rounded text.
// Issues are joined with "; " in the order disk, DirectX, VC++, and ready needs all three flags.
TEST(MakePreflightResult, DetailsAndFlags) {
  const struct {
    std::uint64_t bytes;
    bool directx;
    bool vcredist;
    bool sufficient;
    bool ready;
    std::string details;
  } cases[] = {
      {10 * GIB, true, true, true, true,
       "Pre-flight OK. Free disk: 10.0 GB. DirectX 9 & VC++ 2015-2022 x86 verified."},
      {10 * GIB - 1, true, true, false, false, "Low disk space (10.0 GB < 10 GB required)"},
      {2'684'354'560, false, false, false, false,
       DISK_ISSUE_2_5 + "; " + DIRECTX_ISSUE + "; " + VCREDIST_ISSUE},
      {2'684'354'560, true, false, false, false, DISK_ISSUE_2_5 + "; " + VCREDIST_ISSUE},
      {20 * GIB, false, false, true, false, DIRECTX_ISSUE + "; " + VCREDIST_ISSUE},
      {20 * GIB, true, false, true, false, VCREDIST_ISSUE},
      {20 * GIB, false, true, true, false, DIRECTX_ISSUE},
  };
  for (const auto& c : cases) {
    const PreflightResult result = make_preflight_result(c.bytes, c.directx, c.vcredist);
    EXPECT_EQ(result.disk_space_available_bytes, c.bytes);
    EXPECT_EQ(result.disk_space_required_bytes, REQUIRED_DISK_BYTES);
    EXPECT_EQ(result.has_sufficient_disk, c.sufficient) << c.bytes;
    EXPECT_EQ(result.has_directx, c.directx);
    EXPECT_EQ(result.has_vcredist, c.vcredist);
    EXPECT_EQ(result.is_ready, c.ready);
    EXPECT_EQ(result.details, c.details);
  }
}

// 10737418240 is REQUIRED_DISK_BYTES; the expected text also fixes the key spelling the page
// reads.
TEST(PreflightResultJson, KeysInDeclarationOrder) {
  const PreflightResult result = make_preflight_result(2'684'354'560, true, false);
  EXPECT_EQ(json::to_json_text(result),
            R"({"disk_space_available_bytes":2684354560,"disk_space_required_bytes":10737418240,)"
            R"("has_sufficient_disk":false,"has_directx":true,"has_vcredist":false,"is_ready":false,)"
            R"("details":"Low disk space (2.5 GB < 10 GB required); Visual C++ 2015-2022 x86 )"
            R"(Redistributable (vcruntime140.dll) missing"})");
}

using Disks = std::vector<platform::MountedDisk>;

// "/mnt/gam" gets 2 because "/mnt/games" ends past the path's last component, so only "/mnt" and
// "/" cover it.
TEST(FreeBytesFromDiskList, LongestCoveringMountPointOfWholeComponents) {
  const Disks disks = {{"/", 1}, {"/mnt", 2}, {"/mnt/games", 3}, {"/srv", 5}};
  const struct {
    const char* path;
    std::uint64_t expected;
  } cases[] = {
      {"/mnt/games/velmora", 3},
      {"/mnt/games", 3},
      {"/mnt/games2/velmora", 2},  // a folder name must match whole
      {"/mnt/gam", 2},
      {"/srv/x", 5},
      {"/home/player/game", 1},
      {"/Mnt/games", 1},  // folder names match exactly
  };
  for (const auto& c : cases) EXPECT_EQ(free_bytes_from_disk_list(c.path, disks), c.expected) << c.path;
}

// Mount points of equal length keep the first listed; when none covers the path, the first disk
// answers; with no disks, the assumed figure does.
TEST(FreeBytesFromDiskList, PicksLongestTextThenFirstListed) {
  // "/mnt/games/" (11 characters) beats "/mnt/games" (10) when both cover the path.
  EXPECT_EQ(free_bytes_from_disk_list("/mnt/games/x", {{"/mnt/games", 3}, {"/mnt/games/", 4}}), 4u);
  EXPECT_EQ(free_bytes_from_disk_list("/data/x", {{"/data", 7}, {"/data", 8}}), 7u);
  EXPECT_EQ(free_bytes_from_disk_list("/home/x", {{"/mnt", 2}, {"/srv", 5}}), 2u);  // none covers: first
  EXPECT_EQ(free_bytes_from_disk_list("/home/x", {}), ASSUMED_FREE_DISK_BYTES);
}

// Free-space figures chosen by the test; the query fails for paths in `missing`.
class FixedDiskSpace : public DiskSpaceSource {
 public:
  // Only the exact text in `queryable` succeeds; every other path, relative or absolute, fails, so
  // the disk list has to answer.
  Result<std::uint64_t> user_free_bytes(const std::string& path) const override {
    if (path == queryable) return queryable_bytes;
    return make_error("No such file or directory (os error 2)");
  }
  std::vector<platform::MountedDisk> disks() const override { return disk_list; }
  std::optional<std::filesystem::path> current_folder() const override { return current; }

  std::string queryable;
  std::uint64_t queryable_bytes = 0;
  Disks disk_list;
  std::optional<std::filesystem::path> current;
};

// An absolute path in the system's own form below its root: "/srv" on Linux, "C:\srv" on Windows
// (where a relative path without a current folder is taken from the drive's root).
std::string absolute(std::string rest) {
#ifdef _WIN32
  // Backslashes are used so the built path matches the form the code under test produces on
  // Windows.
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return "C:\\" + rest;
#else
  return "/" + rest;
#endif
}

// Traces: "games/velmora" joined to current "/srv/data" is covered longest by "/srv/data/games" →
// 6. "" stands for "/srv/data" itself, which that mount point does not cover, so "/srv" → 4. With
// no current folder, "srv/data/games" is joined to the root → 6.
TEST(AvailableDiskBytes, VolumeQueryFirstThenDiskListForTheAbsolutePath) {
  FixedDiskSpace source;
  source.queryable = absolute("games/velmora");
  source.queryable_bytes = 123;
  source.disk_list = {{absolute(""), 1}, {absolute("srv"), 4}, {absolute("srv/data/games"), 6}};
  source.current = absolute("srv/data");
  EXPECT_EQ(available_disk_bytes(absolute("games/velmora"), source), 123u);
  EXPECT_EQ(available_disk_bytes(absolute("games/other"), source), 1u);
  EXPECT_EQ(available_disk_bytes("games/velmora", source), 6u);  // joined onto the current folder
  EXPECT_EQ(available_disk_bytes("", source), 4u);               // the current folder itself
  source.current.reset();
  EXPECT_EQ(available_disk_bytes("srv/data/games", source), 6u);  // joined onto the root
  source.disk_list.clear();
  EXPECT_EQ(available_disk_bytes(absolute("games/other"), source), ASSUMED_FREE_DISK_BYTES);
}

// A game folder and a system root, each a fresh folder; the root is cleared again afterwards.
class RuntimeProbeTest : public ::testing::Test {
 protected:
  // The fixed system paths resolve under root()/drive_c/Windows, so files placed there stand for
  // the system copies.
  void SetUp() override {
    std::filesystem::create_directories(game());
    platform::set_system_root(root());
  }
  // Clearing the root matters because it is process-wide state shared with later tests.
  void TearDown() override { platform::set_system_root(std::nullopt); }

  std::filesystem::path game() const { return scratch_ / "game"; }
  std::filesystem::path root() const { return scratch_ / "root"; }
  std::filesystem::path system_folder(const char* name) const {
    return root() / "drive_c" / "Windows" / name;
  }
  // Creates missing parent folders so a system path can be placed under a root that does not exist
  // yet.
  static void place_file(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "MZ";
  }

  testing::ScratchFolder scratch_;
};

TEST_F(RuntimeProbeTest, FindsEachRuntimeAtAnyOfItsThreePlaces) {
  for (const char* file : {"d3dx9_43.dll", "vcruntime140.dll"}) {
    // Wipes the root too, so files left from the previous runtime's pass cannot count; the system
    // root still points at the same path and `place_file` re-creates it.
    std::filesystem::remove_all(scratch_.path());
    std::filesystem::create_directories(game());
    const bool is_directx = std::string(file) == "d3dx9_43.dll";
    const auto probe = [&] {
      return is_directx ? has_directx_runtime(game().string()) : has_vcredist_runtime(game().string());
    };
    EXPECT_FALSE(probe()) << file;
    // Each place is placed and then removed alone, so a pass proves that this place by itself is
    // enough.
    for (const auto& place :
         {game() / file, system_folder("SysWOW64") / file, system_folder("System32") / file}) {
      place_file(place);
      EXPECT_TRUE(probe()) << place;
      std::filesystem::remove(place);
      EXPECT_FALSE(probe()) << place;
    }
    // Only its own file counts: the other runtime's file in every place does not.
    const char* other = is_directx ? "vcruntime140.dll" : "d3dx9_43.dll";
    // The other runtime's file goes in the game folder and in System32; SysWOW64 is left empty.
    place_file(game() / other);
    place_file(system_folder("System32") / other);
    EXPECT_FALSE(probe()) << file;
  }
}

// A folder named like the DLL counts, a link to a missing target does not, and the same link
// counts once it points at a real file. The old link is removed first because its path is taken.
TEST_F(RuntimeProbeTest, FolderOfThatNameCountsDanglingLinkDoesNot) {
  std::filesystem::create_directories(game() / "d3dx9_43.dll");
  EXPECT_TRUE(has_directx_runtime(game().string()));
  using platform::testing::LinkKind;
  const auto link = game() / "vcruntime140.dll";
  ASSERT_EQ(platform::testing::make_link(LinkKind::ToFile, scratch_ / "nowhere.dll", link), std::nullopt);
  EXPECT_FALSE(has_vcredist_runtime(game().string()));
  place_file(scratch_ / "target.dll");
  platform::testing::remove_link(link);
  ASSERT_EQ(platform::testing::make_link(LinkKind::ToFile, scratch_ / "target.dll", link), std::nullopt);
  EXPECT_TRUE(has_vcredist_runtime(game().string()));
}

// A NUL ends the name early for the system: "game\0x" must not be taken for "game", which exists.
TEST_F(RuntimeProbeTest, GameFolderNameWithANulFindsNothingInTheGameFolder) {
  place_file(game() / "d3dx9_43.dll");
  // The length 2 keeps the NUL; a plain literal would end the string before it.
  const std::string with_nul = game().string() + std::string("\0x", 2);
  EXPECT_TRUE(has_directx_runtime(game().string()));
  EXPECT_FALSE(has_directx_runtime(with_nul));
  EXPECT_FALSE(has_vcredist_runtime(with_nul));
  place_file(system_folder("System32") / "vcruntime140.dll");
  EXPECT_TRUE(has_vcredist_runtime(with_nul)) << "the fixed system places are still asked";
}

#ifndef _WIN32
// Every Windows system has its Windows folder (Wine's holds its own d3dx9_43.dll), so this case is
// Linux's.
TEST_F(RuntimeProbeTest, WithoutAWindowsFolderOnlyTheGameFolderCounts) {
  // With the root cleared, the fixed system places resolve to nothing, so the System32 copy is
  // ignored.
  place_file(system_folder("System32") / "d3dx9_43.dll");
  place_file(game() / "vcruntime140.dll");
  platform::set_system_root(std::nullopt);
  EXPECT_FALSE(has_directx_runtime(game().string()));
  EXPECT_TRUE(has_vcredist_runtime(game().string()));
}
#endif

// The default `queryable` never matches the game path and the disk list is empty, so the free
// space falls back to 50 GiB → "50.0".
TEST_F(RuntimeProbeTest, ReadyWhenEverythingIsThere) {
  place_file(system_folder("SysWOW64") / "d3dx9_43.dll");
  place_file(system_folder("System32") / "vcruntime140.dll");
  FixedDiskSpace source;  // neither the volume nor any disk can be asked
  const PreflightResult result = run_preflight_checks(game().string(), source);
  EXPECT_EQ(result, make_preflight_result(ASSUMED_FREE_DISK_BYTES, true, true));
  EXPECT_EQ(result.details, "Pre-flight OK. Free disk: 50.0 GB. DirectX 9 & VC++ 2015-2022 x86 verified.");
}

// Uses the platform source; a figure other than the assumed one shows that the real volume
// answered.
TEST_F(RuntimeProbeTest, CommandAsksTheRealVolume) {
  place_file(game() / "d3dx9_43.dll");
  const PreflightResult result = check_preflight_runtimes(game().string());
  EXPECT_TRUE(result.has_directx);
  EXPECT_FALSE(result.has_vcredist);
  EXPECT_GT(result.disk_space_available_bytes, 0u);
  EXPECT_NE(result.disk_space_available_bytes, ASSUMED_FREE_DISK_BYTES);
}

}  // namespace
}  // namespace velmora::runtimes
