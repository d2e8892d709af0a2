/*
 * Tests for the ASCII helpers and the bytes-as-text view, each checking that only the intended
 * bytes change or count. Case folding is checked on its exact edges and on UTF-8 bytes. Hex digits
 * are checked in both directions, and as_text is checked on NUL and high bytes.
 */
#include "velmora/ascii.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/bytes_text.h"

namespace velmora {
namespace {

TEST(Ascii, CaseFoldingTouchesOnlyTheLettersAToZ) {
  // '@' and '[' sit just before 'A' and just after 'Z', and '`' and '{' sit just around 'a' to
  // 'z', so this shows that folding stops exactly at the letters.
  EXPECT_EQ(ascii_lower("GTA_SA.EXE gta_sa.exe @[`{"), "gta_sa.exe gta_sa.exe @[`{");
  // UTF-8 bytes stay as they are: "Ä" (C3 84) is no ASCII letter.
  EXPECT_EQ(ascii_lower("\xC3\x84Z"), "\xC3\x84z");
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_lower('\xC3'), '\xC3');

  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"DISABLE_GPU", "disable_gpu", true},
      {"", "", true},
      {"a", "", false},
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä differ outside ASCII
  };
  // "a" against "" fails on length before any byte is compared. "[" and "{" differ by 0x20, as a
  // letter pair does, yet they stay unequal because only A to Z fold.
  for (const auto& c : cases) EXPECT_EQ(equals_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Ascii, HexDigitsBothWays) {
  for (int value = 0; value < 16; ++value) {
    EXPECT_EQ(hex_digit_value(LOWER_HEX_DIGITS[static_cast<std::size_t>(value)]), value);
    EXPECT_EQ(hex_digit_value(UPPER_HEX_DIGITS[static_cast<std::size_t>(value)]), value);
  }
  // The explicit length 9 keeps the final NUL in the view; a plain literal would end before it.
  for (const char c : std::string_view("gG/:@`x \0", 9)) EXPECT_EQ(hex_digit_value(c), -1) << int{c};

  const std::array<unsigned char, 4> bytes = {0x00, 0x9F, 0xA0, 0xFF};
  // 0x9F splits into high nibble 9 and low nibble 15, giving "9f".
  EXPECT_EQ(lower_hex(bytes), "009fa0ff");
  EXPECT_EQ(lower_hex({}), "");
  EXPECT_EQ(decode_hex("009fA0fF"), (std::vector<unsigned char>{0x00, 0x9F, 0xA0, 0xFF}));
  EXPECT_EQ(decode_hex(""), std::vector<unsigned char>{});
  // An odd length is refused before any digit is looked at.
  EXPECT_EQ(decode_hex("abc"), std::nullopt);  // odd length
  EXPECT_EQ(decode_hex("0g"), std::nullopt);
}

TEST(BytesText, SeesEveryByteIncludingNul) {
  const std::vector<std::uint8_t> bytes = {'a', 0, 0xFF, 'z'};
  // The length 4 keeps the NUL inside the expected view.
  EXPECT_EQ(as_text(bytes), std::string_view("a\0\xFFz", 4));
  EXPECT_TRUE(as_text(std::vector<std::uint8_t>{}).empty());
}

}  // namespace
}  // namespace velmora
