/*
 * Tests the game folder's file cache, a store mapping paths to a size, a modification time and a
 * SHA-256 text, which is saved as compact JSON and loaded back. Loading accepts several forms (a
 * one-element array wrapper, array-shaped entries, unknown fields, whitespace, escapes), and any
 * defect anywhere yields a wholly empty store. The store keeps insertion order, replaces an
 * existing path in place, and compares equal regardless of order. same_as_read reports whether a
 * parsed store would serialize back to the exact text it came from.
 */
#include "content/file_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "support/game_folder_fixture.h"

namespace velmora::content {
namespace {

class FileCacheTest : public velmora::testing::GameFolderTest {
 protected:
  // The cache sits under CACHE_FILE_NAME directly in the game folder.
  std::filesystem::path cache_path() const { return at(CACHE_FILE_NAME); }
};

TEST_F(FileCacheTest, WrittenCompactAndReadBack) {
  FileCacheStore store;
  // From the serialized form, the three values are size, mtime and sha256, in that order.
  store.insert("data\\gta.dat", {12, 1700000000, std::string(testing::ABC_DIGEST)});
  save_file_cache(game(), store);
  // The written form has no spaces, and the backslash in the key is escaped as "\\".
  EXPECT_EQ(read(cache_path()),
            std::string(R"({"entries":{"data\\gta.dat":{"size":12,"mtime":1700000000,"sha256":")") +
                std::string(testing::ABC_DIGEST) + "\"}}}");
  store.insert("models/a.dff", {0, 0, "X"});
  save_file_cache(game(), store);
  // A second save replaces the file, and the loaded entries equal the store's, order included.
  EXPECT_EQ(load_file_cache(game()).entries, store.entries);
}

TEST_F(FileCacheTest, AcceptedForms) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, FileCacheEntry>> expected;
  };
  // The cases include a one-element array wrapper, a three-element array entry, unknown fields in
  // any order, a duplicate key (the last one wins) and the largest 64-bit size.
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
    // Each case overwrites the same cache file, so no case sees data from an earlier one.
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
  constexpr std::size_t COUNT = 5000;  // the index grows several times on the way
  for (std::size_t i = 0; i < COUNT; ++i) store.insert("p" + std::to_string(i), {i, i, "x"});
  // Inserting an existing path replaces its value but keeps position 7 rather than moving it to
  // the end.
  store.insert("p7", {1, 2, "y"});  // replaced in its place
  ASSERT_EQ(store.entries.size(), COUNT);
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
  // Lookup is exact and case-sensitive, so "P1" does not find "p1".
  EXPECT_EQ(store.lookup("P1"), nullptr);

  // The same entries in another order are equal; another entry or one more path is not.
  FileCacheStore reversed;
  // Walks the entries backwards and inserts them into a new store, giving the same entries in the
  // opposite order.
  for (auto item = store.entries.end(); item != store.entries.begin();) {
    --item;
    reversed.insert(item->first, item->second);
  }
  EXPECT_EQ(reversed.entries, store.entries);
  reversed.insert("p8", {0, 0, "x"});
  // Equality ignores order but not content, so one extra path breaks it.
  EXPECT_FALSE(reversed.entries == store.entries);
}

// A text in the written form reads to entries that write out as that very text, in its order;
// any other text, or a change after reading, makes a store that does not.
TEST_F(FileCacheTest, OnlyAnUnchangedWrittenFormIsTheSameAsRead) {
  // Keys are in neither sorted nor insertion-rule order (b, a non-ASCII name, a), to show the read
  // order is what gets written.
  const std::string written = R"({"entries":{"b":{"size":1,"mtime":2,"sha256":"x"},"mod)"
                              "\xc3\xa9"
                              R"(":{"size":0,"mtime":0,"sha256":""},"a":{"size":3,"mtime":4,"sha256":"Y"}}})";
  auto store = parse_file_cache(written);
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(store->entries.same_as_read());
  EXPECT_EQ(serialize_file_cache(*store), written);
  // Re-inserting equal values keeps the store marked as unchanged; a digest differing only in case
  // counts as a change.
  store->insert("a", {3, 4, "Y"});  // the same entry again
  EXPECT_TRUE(store->entries.same_as_read());
  store->insert("a", {3, 4, "y"});
  EXPECT_FALSE(store->entries.same_as_read());
  auto added = parse_file_cache(written);
  added->insert("c", {0, 0, ""});
  EXPECT_FALSE(added->entries.same_as_read());

  // Each of these parses, yet would not write back identically: a duplicate key, a trailing space,
  // and an escaped slash.
  for (const char* text : {
           R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"},"a":{"size":1,"mtime":2,"sha256":"x"}}})",
           R"({"entries":{"a":{"size":1,"mtime":2,"sha256":"x"}} })",
           R"({"entries":{"a\/":{"size":1,"mtime":2,"sha256":"x"}}})",
       }) {
    auto other = parse_file_cache(text);
    ASSERT_TRUE(other.ok()) << text;
    EXPECT_FALSE(other->entries.same_as_read()) << text;
  }
  // A store built empty was never read, so it is not the same as read.
  EXPECT_FALSE(FileCacheStore{}.entries.same_as_read());
}

TEST_F(FileCacheTest, AnyDefectEmptiesTheWholeCache) {
  // Covers empty or non-object text, a missing "entries", a missing field, negative, fractional,
  // exponent or -0 numbers, a size one past 2^64-1, wrong array lengths, a non-string digest,
  // duplicate "entries", cut-short or trailing text, a leading zero, invalid UTF-8 and a raw tab
  // inside a key.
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
    // Even when other entries in the same text are valid, nothing survives a defect.
    EXPECT_TRUE(load_file_cache(game()).entries.empty()) << text;
  }
}

TEST_F(FileCacheTest, MissingFolderOrFolderInPlaceOfTheFile) {
  EXPECT_TRUE(load_file_cache(game()).entries.empty());
  // A folder at the cache name cannot be read as the cache and gives an empty store.
  std::filesystem::create_directories(cache_path());
  EXPECT_TRUE(load_file_cache(game()).entries.empty());

  const std::string absent = (root_ / "absent").string();
  FileCacheStore store;
  store.insert("a", {1, 2, "x"});
  save_file_cache(absent, store);  // dropped without a word
  // Saving into a folder that does not exist neither fails loudly nor creates the folder.
  EXPECT_FALSE(std::filesystem::exists(absent));
}

// ---- is_protected_path ----------------------------------------------------------------------

}  // namespace
}  // namespace velmora::content
