/*
 * Tests check_game_files and clean_prohibited_scripts against temporary game folders. The status
 * answers "installed" only when both "gta_sa.exe" and "samp.dll" are present, and it lists
 * prohibited names at the folder's top level in the order of PROHIBITED_SCRIPT_NAMES. Dangling
 * links, a missing folder or a path holding a NUL count as nothing present. The clean-up removes
 * read-only entries and removes links without following them. It stops at the first removal the
 * system refuses and reports that refusal's text. UndeletableFile makes such a refusal happen on
 * Linux and Windows.
 */
#include "game/game_files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "game_folder.h"
#include "platform/failure.h"
#include "platform/tests/test_links.h"
#include "velmora/os_error.h"

namespace velmora::game {
namespace {

namespace fs = std::filesystem;
using platform::testing::LinkKind;
using platform::testing::TestLinks;
using testing::GameFolder;
using testing::write_bytes;

bool exists_no_follow(const fs::path& path) {
  // symlink_status does not follow links, so a link left behind, even a dangling one, still counts
  // as existing. Plain fs::exists would follow it.
  return fs::exists(fs::symlink_status(path));
}

TEST(GameFilesStatus, ReportsInstallationAndPresentScriptsInListOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string expected;
  };
  // Results are compared as JSON text, so key order and list order are part of what is checked. In
  // "all five" the list follows the names' fixed order, not the order the entries were made.
  const std::vector<Case> cases = {
      {"empty folder",
       {},
       {},
       R"({"is_installed":false,"has_prohibited_scripts":false,"prohibited_files":[]})"},
      {"game only",
       {"gta_sa.exe"},
       {},
       R"({"is_installed":false,"has_prohibited_scripts":false,"prohibited_files":[]})"},
      {"client only",
       {"samp.dll"},
       {},
       R"({"is_installed":false,"has_prohibited_scripts":false,"prohibited_files":[]})"},
      {"game folder and client",
       {"samp.dll"},
       {"gta_sa.exe"},
       R"({"is_installed":true,"has_prohibited_scripts":false,"prohibited_files":[]})"},
      {"all five, made in reverse",
       {"gta_sa.exe", "samp.dll", "monetloader", "libmonetloader.so", "SAMPFUNCS.asi"},
       {"moonloader", "MoonLoader.asi"},
       R"({"is_installed":true,"has_prohibited_scripts":true,"prohibited_files":["MoonLoader.asi","moonloader","SAMPFUNCS.asi","libmonetloader.so","monetloader"]})"},
      {"only in a subfolder",
       {"modloader/moonloader", "modloader/SAMPFUNCS.asi"},
       {},
       R"({"is_installed":false,"has_prohibited_scripts":false,"prohibited_files":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    // Entries are created as given, so "gta_sa.exe" can be a folder; the "game folder and client"
    // case shows that still counts as installed. Entries inside "modloader" are never reported.
    for (const auto& file : c.files) write_bytes(game / file, "");
    for (const auto& folder : c.folders) fs::create_directories(game / folder);
    EXPECT_EQ(json::to_json_text(check_game_files(game.text())), c.expected);
  }
}

// Wine lays these out as Unix links (make_link); it lists no dangling one and answers "not found"
// for it, as Windows answers for a dangling link. The links go before the folder is emptied
// (TestLinks): emptying it with them in place never ended under Wine (test_links.h).
TEST(GameFilesStatus, MissingFolderAndDanglingLinksCountAsAbsent) {
  GameFolder game;
  TestLinks links;
  ASSERT_TRUE(links.make(LinkKind::ToFolder, game / "nowhere", game / "moonloader"));
  ASSERT_TRUE(links.make(LinkKind::ToFile, game / "samp.dll.real", game / "samp.dll"));
  write_bytes(game / "gta_sa.exe", "");
  // At this point "samp.dll" is a link with no target, so the folder is not installed and the
  // dangling "moonloader" link is not listed.
  EXPECT_EQ(json::to_json_text(check_game_files(game.text())),
            R"({"is_installed":false,"has_prohibited_scripts":false,"prohibited_files":[]})");
  write_bytes(game / "samp.dll.real", "");
  // Once the link's target exists, the "samp.dll" link counts as present.
  EXPECT_TRUE(check_game_files(game.text()).is_installed);
  EXPECT_EQ(json::to_json_text(check_game_files((game / "missing").string())),
            R"({"is_installed":false,"has_prohibited_scripts":false,"prohibited_files":[]})");
}

TEST(CleanProhibitedScripts, RemovesFilesAndFoldersOfEveryNameReadOnlyOnesIncluded) {
  GameFolder game;
  write_bytes(game / "moonloader", "a file without extension");
  write_bytes(game / "MoonLoader.asi" / "lib" / "script.lua", "x");
  write_bytes(game / "monetloader" / "inner" / "locked.txt", "x");
  write_bytes(game / "SAMPFUNCS.asi", "x");
  write_bytes(game / "modloader" / "moonloader" / "keep.lua", "x");
  // A read-only file, a read-only file inside a folder, and folders without write permission all
  // still have to go.
  fs::permissions(game / "SAMPFUNCS.asi", fs::perms::owner_read);
  fs::permissions(game / "monetloader" / "inner" / "locked.txt", fs::perms::owner_read);
  fs::permissions(game / "monetloader" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(game / "monetloader", fs::perms::owner_read | fs::perms::owner_exec);

  ASSERT_TRUE(clean_prohibited_scripts(game.text()).ok());
  for (const auto name : PROHIBITED_SCRIPT_NAMES) EXPECT_FALSE(exists_no_follow(game / name)) << name;
  // Only top-level names are removed; the same name deeper in "modloader" stays.
  EXPECT_TRUE(fs::exists(game / "modloader" / "moonloader" / "keep.lua"));
  EXPECT_TRUE(check_game_files(game.text()).prohibited_files.empty());
  // A second run finds nothing and still succeeds, so absent names are not errors.
  EXPECT_TRUE(clean_prohibited_scripts(game.text()).ok());  // nothing left to do
}

TEST(CleanProhibitedScripts, GamePathHoldingANulNamesNothing) {
  // Cut at the NUL the path would be the folder itself, and every name would seem present in it.
  GameFolder game;
  write_bytes(game / "gta_sa.exe", "");
  write_bytes(game / "samp.dll", "");
  write_bytes(game / "moonloader" / "main.lua", "x");
  // The two-argument constructor gives a one-character NUL string; the plain literal "\0" would
  // give an empty one.
  const std::string with_nul = game.text() + std::string("\0", 1);
  EXPECT_EQ(json::to_json_text(check_game_files(with_nul)),
            R"({"is_installed":false,"has_prohibited_scripts":false,"prohibited_files":[]})");
  // The clean-up answers success yet removes nothing, as the next two checks confirm.
  EXPECT_TRUE(clean_prohibited_scripts(with_nul).ok());
  EXPECT_TRUE(fs::exists(game / "moonloader" / "main.lua"));
  EXPECT_TRUE(fs::exists(game / "gta_sa.exe"));
}

TEST(CleanProhibitedScripts, LinksAreRemovedAsLinksAndNeverFollowed) {
  GameFolder game;
  GameFolder outside;
  TestLinks links;
  // The link targets live in a second temporary folder, so the last two checks show whether
  // anything outside the game folder was touched.
  write_bytes(outside / "scripts" / "keep.lua", "x");
  write_bytes(outside / "plugin.asi", "x");
  ASSERT_TRUE(links.make(LinkKind::ToFolder, outside / "scripts", game / "moonloader"));
  ASSERT_TRUE(links.make(LinkKind::ToFile, outside / "plugin.asi", game / "SAMPFUNCS.asi"));
  write_bytes(game / "monetloader" / "own.lua", "x");
  // A link nested inside a real prohibited folder: removing "monetloader" must drop this link
  // without emptying "scripts".
  ASSERT_TRUE(links.make(LinkKind::ToFolder, outside / "scripts", game / "monetloader" / "linked"));

  const auto cleaned = clean_prohibited_scripts(game.text());
  if (const auto refused = platform::testing::links_removed_as_their_targets()) {
    // Wine: a link would take what it leads to with it, so the first one stops the clean-up with
    // the link left in place.
    ASSERT_FALSE(cleaned.ok()) << *refused;
    // The refusal's text is the LeavesFolder failure text, and the first link is left as it was.
    EXPECT_EQ(cleaned.error(), platform::failure_text(platform::Failure::LeavesFolder));
    EXPECT_TRUE(platform::testing::is_link(game / "moonloader"));
  } else {
    ASSERT_TRUE(cleaned.ok()) << cleaned.error();
    for (const char* name : {"moonloader", "SAMPFUNCS.asi", "monetloader"}) {
      EXPECT_FALSE(exists_no_follow(game / name)) << name;
    }
  }
  EXPECT_TRUE(fs::exists(outside / "scripts" / "keep.lua"));
  EXPECT_TRUE(fs::exists(outside / "plugin.asi"));
}

// A file that not even its owner can remove while the object lives. Linux: marked immutable (which
// takes a file system and rights that allow it). Windows: held open without sharing its deletion.
class UndeletableFile {
 public:
  // ok_ records whether the lock took hold; the destructor undoes it only then, and the test is
  // skipped when it did not.
  explicit UndeletableFile(const fs::path& path) : path_(path) { ok_ = set(true); }
  UndeletableFile(const UndeletableFile&) = delete;
  UndeletableFile& operator=(const UndeletableFile&) = delete;
  ~UndeletableFile() {
    if (ok_) set(false);
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
#ifdef _WIN32
  bool set(bool on) {
    if (!on) return CloseHandle(handle_) != 0;
    // The share mode leaves out FILE_SHARE_DELETE, so any delete attempt while this handle is open
    // is refused with a sharing violation.
    handle_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  bool set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes and the file's other
    // attributes stay.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
#endif
  fs::path path_;
  bool ok_ = false;
};

TEST(CleanProhibitedScripts, FirstFailedRemovalStopsWithItsText) {
  GameFolder game;
  // In name order, "MoonLoader.asi" comes first, then "moonloader" with its locked file, then
  // "libmonetloader.so".
  write_bytes(game / "MoonLoader.asi", "x");
  write_bytes(game / "moonloader" / "a.lua", "x");
  write_bytes(game / "moonloader" / "locked.lua", "x");
  write_bytes(game / "libmonetloader.so", "x");
  const UndeletableFile lock(game / "moonloader" / "locked.lua");
  if (!lock.ok()) GTEST_SKIP() << "this file system or user cannot make a file immutable";

  const auto cleaned = clean_prohibited_scripts(game.text());
  ASSERT_FALSE(cleaned.ok());
  // The system's text and number of the refusal: Linux's for an immutable file, Windows' for a file
  // in use.
#ifdef _WIN32
  EXPECT_EQ(cleaned.error(), os_error_text(ERROR_SHARING_VIOLATION));
#else
  EXPECT_EQ(cleaned.error(), "Operation not permitted (os error 1)");
#endif
  // The stop point shows in the folder: the name before the locked one is gone, and the failed
  // folder and every later name remain.
  EXPECT_FALSE(fs::exists(game / "MoonLoader.asi"));
  EXPECT_TRUE(fs::exists(game / "libmonetloader.so"));
  // The status lists what is left in name order.
  EXPECT_EQ(check_game_files(game.text()).prohibited_files,
            (std::vector<std::string>{"moonloader", "libmonetloader.so"}));
}

}  // namespace
}  // namespace velmora::game
