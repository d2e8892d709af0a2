#include "content/protected_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::content {
namespace {

TEST(IsProtectedPath, BuiltinPrefixesAndManifestList) {
  struct Case {
    const char* path;
    std::vector<std::string> prefixes;
    bool expected;
  };
  const Case cases[] = {
      {"Screenshots\\old.png", {}, true},
      {"modloader/user-mods-extra/a.asi", {}, true},  // plain byte prefix
      {"CLEO.asi", {}, true},
      {"cleopatra.txt", {}, true},
      {"./cleo/x.cs", {}, false},  // nothing trimmed from the path
      {"SA-MP.cfg.bak", {}, true},
      {"CEF\\Cache\\index", {}, true},
      {"cef/other", {}, false},
      {"gta_sa.set", {}, true},
      {"data/gta.dat", {}, false},
      {"CUSTOM/a.txt", {"/Custom/"}, true},
      {"customs.txt", {"\\custom\\"}, true},
      {"a/b/c", {"A\\B"}, true},
      {"x/y", {"///", "", "\\"}, false},  // slashes only, or empty, protect nothing
      {"x/y", {"nope", "X"}, true},
      {" cleo", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected_path(c.path, c.prefixes), c.expected) << c.path;
}

TEST(IsProtectedPath, UnicodeLowerCasing) {
  struct Case {
    const char* path;
    std::vector<std::string> prefixes;
    bool expected;
  };
  const Case cases[] = {
      {"\xC3\x84RGER/a", {"\xC3\xA4rger"}, true},   // Ä -> ä
      {"\xC3\xA4rger/a", {"\xC3\x84RGER/"}, true},  // in the prefix too
      {"\xE2\x84\xAA"
       "eep/x",
       {"keep"},
       true},                                                                              // Kelvin sign -> k
      {"\xD0\x9C\xD0\x9E\xD0\x94\xD0\xAB/x", {"\xD0\xBC\xD0\xBE\xD0\xB4\xD1\x8B"}, true},  // МОДЫ -> моды
      {"\xC4\xB0stanbul/x", {"istanbul"}, false},  // İ -> i + combining dot
      {"\xC4\xB0stanbul/x", {"i\xCC\x87stanbul"}, true},
      {"istanbul/x", {"\xC4\xB0stanbul"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected_path(c.path, c.prefixes), c.expected) << c.path;
}

TEST(UnicodeToLower, DefaultMappingWithItsSpecialCases) {
  EXPECT_EQ(unicode_to_lower("ABC/Def\\G"), "abc/def\\g");
  EXPECT_EQ(unicode_to_lower("\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"),
            "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");         // ÄÖÜß
  EXPECT_EQ(unicode_to_lower("\xC4\xB0"), "i\xCC\x87");  // İ
  EXPECT_EQ(unicode_to_lower("\xCE\xA9"), "\xCF\x89");   // Ω -> ω
  // ΟΔΟΣ/ΣΑ: the sigma ending a word is final, the one starting a word is not.
  EXPECT_EQ(unicode_to_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3/\xCE\xA3\xCE\x91"),
            "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82/\xCF\x83\xCE\xB1");
  // A sigma followed by case-ignorable punctuation and a letter is inside a word: ΑΣ·Α, ΑΣ．Α (full
  // width full stop) and ΑΣ״Α (Hebrew gershayim) all keep the medial form.
  EXPECT_EQ(unicode_to_lower("\xCE\x91\xCE\xA3\xC2\xB7\xCE\x91"), "\xCE\xB1\xCF\x83\xC2\xB7\xCE\xB1");
  EXPECT_EQ(unicode_to_lower("\xCE\x91\xCE\xA3\xEF\xBC\x8E\xCE\x91"), "\xCE\xB1\xCF\x83\xEF\xBC\x8E\xCE\xB1");
  EXPECT_EQ(unicode_to_lower("\xCE\x91\xCE\xA3\xD7\xB4\xCE\x91"), "\xCE\xB1\xCF\x83\xD7\xB4\xCE\xB1");
  // A byte that is not UTF-8 ends the word like the end of the text: ΑΣ\xFF gives a final sigma.
  EXPECT_EQ(unicode_to_lower("\xCE\x91\xCE\xA3\xFF"), "\xCE\xB1\xCF\x82\xFF");
  // Letters beyond the Basic Multilingual Plane: Deseret capital long I.
  EXPECT_EQ(unicode_to_lower("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");
  EXPECT_EQ(unicode_to_lower("A\xFF"
                             "B"),
            "a\xFF"
            "b");  // stray bytes pass through
}

}  // namespace
}  // namespace velmora::content
