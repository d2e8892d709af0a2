#include "content/delta_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "velmora/digest.h"

namespace velmora::content {
namespace {

using manifest::ManifestFileKind;
using testing::entry;
using testing::manifest_of;

constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kMillionADigest =
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// ---- sha256_file ----------------------------------------------------------------------------

class Sha256FileTest : public testing::TempFolderTest {};

TEST_F(Sha256FileTest, KnownDigestsAcrossReadPieceBoundaries) {
  struct Case {
    std::string content;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", kEmptyDigest},
      {"abc", kAbcDigest},
      {std::string(1'000'000, 'a'), kMillionADigest},  // 15 full pieces and a partial one
  };
  for (const auto& c : cases) {
    put("file.bin", c.content);
    auto digest = sha256_file(at("file.bin"));
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, c.digest);
    EXPECT_EQ(digest::sha256_hex(c.content), c.digest);
  }
}

TEST_F(Sha256FileTest, ExactMultipleOfThePieceSizeMatchesTheInMemoryDigest) {
  std::string content(2 * HASH_READ_SIZE, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  put("two-pieces.bin", content);
  auto digest = sha256_file(at("two-pieces.bin"));
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(*digest, digest::sha256_hex(content));
}

TEST_F(Sha256FileTest, MissingPathAndFolderAreErrors) {
  auto missing = sha256_file(at("nope.bin"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  std::filesystem::create_directories(at("folder"));
  auto folder = sha256_file(at("folder"));
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
  // The system would read the name only up to the NUL and hash "file.bin" in its place.
  put("file.bin", "abc");
  auto cut_short = sha256_file(at("file.bin").string() + std::string("\0.bak", 5));
  ASSERT_FALSE(cut_short.ok());
  EXPECT_EQ(cut_short.error(), std::errc::invalid_argument);
}

TEST(DigestsEqual, IgnoresAsciiCaseOnly) {
  EXPECT_TRUE(digests_equal(kAbcDigest, upper(kAbcDigest)));
  EXPECT_FALSE(digests_equal(kAbcDigest, kAbcDigest.substr(1)));
  EXPECT_FALSE(digests_equal(kAbcDigest, std::string(kAbcDigest) + " "));
  EXPECT_FALSE(digests_equal("\xc3\xa4", "\xc3\x84"));  // non-ASCII letters are not folded
}

// ---- local file cache -----------------------------------------------------------------------

class FileCacheTest : public testing::TempFolderTest {
 protected:
  std::filesystem::path cache_path() const { return at(CACHE_FILE_NAME); }
};

TEST_F(FileCacheTest, WrittenCompactAndReadBack) {
  FileCacheStore store;
  store.insert("data\\gta.dat", {12, 1700000000, std::string(kAbcDigest)});
  save_file_cache(game(), store);
  EXPECT_EQ(read(cache_path()),
            std::string(R"({"entries":{"data\\gta.dat":{"size":12,"mtime":1700000000,"sha256":")") +
                std::string(kAbcDigest) + "\"}}}");
  store.insert("models/a.dff", {0, 0, "X"});
  save_file_cache(game(), store);
  EXPECT_EQ(load_file_cache(game()).entries, store.entries);
}

TEST_F(FileCacheTest, AcceptedForms) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, FileCacheEntry>> expected;
  };
  const Case cases[] = {
      {R"( {"entries":{}} )", {}},
      {R"([{"a":{"size":1,"mtime":2,"sha256":"x"}}])", {{"a", {1, 2, "x"}}}},
      {R"({"entries":{"a":[1,2,"x"]}})", {{"a", {1, 2, "x"}}}},
      {R"({"v":3,"entries":{"a":{"extra":[{}],"sha256":"x","mtime":2,"size":1}}})", {{"a", {1, 2, "x"}}}},
      {R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"},"a":{"size":5,"mtime":6,"sha256":"y"}}})",
       {{"a", {5, 6, "y"}}}},
      {R"({"entries":{"big":{"size":18446744073709551615,"mtime":0,"sha256":""}}})",
       {{"big", {18446744073709551615u, 0, ""}}}},
      // The written form with what only the general reading takes: escapes, non-ASCII text, space.
      {R"({"entries":{"a\"b\u0041":{"size":0,"mtime":10,"sha256":"x\/y"}}})", {{"a\"bA", {0, 10, "x/y"}}}},
      {"{\"entries\":{\"mod\xc3\xa9\":{\"size\":1,\"mtime\":2,\"sha256\":\"x\"}}}",
       {{"mod\xc3\xa9", {1, 2, "x"}}}},
      {R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"} }})", {{"a", {1, 2, "x"}}}},
  };
  for (const auto& c : cases) {
    put(CACHE_FILE_NAME, c.text);
    const FileCacheStore store = load_file_cache(game());
    EXPECT_EQ(store.entries.size(), c.expected.size()) << c.text;
    for (const auto& [path, expected] : c.expected) {
      const FileCacheEntry* found = store.lookup(path);
      ASSERT_NE(found, nullptr) << c.text;
      EXPECT_EQ(*found, expected) << c.text;
    }
  }
}

TEST_F(FileCacheTest, EntriesKeepTheirPlaceAndAreFoundAsTheyGrow) {
  FileCacheStore store;
  constexpr std::size_t kCount = 5000;  // the index grows several times on the way
  for (std::size_t i = 0; i < kCount; ++i) store.insert("p" + std::to_string(i), {i, i, "x"});
  store.insert("p7", {1, 2, "y"});  // replaced in its place
  ASSERT_EQ(store.entries.size(), kCount);
  std::size_t position = 0;
  for (const auto& [path, entry] : store.entries) {
    EXPECT_EQ(path, "p" + std::to_string(position));
    const FileCacheEntry expected =
        position == 7 ? FileCacheEntry{1, 2, "y"} : FileCacheEntry{position, position, "x"};
    ASSERT_NE(store.lookup(path), nullptr) << path;
    EXPECT_EQ(*store.lookup(path), expected) << path;
    ++position;
  }
  EXPECT_EQ(store.lookup("p5000"), nullptr);
  EXPECT_EQ(store.lookup("P1"), nullptr);

  // The same entries in another order are equal; another entry or one more path is not.
  FileCacheStore reversed;
  for (auto item = store.entries.end(); item != store.entries.begin();) {
    --item;
    reversed.insert(item->first, item->second);
  }
  EXPECT_EQ(reversed.entries, store.entries);
  reversed.insert("p8", {0, 0, "x"});
  EXPECT_FALSE(reversed.entries == store.entries);
}

// A text in the written form reads to entries that write out as that very text, in its order;
// any other text, or a change after reading, makes a store that does not.
TEST_F(FileCacheTest, OnlyAnUnchangedWrittenFormIsTheSameAsRead) {
  const std::string written = R"({"entries":{"b":{"size":1,"mtime":2,"sha256":"x"},"mod)"
                              "\xc3\xa9"
                              R"(":{"size":0,"mtime":0,"sha256":""},"a":{"size":3,"mtime":4,"sha256":"Y"}}})";
  auto store = parse_file_cache(written);
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(store->entries.same_as_read());
  EXPECT_EQ(serialize_file_cache(*store), written);
  store->insert("a", {3, 4, "Y"});  // the same entry again
  EXPECT_TRUE(store->entries.same_as_read());
  store->insert("a", {3, 4, "y"});
  EXPECT_FALSE(store->entries.same_as_read());
  auto added = parse_file_cache(written);
  added->insert("c", {0, 0, ""});
  EXPECT_FALSE(added->entries.same_as_read());

  for (const char* text : {
           R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"},"a":{"size":1,"mtime":2,"sha256":"x"}}})",
           R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"}} })",
           R"({"entries":{"a\/":{"size":1,"mtime":2,"sha256":"x"}}})",
       }) {
    auto other = parse_file_cache(text);
    ASSERT_TRUE(other.ok()) << text;
    EXPECT_FALSE(other->entries.same_as_read()) << text;
  }
  EXPECT_FALSE(FileCacheStore{}.entries.same_as_read());
}

TEST_F(FileCacheTest, AnyDefectEmptiesTheWholeCache) {
  const char* const texts[] = {
      "",
      "null",
      "[]",
      "{}",
      R"({"other":{}})",
      R"({"entries":{"good":{"size":1,"mtime":2,"sha256":"x"},"bad":{"size":1,"sha256":"x"}}})",
      R"({"entries":{"a":{"size":-1,"mtime":2,"sha256":"x"}}})",
      R"({"entries":{"a":{"size":1.5,"mtime":2,"sha256":"x"}}})",
      R"({"entries":{"a":{"size":1,"mtime":1e3,"sha256":"x"}}})",
      R"({"entries":{"a":{"size":1,"mtime":-0,"sha256":"x"}}})",
      R"({"entries":{"a":{"size":18446744073709551616,"mtime":2,"sha256":"x"}}})",
      R"({"entries":{"a":[1,2]}})",
      R"({"entries":{"a":[1,2,"x","y"]}})",
      R"([{}, {}])",
      R"({"entries":{"a":{"size":1,"mtime":2,"sha256":7}}})",
      R"({"entries":{},"entries":{}})",
      R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"}})",  // cut short
      R"({"entries":{}} {})",
      R"({"entries":{"a":{"size":01,"mtime":2,"sha256":"x"}}})",
      "{\"entries\":{\"a\xff\":{\"size\":1,\"mtime\":2,\"sha256\":\"x\"}}}",
      "{\"entries\":{\"a\tb\":{\"size\":1,\"mtime\":2,\"sha256\":\"x\"}}}",
      R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"}}}})",
  };
  for (const char* text : texts) {
    put(CACHE_FILE_NAME, text);
    EXPECT_TRUE(load_file_cache(game()).entries.empty()) << text;
  }
}

TEST_F(FileCacheTest, MissingFolderOrFolderInPlaceOfTheFile) {
  EXPECT_TRUE(load_file_cache(game()).entries.empty());
  std::filesystem::create_directories(cache_path());
  EXPECT_TRUE(load_file_cache(game()).entries.empty());

  const std::string absent = (root_ / "absent").string();
  FileCacheStore store;
  store.insert("a", {1, 2, "x"});
  save_file_cache(absent, store);  // dropped without a word
  EXPECT_FALSE(std::filesystem::exists(absent));
}

// ---- is_protected_path ----------------------------------------------------------------------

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

// ---- compute_delta --------------------------------------------------------------------------

class ComputeDeltaTest : public testing::TempFolderTest {
 protected:
  DeltaCheckResult check(const manifest::LauncherManifest& m) { return compute_delta(game(), m); }
  FileCacheStore cache() const { return load_file_cache(game()); }
};

TEST_F(ComputeDeltaTest, EmptyManifestRewritesTheCacheUnchanged) {
  put(CACHE_FILE_NAME, R"({ "entries": {"old": {"size": 1, "mtime": 2, "sha256": "x", "note": 1}} })");
  const DeltaCheckResult result = check(manifest_of({}));
  EXPECT_EQ(result, (DeltaCheckResult{false, 0, 0, {}, {}, {}, 0, "2.4.1"}));
  EXPECT_EQ(read(at(CACHE_FILE_NAME)), R"({"entries":{"old":{"size":1,"mtime":2,"sha256":"x"}}})");
  EXPECT_EQ(json::to_json_text(result),
            R"({"needs_update":false,"total_files":0,"up_to_date_files":0,"missing_files":[],)"
            R"("outdated_files":[],"delete_files":[],"total_download_bytes":0,"manifest_version":"2.4.1"})");
}

TEST_F(ComputeDeltaTest, ClassifiesEveryKindInManifestOrder) {
  put("data/good.dat", "abc");
  put("data/bad.dat", "abd");
  put("data/nodigest.dat", "whatever");
  put("old.asi", "x");
  put("cleo/keep.cs", "x");
  std::filesystem::create_directories(at("oldfolder/sub"));
  const std::string abc(kAbcDigest);
  const auto m = manifest_of({
      entry("data/good.dat", ManifestFileKind::Check, 3, abc),
      entry("data/bad.dat", ManifestFileKind::Check, 3, abc),
      entry("data/missing.dat", ManifestFileKind::Res, 100, abc),
      entry("data/nodigest.dat", ManifestFileKind::Res),
      entry("data/missing-nosize.dat", ManifestFileKind::Check, std::nullopt, abc),
      entry("data/good.dat", ManifestFileKind::Res, 4, abc),  // size differs: outdated, no digest
      entry("old.asi", ManifestFileKind::Delete), entry("cleo/keep.cs", ManifestFileKind::Delete),
      entry("gone.asi", ManifestFileKind::Delete), entry("oldfolder", ManifestFileKind::Delete),
      entry("data\\good.dat", ManifestFileKind::Check, std::nullopt, upper(abc)),
      entry("data/good.dat", ManifestFileKind::Check, 3, abc.substr(1)),
      entry("data/bad.dat", ManifestFileKind::Check, 3, abc),  // the same path twice
  });
  const DeltaCheckResult result = check(m);
  EXPECT_TRUE(result.needs_update);
  EXPECT_EQ(result.total_files, 13u);
  EXPECT_EQ(result.up_to_date_files, 3u);
  EXPECT_EQ(result.missing_files, (std::vector<std::string>{"data/missing.dat", "data/missing-nosize.dat"}));
  EXPECT_EQ(result.outdated_files,
            (std::vector<std::string>{"data/bad.dat", "data/good.dat", "data/good.dat", "data/bad.dat"}));
  EXPECT_EQ(result.delete_files, (std::vector<std::string>{"old.asi", "oldfolder"}));
  EXPECT_EQ(result.total_download_bytes, 3u + 100u + 0u + 4u + 3u + 3u);
  // Only files whose digest matched were recorded, under the path as the manifest writes it.
  const FileCacheStore stored = cache();
  EXPECT_EQ(stored.entries.size(), 2u);
  ASSERT_NE(stored.lookup("data/good.dat"), nullptr);
  EXPECT_EQ(stored.lookup("data/good.dat")->sha256, abc);
  EXPECT_EQ(stored.lookup("data/good.dat")->size, 3u);
  EXPECT_NE(stored.lookup("data\\good.dat"), nullptr);
}

// A manifest large enough for the metadata to be queried on several threads is classified exactly
// as its parts are, in manifest order.
TEST_F(ComputeDeltaTest, ALargeManifestIsClassifiedAsItsPartsAre) {
  put("data/good.dat", "abc");
  put("data/bad.dat", "abd");
  std::filesystem::create_directories(at("folder"));
  put("old.asi", "x");
  const std::string abc(kAbcDigest);
  const auto part = manifest_of({
      entry("data/good.dat", ManifestFileKind::Check, 3, abc),
      entry("data/bad.dat", ManifestFileKind::Res, 3, abc),
      entry("data/missing.dat", ManifestFileKind::Res, 7, abc),
      entry("data/good.dat", ManifestFileKind::Res, 4, abc),
      entry("folder", ManifestFileKind::Check, 1, abc),
      entry("old.asi", ManifestFileKind::Delete),
      entry("../outside", ManifestFileKind::Res, 1, abc),
  });
  const DeltaCheckResult small = check(part);
  constexpr std::size_t kCopies = 800;
  auto large = part;
  large.files.clear();
  DeltaCheckResult expected = small;
  expected.missing_files.clear();
  expected.outdated_files.clear();
  expected.delete_files.clear();
  for (std::size_t copy = 0; copy < kCopies; ++copy) {
    large.files.insert(large.files.end(), part.files.begin(), part.files.end());
    for (const auto* list : {&small.missing_files, &small.outdated_files, &small.delete_files}) {
      auto& into = list == &small.missing_files    ? expected.missing_files
                   : list == &small.outdated_files ? expected.outdated_files
                                                   : expected.delete_files;
      into.insert(into.end(), list->begin(), list->end());
    }
  }
  expected.total_files = small.total_files * kCopies;
  expected.up_to_date_files = small.up_to_date_files * kCopies;
  expected.total_download_bytes = small.total_download_bytes * kCopies;
  EXPECT_EQ(check(large), expected);
}

TEST_F(ComputeDeltaTest, CacheIsTrustedUntilSizeOrTimeChanges) {
  const std::string abc(kAbcDigest);
  const auto m = manifest_of({entry("models/car.dff", ManifestFileKind::Res, 3, abc)});
  put("models/car.dff", "abc");
  set_mtime(at("models/car.dff"), 1'600'000'000);
  EXPECT_EQ(check(m).up_to_date_files, 1u);
  ASSERT_NE(cache().lookup("models/car.dff"), nullptr);
  EXPECT_EQ(*cache().lookup("models/car.dff"), (FileCacheEntry{3, 1'600'000'000, abc}));

  // Same size and time, other content: the cache is trusted and the file is not read.
  put("models/car.dff", "xyz");
  set_mtime(at("models/car.dff"), 1'600'000'000);
  EXPECT_EQ(check(m).up_to_date_files, 1u);

  // A new time makes the next pass hash the file.
  set_mtime(at("models/car.dff"), 1'600'000'001);
  DeltaCheckResult result = check(m);
  EXPECT_EQ(result.outdated_files, std::vector<std::string>{"models/car.dff"});
  EXPECT_EQ(cache().lookup("models/car.dff")->mtime, 1'600'000'000u);  // a mismatch records nothing

  // A new size with the same time and matching cache size in the manifest: hashed again too.
  put("models/car.dff", "abc");
  set_mtime(at("models/car.dff"), 1'600'000'000);
  put(CACHE_FILE_NAME,
      R"({"entries":{"models/car.dff":{"size":4,"mtime":1600000000,"sha256":")" + abc + "\"}}}");
  EXPECT_EQ(check(m).up_to_date_files, 1u);
  EXPECT_EQ(cache().lookup("models/car.dff")->size, 3u);
}

TEST_F(ComputeDeltaTest, CachedDigestMustMatchTheManifestDigest) {
  const std::string abc(kAbcDigest);
  put("a.img", "abc");
  set_mtime(at("a.img"), 1'650'000'000);
  // An entry in capitals still matches; one for another digest makes the file be hashed again.
  put(CACHE_FILE_NAME,
      R"({"entries":{"a.img":{"size":3,"mtime":1650000000,"sha256":")" + upper(abc) + "\"}}}");
  EXPECT_EQ(check(manifest_of({entry("a.img", ManifestFileKind::Res, 3, abc)})).up_to_date_files, 1u);
  EXPECT_EQ(cache().lookup("a.img")->sha256, upper(abc));  // left unchanged on a hit

  const std::string other(kEmptyDigest);
  const auto result = check(manifest_of({entry("a.img", ManifestFileKind::Res, 3, other)}));
  EXPECT_EQ(result.outdated_files, std::vector<std::string>{"a.img"});

  // A "check" entry never consults the cache: same size and time, other content is outdated.
  put(CACHE_FILE_NAME, R"({"entries":{"a.img":{"size":3,"mtime":1650000000,"sha256":")" + other + "\"}}}");
  EXPECT_EQ(check(manifest_of({entry("a.img", ManifestFileKind::Check, 3, other)})).outdated_files.size(),
            1u);
  EXPECT_EQ(check(manifest_of({entry("a.img", ManifestFileKind::Check, 99, abc)})).up_to_date_files, 1u);
  EXPECT_EQ(cache().lookup("a.img")->sha256, abc);
}

// A check that changes no entry leaves the cache file's text as it was, order included, and sets its
// time as a rewrite would; a text that is not the written form of its entries, or a changed entry,
// is written anew, each entry in its place.
TEST_F(ComputeDeltaTest, ACheckThatChangesNothingLeavesTheCacheTextAsItWas) {
  const std::string abc(kAbcDigest);
  put("a.dat", "abc");
  put("b.dat", "abc");
  set_mtime(at("a.dat"), 1'600'000'000);
  set_mtime(at("b.dat"), 1'600'000'000);
  const auto m = manifest_of(
      {entry("a.dat", ManifestFileKind::Res, 3, abc), entry("b.dat", ManifestFileKind::Res, 3, abc)});
  const auto cached = [&](const char* path, std::uint64_t mtime) {
    return std::string(R"(")") + path + R"(":{"size":3,"mtime":)" + std::to_string(mtime) + R"(,"sha256":")" +
           abc + "\"}";
  };
  const std::string text = R"({"entries":{)" + cached("b.dat", 1'600'000'000) + "," + cached("gone.dat", 7) +
                           "," + cached("a.dat", 1'600'000'000) + "}}";
  put(CACHE_FILE_NAME, text);
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(at(CACHE_FILE_NAME), old_time);
  EXPECT_EQ(check(m).up_to_date_files, 2u);
  EXPECT_EQ(read(at(CACHE_FILE_NAME)), text);
  EXPECT_GT(std::filesystem::last_write_time(at(CACHE_FILE_NAME)), old_time);

  // A path given twice: written once, with the later entry.
  put(CACHE_FILE_NAME, R"({"entries":{)" + cached("a.dat", 5) + "," + cached("b.dat", 1'600'000'000) + "," +
                           cached("a.dat", 1'600'000'000) + "}}");
  EXPECT_EQ(check(m).up_to_date_files, 2u);
  EXPECT_EQ(read(at(CACHE_FILE_NAME)),
            R"({"entries":{)" + cached("a.dat", 1'600'000'000) + "," + cached("b.dat", 1'600'000'000) + "}}");

  // A file hashed again takes its new time in its place.
  put(CACHE_FILE_NAME, text);
  set_mtime(at("b.dat"), 1'600'000'001);
  EXPECT_EQ(check(m).up_to_date_files, 2u);
  EXPECT_EQ(read(at(CACHE_FILE_NAME)), R"({"entries":{)" + cached("b.dat", 1'600'000'001) + "," +
                                           cached("gone.dat", 7) + "," + cached("a.dat", 1'600'000'000) +
                                           "}}");
}

TEST_F(ComputeDeltaTest, FolderInPlaceOfAFile) {
  std::filesystem::create_directories(at("textures"));
  const std::string abc(kAbcDigest);
  const auto result = check(manifest_of({
      entry("textures", ManifestFileKind::Res, 1'000'000),
      entry("textures", ManifestFileKind::Res, std::nullopt, abc),
      entry("textures", ManifestFileKind::Res),
      entry("textures", ManifestFileKind::Check, std::nullopt, abc),
  }));
  EXPECT_EQ(result.outdated_files.size(), 3u);
  EXPECT_EQ(result.up_to_date_files, 1u);
}

TEST_F(ComputeDeltaTest, UnsafePathsAreCountedOnlyAndNeverTouched) {
  write(root_ / "outside.txt", "x");
  write(root_ / "x", "x");
  const auto m = manifest_of({
      entry("", ManifestFileKind::Delete),
      entry("../outside.txt", ManifestFileKind::Delete),
      entry("..\\outside.txt", ManifestFileKind::Check),
      entry("/etc/passwd", ManifestFileKind::Check),
      entry("\\x", ManifestFileKind::Res),
      entry("C:x", ManifestFileKind::Res),
      entry("a/..", ManifestFileKind::Delete),
  });
  const DeltaCheckResult result = check(m);
  EXPECT_EQ(result, (DeltaCheckResult{false, 7, 0, {}, {}, {}, 0, "2.4.1"}));
}

TEST_F(ComputeDeltaTest, PathsHoldingANulNameNothingThatIsThere) {
  // Cut short at the NUL these would name gta_sa.exe and the folder data: the delete entry would
  // offer gta_sa.exe for removal and the others would be judged by files they do not name.
  put("gta_sa.exe", "abc");
  std::filesystem::create_directories(at("data"));
  const std::string nul("\0", 1);
  const auto m = manifest_of({
      entry("gta_sa.exe" + nul + ".bak", ManifestFileKind::Delete),
      entry("gta_sa.exe" + nul, ManifestFileKind::Check, 3, std::string(kAbcDigest)),
      entry("data" + nul + "x", ManifestFileKind::Res, 5),
      entry("data" + nul, ManifestFileKind::Res),
  });
  EXPECT_EQ(check(m),
            (DeltaCheckResult{
                true, 4, 0, {"gta_sa.exe" + nul, "data" + nul + "x", "data" + nul}, {}, {}, 8, "2.4.1"}));

  // A game folder holding a NUL is absent, and its cache write must not land on gta_sa.exe.
  const DeltaCheckResult in_file = compute_delta(at("gta_sa.exe").string() + nul, m);
  EXPECT_EQ(in_file.missing_files.size(), 3u);
  EXPECT_EQ(read(at("gta_sa.exe")), "abc");
}

TEST_F(ComputeDeltaTest, MissingGameFolderListsEverythingMissingAndWritesNothing) {
  const std::string absent = (root_ / "absent").string();
  put("keep.asi", "x");
  const auto m =
      manifest_of({entry("a.dat", ManifestFileKind::Res, 7), entry("b.dat", ManifestFileKind::Check),
                   entry("keep.asi", ManifestFileKind::Delete)});
  const DeltaCheckResult result = compute_delta(absent, m);
  EXPECT_EQ(result.missing_files, (std::vector<std::string>{"a.dat", "b.dat"}));
  EXPECT_EQ(result.total_download_bytes, 7u);
  EXPECT_TRUE(result.delete_files.empty());
  EXPECT_FALSE(std::filesystem::exists(absent));
}

}  // namespace
}  // namespace velmora::content
