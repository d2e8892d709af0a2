/*
 * Checks the text helpers of file_text.h: trimming of Unicode white space at both ends, strict
 * UTF-8 validity, splitting at line feeds, and read_text_file. read_text_file answers only for
 * readable UTF-8 files and gives nothing for invalid bytes, a missing file or a folder.
 */
#include "game/file_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_folder.h"

namespace velmora::game {
namespace {

using testing::GameFolder;
using testing::write_bytes;

// Inner white space stays, as in "x y". Text made only of white space, or empty text, trims to "".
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
  // Each false case breaks strict UTF-8 in its own way. The true cases span one to four bytes per
  // character.
  const std::vector<Case> cases = {
      {"plain", true},     {"\xC3\xBC", true},      {"\xF0\x9F\x98\x80", true}, {"\xC3", false},
      {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false},
      {"\xFF", false},     {"ok\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(TextRules, LinesAreSplitAtLineFeedsAndTheLastCountsWithoutOne) {
  std::vector<std::string> lines;
  // The "\r" stays part of its line, the empty line between the two line feeds is reported, and a
  // last line with no line feed still counts.
  for_each_line("a\r\n\nb", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "", "b"}));
}

TEST(TextFiles, OnlyReadableUtf8TextIsText) {
  GameFolder game;
  write_bytes(game / "good.ini", "k = v\r\n\xC3\xBC");
  write_bytes(game / "bad.txt", "\xFF\xFE");
  // A ContainedPath with an empty child part names the folder itself, which the last check passes
  // to read_text_file.
  const platform::ContainedPath folder{game.path(), ""};
  EXPECT_EQ(read_text_file(folder.child("good.ini")), "k = v\r\n\xC3\xBC");
  EXPECT_FALSE(read_text_file(folder.child("bad.txt")).has_value());
  EXPECT_FALSE(read_text_file(folder.child("missing")).has_value());
  EXPECT_FALSE(read_text_file(folder).has_value());
}

}  // namespace
}  // namespace velmora::game
