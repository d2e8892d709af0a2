#include "content/delta_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "content/file_cache.h"
#include "content_fixture.h"
#include "support/game_folder_fixture.h"

namespace velmora::content {
namespace {

using manifest::ManifestFileKind;
using testing::entry;
using testing::manifest_of;

class ComputeDeltaTest : public velmora::testing::GameFolderTest {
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
  const std::string abc(testing::ABC_DIGEST);
  const auto m = manifest_of({
      entry("data/good.dat", ManifestFileKind::Check, 3, abc),
      entry("data/bad.dat", ManifestFileKind::Check, 3, abc),
      entry("data/missing.dat", ManifestFileKind::Res, 100, abc),
      entry("data/nodigest.dat", ManifestFileKind::Res),
      entry("data/missing-nosize.dat", ManifestFileKind::Check, std::nullopt, abc),
      entry("data/good.dat", ManifestFileKind::Res, 4, abc),  // size differs: outdated, no digest
      entry("old.asi", ManifestFileKind::Delete), entry("cleo/keep.cs", ManifestFileKind::Delete),
      entry("gone.asi", ManifestFileKind::Delete), entry("oldfolder", ManifestFileKind::Delete),
      entry("data\\good.dat", ManifestFileKind::Check, std::nullopt, testing::upper(abc)),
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
  const std::string abc(testing::ABC_DIGEST);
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
  constexpr std::size_t COPIES = 800;
  auto large = part;
  large.files.clear();
  DeltaCheckResult expected = small;
  expected.missing_files.clear();
  expected.outdated_files.clear();
  expected.delete_files.clear();
  for (std::size_t copy = 0; copy < COPIES; ++copy) {
    large.files.insert(large.files.end(), part.files.begin(), part.files.end());
    for (const auto* list : {&small.missing_files, &small.outdated_files, &small.delete_files}) {
      auto& into = list == &small.missing_files    ? expected.missing_files
                   : list == &small.outdated_files ? expected.outdated_files
                                                   : expected.delete_files;
      into.insert(into.end(), list->begin(), list->end());
    }
  }
  expected.total_files = small.total_files * COPIES;
  expected.up_to_date_files = small.up_to_date_files * COPIES;
  expected.total_download_bytes = small.total_download_bytes * COPIES;
  EXPECT_EQ(check(large), expected);
}

TEST_F(ComputeDeltaTest, CacheIsTrustedUntilSizeOrTimeChanges) {
  const std::string abc(testing::ABC_DIGEST);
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
  const std::string abc(testing::ABC_DIGEST);
  put("a.img", "abc");
  set_mtime(at("a.img"), 1'650'000'000);
  // An entry in capitals still matches; one for another digest makes the file be hashed again.
  put(CACHE_FILE_NAME,
      R"({"entries":{"a.img":{"size":3,"mtime":1650000000,"sha256":")" + testing::upper(abc) + "\"}}}");
  EXPECT_EQ(check(manifest_of({entry("a.img", ManifestFileKind::Res, 3, abc)})).up_to_date_files, 1u);
  EXPECT_EQ(cache().lookup("a.img")->sha256, testing::upper(abc));  // left unchanged on a hit

  const std::string other(testing::EMPTY_DIGEST);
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
  const std::string abc(testing::ABC_DIGEST);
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
  const std::string abc(testing::ABC_DIGEST);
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
      entry("gta_sa.exe" + nul, ManifestFileKind::Check, 3, std::string(testing::ABC_DIGEST)),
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
