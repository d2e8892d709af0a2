#include "game/file_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_folder.h"

namespace velmora::game {
namespace {

using testing::GameFolder;
using testing::read_bytes;
using testing::write_bytes;

TEST(TextRules, TrimRemovesUnicodeWhiteSpaceOnlyAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"  2048\r", "2048"},
      {"\t\v\f x y \n", "x y"},
      {"\xC2\xA0value\xE3\x80\x80", "value"},  // no-break space, ideographic space
      {"\xE2\x80\xA8"
       "a"
       "\xC2\x85",
       "a"},  // line separator, next line
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // zero-width space is not white space
      {"\x1C"
       "a",
       "\x1C"
       "a"},  // nor are the information separators
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(TextRules, Utf8ValidityFollowsTheStrictDefinition) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"plain", true},     {"\xC3\xBC", true},      {"\xF0\x9F\x98\x80", true}, {"\xC3", false},
      {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false},
      {"\xFF", false},     {"ok\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(TextRules, LinesAreSplitAtLineFeedsAndTheLastCountsWithoutOne) {
  std::vector<std::string> lines;
  for_each_line("a\r\n\nb", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "", "b"}));
}

TEST(FileHelpers, FailuresCarryTheSystemText) {
  GameFolder game;
  write_bytes(game / "file", "x");
  EXPECT_EQ(create_folders(game / "file").error(), "File exists (os error 17)");
  EXPECT_EQ(create_folders(game / "file" / "below").error(), "Not a directory (os error 20)");
  EXPECT_EQ(write_file(game / "missing" / "x.ini", "x").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(game.path()).error(), "Is a directory (os error 21)");
  EXPECT_FALSE(read_text_file(game / "missing").has_value());

  // Paths whose folder test fails as well report the creation's error instead of throwing.
  const std::string too_long(300, 'n');
  EXPECT_EQ(create_folders(game / too_long).error(), "File name too long (os error 36)");
  EXPECT_EQ(create_folders(game / too_long / "below").error(), "File name too long (os error 36)");
  // A NUL would cut the name short at "cut", a name the caller never gave.
  const std::string with_nul = (game / "cut").string() + std::string("\0", 1) + "x";
  EXPECT_EQ(create_folders(with_nul).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(write_file(with_nul, "x").error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(std::filesystem::exists(game / "cut"));
  write_bytes(game / "cut", "x");
  EXPECT_FALSE(is_present(with_nul));
  EXPECT_EQ(read_file(with_nul).error(), "Invalid argument (os error 22)");
  std::filesystem::create_symlink("loop", game / "loop");
  EXPECT_EQ(create_folders(game / "loop").error(), "File exists (os error 17)");
  EXPECT_EQ(create_folders(game / "loop" / "below").error(),
            "Too many levels of symbolic links (os error 40)");
}

TEST(FileHelpers, FoldersAreCreatedWithTheirParentsAndFilesReplacedWhole) {
  GameFolder game;
  ASSERT_TRUE(create_folders(game / "a" / "b" / "c").ok());
  EXPECT_TRUE(create_folders(game / "a" / "b").ok());  // already there
  EXPECT_TRUE(create_folders("").ok());
  ASSERT_TRUE(write_file(game / "a" / "f", "long content").ok());
  ASSERT_TRUE(write_file(game / "a" / "f", "short").ok());
  EXPECT_EQ(read_bytes(game / "a" / "f"), "short");
  EXPECT_TRUE(is_present(game / "a" / "b"));

  std::filesystem::create_symlink(game / "nowhere", game / "dangling");
  EXPECT_FALSE(is_present(game / "dangling"));
  write_bytes(game / "bad.txt", "\xFF\xFE");
  EXPECT_FALSE(read_text_file(game / "bad.txt").has_value());
}

}  // namespace
}  // namespace velmora::game
