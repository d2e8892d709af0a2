/*
 * Tests for path_lies_under on Windows and POSIX spellings. The cases cover separators of either
 * kind, repeated and trailing separators, "." names, drive-letter case and ".." kept as written.
 */
#include "velmora/path_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velmora {
namespace {

TEST(PathText, LyingUnderAFolderComparesComponents) {
  struct Case {
    std::string_view path;
    std::string_view folder;
    bool under;
  };
  // "gta" against "GTA" fails because only the drive folds. A relative folder has no "/" root
  // component, so it differs from a rooted path at its first part. An empty folder has no
  // components, so every path lies under it.
  const Case cases[] = {
      {"C:\\Games\\GTA\\gta_sa.exe", "C:\\Games\\GTA", true},
      {"C:\\Games\\GTA\\cef\\cef_process.exe", "C:\\Games\\GTA", true},
      {"c:\\Games\\GTA\\gta_sa.exe", "C:/Games/GTA/", true},
      {"C:\\Games\\GTA\\gta_sa.exe", "C:\\\\Games\\.\\GTA\\\\", true},
      {"C:\\Games\\GTA2\\gta_sa.exe", "C:\\Games\\GTA", false},
      {"C:\\Games\\gta\\gta_sa.exe", "C:\\Games\\GTA", false},
      {"D:\\Games\\GTA\\gta_sa.exe", "C:\\Games\\GTA", false},
      {"C:\\Games\\GTA\\..\\x\\gta_sa.exe", "C:\\Games\\GTA\\..", true},
      {"C:\\Games\\x\\gta_sa.exe", "C:\\Games\\GTA\\..", false},
      {"/home/p/games/gta/gta_sa.exe", "/home/p/games/gta", true},
      {"/home/p/games/gta/gta_sa.exe", "home/p/games/gta", false},
      {"/home/p/games/gta", "/home/p/games/gta/gta_sa.exe", false},
      {"/home/p/games/gta/gta_sa.exe", "", true},
      {"C:\\gta_sa.exe", "", true},
  };
  // Each case prints its path and folder when it fails, so a broken case can be told from the
  // others.
  for (const auto& c : cases) {
    EXPECT_EQ(path_lies_under(c.path, c.folder), c.under) << c.path << " under " << c.folder;
  }
}

}  // namespace
}  // namespace velmora
