/*
 * Exercises check_delta_update, apply_delta_update and, in places, verify_and_repair_game against
 * the fixture's fake content service. Each test publishes file bodies and a manifest, runs one
 * command on a game folder, and then inspects four things: the returned DeltaCheckResult, the
 * "delta-progress" events a ProbeSink recorded, the requests the service saw, and the files left
 * on disk. Each recorded event also carries how many file requests came before it, so ordering can
 * be asserted. Many cases feed hostile entries (parent steps, drive and root prefixes, NULs, dots,
 * links, FIFOs) and require that nothing outside the game folder is read, written or removed.
 */
#include "content/delta_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "content/file_cache.h"
#include "content/verify_repair.h"
#include "content_fixture.h"
#include "platform/failure.h"
#include "platform/tests/test_links.h"
#include "support/content_service_fixture.h"
#include "velmora/digest.h"
#include "velmora/settings.h"

namespace velmora::content {
namespace {

using manifest::ManifestFileKind;
using platform::testing::LinkKind;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::entry;
using ::testing::HasSubstr;
using testing::manifest_of;

// A "res" entry describing `content` exactly.
manifest::ManifestFile res_of(std::string path, std::string_view content) {
  // The size comes from content.size() and the digest from sha256_hex, so a file holding exactly
  // `content` compares up to date. For example, "aaa" gives size 3 and the digest of "aaa".
  return entry(std::move(path), ManifestFileKind::Res, content.size(), digest::sha256_hex(content));
}

std::string api_host() {
  return std::string(settings::CONTENT_API_BASE_URL.substr(std::string_view("https://").size()));
}

// Takes the fake service, the game folder and the helpers put/publish/read/at from
// ContentServiceTest unchanged.
class DeltaUpdateTest : public velmora::testing::ContentServiceTest {};

// The "delta-progress" payload of file i of four.
std::string delta_progress(int i, std::string_view path, int percentage, std::size_t bytes,
                           std::size_t total) {
  const std::string p(path), of = std::to_string(i) + "/4";
  // The payload is compared as a whole string, so field order and spelling must match what the
  // command emits. `percentage` is i*25 for four files, and `bytes` is the total of bodies
  // received before file i, not including it.
  return "{\"checked\":" + std::to_string(i) + ",\"total\":4,\"current_file\":\"" + p +
         "\",\"status\":\"Patching " + p + " (" + of + ")\",\"percentage\":" + std::to_string(percentage) +
         ",\"bytes_downloaded\":" + std::to_string(bytes) + ",\"total_bytes\":" + std::to_string(total) + "}";
}

TEST_F(DeltaUpdateTest, CheckNeedsAnExistingPathAndUsesTheDefaultAddress) {
  publish_manifest(manifest_of({res_of("a.dat", "aaa"), entry("b.dat", ManifestFileKind::Check, 5)}));
  // The folder-existence check fails before the manifest is fetched, which is why no request is
  // recorded afterwards.
  auto absent = check_delta_update((root_ / "absent").string(), std::nullopt);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), "Game directory does not exist");
  EXPECT_TRUE(service().requests().empty());

  put("a.dat", "aaa");
  auto result = check_delta_update(game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  // b.dat is a Check entry with size 5 and no digest; since it is not on disk, it is listed
  // missing while a.dat's matching content counts once as up to date.
  EXPECT_EQ(result->missing_files, std::vector<std::string>{"b.dat"});
  EXPECT_EQ(result->up_to_date_files, 1u);
  // Even a check-only call writes the cache file into the game folder.
  EXPECT_TRUE(std::filesystem::exists(at(CACHE_FILE_NAME)));
  ASSERT_EQ(service().requests().size(), 1u);
  EXPECT_EQ(service().requests()[0].path, velmora::testing::MANIFEST_PATH);
  EXPECT_EQ(service().requests()[0].host, api_host());

  // A path naming a file passes the test; every file entry is then missing.
  auto on_file = check_delta_update(at("a.dat").string(), std::nullopt);
  ASSERT_TRUE(on_file.ok()) << on_file.error();
  EXPECT_EQ(on_file->missing_files, (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST_F(DeltaUpdateTest, FolderThatMatchesSendsNoEventAndDownloadsNothing) {
  put("a.dat", "aaa");
  publish_manifest(manifest_of({res_of("a.dat", "aaa")}));
  velmora::testing::ProbeSink events(service());
  // A folder already matching the manifest produces needs_update false with no events and no file
  // requests at all.
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->needs_update);
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(file_requests().empty());
}

TEST_F(DeltaUpdateTest, FourFilesQueuedMissingFirstWithAnEventBeforeEachDownload) {
  const std::string one = "first file", two = "second", three(70'000, 't'), four = "new content";
  put("data/four.dat", "old content");
  publish("data/one.dat", one);
  publish("data/two.dat", two);
  publish("models/three.img", three);
  publish("data/four.dat", four);
  // one, two and three are absent and four is outdated; two is a Check entry with a digest but no
  // size.
  publish_manifest(
      manifest_of({res_of("data/four.dat", four), res_of("data/one.dat", one),
                   entry("data/two.dat", ManifestFileKind::Check, std::nullopt, digest::sha256_hex(two)),
                   res_of("models/three.img", three)}));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();

  // Only entries that declare a size enter the total, so two's 6 bytes are left out: 11 + 10 +
  // 70000 = 70021.
  const std::uint64_t total = four.size() + one.size() + three.size();
  const auto recorded = events.events();
  ASSERT_EQ(recorded.size(), 4u);
  const std::string expected[] = {
      delta_progress(1, "data/one.dat", 25, 0, total),
      delta_progress(2, "data/two.dat", 50, one.size(), total),
      delta_progress(3, "models/three.img", 75, one.size() + two.size(), total),
      delta_progress(4, "data/four.dat", 100, one.size() + two.size() + three.size(), total),
  };
  // The order is missing files first in manifest order, then outdated ones; file_requests_before
  // equal to i proves each event precedes its own download.
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i].name, "delta-progress");
    EXPECT_EQ(recorded[i].payload, expected[i]);
    EXPECT_EQ(recorded[i].file_requests_before, i) << "event " << i << " was not sent before its download";
  }
  EXPECT_THAT(file_requests(),
              ElementsAre("data/one.dat", "data/two.dat", "models/three.img", "data/four.dat"));

  // The result comes from a final comparison after the downloads, so all four entries are up to
  // date and needs_update is false.
  EXPECT_EQ(*result, (DeltaCheckResult{false, 4, 4, {}, {}, {}, 0, "2.4.1"}));
  EXPECT_EQ(read(at("data/four.dat")), four);
  EXPECT_EQ(read(at("models/three.img")), three);
  const FileCacheStore cache = load_file_cache(game());
  EXPECT_EQ(cache.entries.size(), 4u);  // each written file hashed again and recorded
  // One client, one connection for the four downloads.
  std::set<std::string> connections;
  for (const auto& request : service().requests()) {
    // The path prefix filter excludes the manifest request, leaving only file downloads.
    if (request.path.starts_with(velmora::testing::FILE_PATH_PREFIX)) connections.insert(request.connection);
  }
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(DeltaUpdateTest, FailedDownloadsAreAbsorbedAndTheByteCountStaysRight) {
  const std::string dropped(40'000, 'd'), good = "good body", after = "after";
  publish("b.dat", dropped);
  publish("c.dat", good);
  publish("d.dat", after);
  // a.dat has no published body, so the service answers 404; b.dat's transfer is cut off by the
  // fault set below.
  publish_manifest(manifest_of({entry("a.dat", ManifestFileKind::Res, 10), res_of("b.dat", dropped),
                                res_of("c.dat", good), res_of("d.dat", after)}));
  service().set_fault(std::string(velmora::testing::FILE_PATH_PREFIX) + "b.dat", {.drop_midway = true});
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto recorded = events.events();
  ASSERT_EQ(recorded.size(), 4u);
  // bytes_downloaded grows only by bodies that arrived whole: 0 after the 404, still 0 after the
  // dropped transfer, then 9 for "good body".
  EXPECT_THAT(recorded[1].payload, HasSubstr(R"("bytes_downloaded":0,)"));  // after a.dat's 404
  EXPECT_THAT(recorded[2].payload, HasSubstr(R"("bytes_downloaded":0,)"));  // after b.dat dropped midway
  EXPECT_THAT(recorded[3].payload, HasSubstr(R"("bytes_downloaded":9,)"));  // after c.dat arrived
  EXPECT_EQ(result->missing_files, (std::vector<std::string>{"a.dat", "b.dat"}));
  EXPECT_EQ(result->up_to_date_files, 2u);
  // Neither failure leaves a partial file behind, and the command still returns ok with both
  // entries listed as missing.
  EXPECT_FALSE(std::filesystem::exists(at("a.dat")));
  EXPECT_FALSE(std::filesystem::exists(at("b.dat")));
}

TEST_F(DeltaUpdateTest, BodyThatIsNotTheManifestsFileIsCountedButNotWritten) {
  const std::string wanted = "the released file", served = "something else entirely";
  put("outdated.dat", "old");
  publish("outdated.dat", served);
  publish("missing.dat", served);
  publish("target-is-folder", wanted);
  // A folder sitting where a file belongs counts as outdated rather than missing.
  std::filesystem::create_directories(at("target-is-folder"));
  publish("after.dat", "after");
  publish_manifest(manifest_of({res_of("outdated.dat", wanted), res_of("missing.dat", wanted),
                                res_of("target-is-folder", wanted), res_of("after.dat", "after")}));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto recorded = events.events();
  ASSERT_EQ(recorded.size(), 4u);
  // missing.dat, after.dat, then the two outdated ones; every received body is counted.
  EXPECT_THAT(recorded[3].payload, HasSubstr(R"("current_file":"target-is-folder")"));
  EXPECT_THAT(recorded[3].payload,
              HasSubstr("\"bytes_downloaded\":" + std::to_string(served.size() + 5 + served.size()) + ","));
  // The body's digest differs from the manifest's, so the old content stays and the missing file
  // is not created.
  EXPECT_EQ(read(at("outdated.dat")), "old");
  EXPECT_FALSE(std::filesystem::exists(at("missing.dat")));
  EXPECT_EQ(result->missing_files, std::vector<std::string>{"missing.dat"});
  EXPECT_EQ(result->outdated_files, (std::vector<std::string>{"outdated.dat", "target-is-folder"}));
  EXPECT_EQ(result->up_to_date_files, 1u);
}

TEST_F(DeltaUpdateTest, SuperfluousFilesAreDeletedUnlessProtected) {
  put("old.asi", "x");
  put("oldfolder/a/b.txt", "x");
  put("Custom/keep.txt", "x");
  put("cleo/script.cs", "x");
  // Two spellings of the protected file are listed, plus cleo/script.cs, which no pattern given
  // here names.
  publish_manifest(manifest_of(
      {entry("old.asi", ManifestFileKind::Delete), entry("oldfolder", ManifestFileKind::Delete),
       entry("custom/keep.txt", ManifestFileKind::Delete), entry("Custom/keep.txt", ManifestFileKind::Delete),
       entry("cleo/script.cs", ManifestFileKind::Delete)},
      {"/CUSTOM/"}));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(std::filesystem::exists(at("old.asi")));
  EXPECT_FALSE(std::filesystem::exists(at("oldfolder")));
  // Both case spellings leave Custom/keep.txt in place, so the "/CUSTOM/" pattern matches
  // regardless of case.
  EXPECT_TRUE(std::filesystem::exists(at("Custom/keep.txt")));
  // cleo/script.cs survives although the manifest's patterns do not cover it, so protection also
  // applies beyond that list.
  EXPECT_TRUE(std::filesystem::exists(at("cleo/script.cs")));
  // All five Delete entries count toward the total, none count as up to date, and protected paths
  // are not reported in delete_files.
  EXPECT_EQ(*result, (DeltaCheckResult{false, 5, 0, {}, {}, {}, 0, "2.4.1"}));
}

TEST_F(DeltaUpdateTest, DeletionsAreDoneBeforeTheFirstDownload) {
  // The old pack folder goes, then its new file arrives in a pack folder made afresh.
  put("pack/old.dat", "old");
  publish("pack/new.dat", "new");
  // The Delete entry comes after the Res entry in the manifest, yet the old folder must be gone
  // before the new file is written into a recreated "pack".
  publish_manifest(manifest_of({res_of("pack/new.dat", "new"), entry("pack", ManifestFileKind::Delete)}));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(events.events().size(), 1u);
  EXPECT_EQ(read(at("pack/new.dat")), "new");
  EXPECT_FALSE(std::filesystem::exists(at("pack/old.dat")));
  // The final comparison lists the freshly made folder for deletion again.
  EXPECT_EQ(*result, (DeltaCheckResult{true, 2, 1, {}, {}, {"pack"}, 0, "2.4.1"}));
}

TEST_F(DeltaUpdateTest, UnsafePathsLeaveEverythingOutsideTheGameFolderAlone) {
  write(root_ / "x", "outside");
  write(root_ / "victim.txt", "outside");
  // Collects every path under root_ whose string does not begin with the game folder's path,
  // sorted, so two snapshots can be compared for any change outside.
  const auto before = [&] {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root_)) {
      if (!item.path().string().starts_with(game_.string())) names.push_back(item.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  publish_manifest(manifest_of({
      entry("../x", ManifestFileKind::Delete),
      entry("..\\victim.txt", ManifestFileKind::Delete),
      entry("C:x", ManifestFileKind::Res, 3),
      entry("/x", ManifestFileKind::Res, 3),
      entry("\\x", ManifestFileKind::Check),
      entry("a/../../x", ManifestFileKind::Res),
      entry("..", ManifestFileKind::Delete),
      entry("", ManifestFileKind::Delete),
      entry("../new.txt", ManifestFileKind::Res, 3),
      entry("ok.txt", ManifestFileKind::Res, 3),
  }));
  publish("ok.txt", "new");
  const auto outside = before();
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(events.events().size(), 1u);
  // Of the ten entries, only ok.txt is requested; every escaping, rooted, drive-prefixed or empty
  // path is neither fetched nor deleted.
  EXPECT_THAT(file_requests(), ElementsAre("ok.txt"));
  EXPECT_EQ(before(), outside);
  EXPECT_EQ(read(root_ / "x"), "outside");
  EXPECT_EQ(read(root_ / "victim.txt"), "outside");
  // Rejected entries still count in total_files, but only ok.txt becomes up to date.
  EXPECT_EQ(result->total_files, 10u);
  EXPECT_EQ(result->up_to_date_files, 1u);
}

TEST_F(DeltaUpdateTest, DotPathsNeverNameTheGameFolderOrLeaveTheFileAddresses) {
  put("gta_sa.exe", "the game");
  put("cleo/keep.cs", "player script");
  put("sa-mp.cfg", "player settings");
  write(release_ / "config.json", R"({"latest_launcher_version":"9"})");
  publish("ok.txt", "new");
  // Each Delete spelling of "." resolves to the game folder itself, and must not remove it or the
  // player's files inside.
  publish_manifest(manifest_of({
      entry(".", ManifestFileKind::Delete),
      entry("./", ManifestFileKind::Delete),
      entry(".\\", ManifestFileKind::Delete),
      entry("././/", ManifestFileKind::Delete),
      entry(".", ManifestFileKind::Res, 3),
      res_of("%2e%2e/%2e%2e/%2e%2e/config", R"({"latest_launcher_version":"9"})"),
      res_of("ok.txt", "new"),
  }));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read(at("gta_sa.exe")), "the game");
  EXPECT_EQ(read(at("cleo/keep.cs")), "player script");
  EXPECT_EQ(read(at("sa-mp.cfg")), "player settings");
  EXPECT_EQ(read(at("ok.txt")), "new");
  // The encoded dots are a name in the game folder, listed and announced, but never requested.
  EXPECT_EQ(events.events().size(), 2u);
  EXPECT_THAT(file_requests(), ElementsAre("ok.txt"));
  // "/v1/config" is the path the decoded escapes would reach, and it receives no request.
  EXPECT_EQ(service().request_count("/v1/config"), 0u);
  EXPECT_FALSE(std::filesystem::exists(at("%2e%2e")));
  // Seven entries, only ok.txt up to date, the encoded name missing; 31 is the length of its
  // listed body, the JSON text above.
  EXPECT_EQ(*result, (DeltaCheckResult{true, 7, 1, {"%2e%2e/%2e%2e/%2e%2e/config"}, {}, {}, 31, "2.4.1"}));
}

// A hostile release against a game folder where a bundle planted links: one leading out of the
// game folder (to a folder of the player's) and one staying inside. Nothing outside changes.
class LinkedGameFolderTest : public DeltaUpdateTest {
 protected:
  // Builds a folder beside the game folder with a player's files and a file named like the cache,
  // then links "escape" to it and "alias" to the relative target "real", which stays inside.
  // before_ records the outside tree for later comparison.
  void SetUp() override {
    DeltaUpdateTest::SetUp();
    write(outside_ / "old.dat", "player's file");
    write(outside_ / "keep/inner.txt", "player's file");
    write(outside_ / "cache.json", "player's cache-named file");
    ASSERT_TRUE(links_.make(LinkKind::ToFolder, outside_, at("escape")));
    ASSERT_TRUE(links_.make(LinkKind::ToFolder, "real", at("alias")));
    put("real/gone.dat", "old");
    before_ = outside_state();
  }

  // Records each entry under outside_ as path=content, with "/" for anything that is not a regular
  // file, sorted, so any added, removed or altered item changes the list.
  std::vector<std::string> outside_state() const {
    std::vector<std::string> state;
    for (const auto& item : std::filesystem::recursive_directory_iterator(outside_)) {
      state.push_back(item.path().string() + "=" + (item.is_regular_file() ? read(item.path()) : "/"));
    }
    std::sort(state.begin(), state.end());
    return state;
  }

  std::filesystem::path outside_ = root_ / "outside";
  std::vector<std::string> before_;
  platform::testing::TestLinks links_;
};

// escape/old.dat appears both as a Delete and as a Check with a digest, so it is fetched but must
// not be written through the escaping link.
TEST_F(LinkedGameFolderTest, UpdateDeletesAndWritesOnlyInsideTheGameFolder) {
  publish("escape/new.dat", "new");
  publish("escape/old.dat", "replacement");
  publish("alias/new.dat", "new inside");
  publish_manifest(manifest_of({
      entry("escape/old.dat", ManifestFileKind::Delete),
      entry("escape/keep", ManifestFileKind::Delete),
      res_of("escape/new.dat", "new"),
      entry("escape/old.dat", ManifestFileKind::Check, std::nullopt, digest::sha256_hex("replacement")),
      entry("alias/gone.dat", ManifestFileKind::Delete),
      res_of("alias/new.dat", "new inside"),
  }));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  // Nothing outside changes: no deletes, no writes and no new files through "escape".
  EXPECT_EQ(outside_state(), before_);
  // Through the link that stays inside, the update works as it would on the folder itself.
  EXPECT_FALSE(std::filesystem::exists(at("real/gone.dat")));
  EXPECT_EQ(read(at("real/new.dat")), "new inside");
  // Paths through the link that leads out are absent, and what is downloaded for them is not
  // written: they stay missing.
  EXPECT_EQ(result->missing_files, (std::vector<std::string>{"escape/new.dat", "escape/old.dat"}));
  // Paths through the escaping link are not reported for deletion, and the link itself is left in
  // place.
  EXPECT_TRUE(result->delete_files.empty());
  EXPECT_TRUE(platform::testing::is_link(at("escape")));
}

TEST_F(LinkedGameFolderTest, VerifyAndRepairRemovesAndWritesOnlyInsideTheGameFolder) {
  publish("escape/new.dat", "new");
  publish_manifest(manifest_of(
      {entry("escape/old.dat", ManifestFileKind::Delete), entry("escape/keep", ManifestFileKind::Delete),
       res_of("escape/new.dat", "new"), entry("alias/gone.dat", ManifestFileKind::Delete)}));
  velmora::testing::ProbeSink events(service());
  auto result = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(outside_state(), before_);
  // Only the inside deletion through "alias" is done, and the body for escape/new.dat is not
  // written, so it stays missing with nothing repaired.
  EXPECT_EQ(result->deleted, std::vector<std::string>{"alias/gone.dat"});
  EXPECT_EQ(result->missing, std::vector<std::string>{"escape/new.dat"});
  EXPECT_EQ(result->repaired, 0u);
}

TEST_F(LinkedGameFolderTest, LinkAtTheCacheNameIsNeitherReadNorWrittenThrough) {
  // Makes the cache file name a link to the outside cache.json.
  ASSERT_TRUE(links_.make(LinkKind::ToFile, outside_ / "cache.json", at(CACHE_FILE_NAME)));
  put("a.dat", "aaa");
  publish_manifest(manifest_of({res_of("a.dat", "aaa")}));
  auto result = check_delta_update(game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->up_to_date_files, 1u);
  // The outside file keeps its content, so the cache was neither loaded from nor saved through the
  // link.
  EXPECT_EQ(outside_state(), before_);
  EXPECT_TRUE(platform::testing::is_link(at(CACHE_FILE_NAME)));
}

TEST_F(LinkedGameFolderTest, GameFolderThatIsItselfALinkIsUsedAsTheFolder) {
  const std::filesystem::path moved = root_ / "moved-game";
  // The path handed to the command is a link to the real game folder.
  ASSERT_TRUE(links_.make(LinkKind::ToFolder, game_, moved));
  publish("data/new.dat", "new");
  publish_manifest(manifest_of({res_of("data/new.dat", "new")}));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, moved.string(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->needs_update);
  // The download and the cache land in the link's target, and the final comparison finds
  // everything up to date.
  EXPECT_EQ(read(at("data/new.dat")), "new");
  EXPECT_TRUE(std::filesystem::exists(at(CACHE_FILE_NAME)));
}

#ifndef _WIN32
// Windows folders hold no FIFOs (its named pipes live apart, under \\.\pipe\), so this case is Linux's.
// FIFOs where a file or the cache should be: nobody opens their other end, so a command that opened
// one as a file would wait forever. Each counts as a file that cannot be read or written.
TEST_F(DeltaUpdateTest, FifosAtGamePathsAndTheCacheNeverStopTheCommands) {
  // Opening a FIFO for reading blocks until a writer appears, so a command that opened either of
  // these as a file would never return.
  ASSERT_EQ(::mkfifo(at("pipe.dat").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(at(CACHE_FILE_NAME).c_str(), 0644), 0);
  publish("pipe.dat", "content");
  // pipe.dat is listed twice, once as Res and once as Check, so it appears twice in each outdated
  // or corrupted list.
  const auto m =
      manifest_of({res_of("pipe.dat", "content"),
                   entry("pipe.dat", ManifestFileKind::Check, std::nullopt, digest::sha256_hex("content"))});
  publish_manifest(m);
  auto checked = check_delta_update(game(), std::nullopt);
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked->outdated_files, (std::vector<std::string>{"pipe.dat", "pipe.dat"}));

  velmora::testing::ProbeSink events(service());
  auto applied = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(applied->outdated_files, (std::vector<std::string>{"pipe.dat", "pipe.dat"}));
  // Both entries are announced for download, yet neither write replaces the FIFO.
  EXPECT_EQ(events.events().size(), 2u);

  auto verified = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_EQ(verified->corrupted, (std::vector<std::string>{"pipe.dat", "pipe.dat"}));
  EXPECT_EQ(verified->repaired, 0u);
  struct stat info {};
  // lstat shows the path itself is still a FIFO after repair, not a file written over it.
  ASSERT_EQ(::lstat(at("pipe.dat").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
#endif

TEST_F(DeltaUpdateTest, ManifestFromAnotherHostFilesFromTheBuiltInBase) {
  publish("data/sub/f.txt", "content");
  // The backslash-separated path becomes nested folders on disk and a forward-slash file request.
  publish_manifest(manifest_of({res_of("data\\sub\\f.txt", "content")}));
  const std::string elsewhere = own_url(velmora::testing::MANIFEST_PATH);
  velmora::testing::ProbeSink events(service());
  const std::string fresh = (root_ / "fresh" / "game").string();
  // The manifest comes from an explicit URL on the service's own host, while files are still
  // fetched from the built-in API base; the game folder does not exist yet and is created with its
  // parents.
  auto result = apply_delta_update(events, fresh, elsewhere);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->needs_update);
  EXPECT_EQ(read(root_ / "fresh/game/data/sub/f.txt"), "content");
  const auto requests = service().requests();
  // Exactly two requests: the manifest on own_host, then the one file on api_host.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, velmora::testing::MANIFEST_PATH);
  EXPECT_EQ(requests[0].host, own_host());
  EXPECT_EQ(requests[1].path, std::string(velmora::testing::FILE_PATH_PREFIX) + "data/sub/f.txt");
  EXPECT_EQ(requests[1].host, api_host());
}

TEST_F(DeltaUpdateTest, GameFolderThatCannotBeCreated) {
  put("file", "x");
  // Each case pairs a game path that cannot be made a folder with the failure text the command
  // must return.
  const struct {
    std::string game;
    std::string text;
  } cases[] = {
      {at("file/game").string(),
       platform::failure_text(platform::Failure::NotAFolder)},  // a file among the parents
      {at("file").string(),
       platform::failure_text(platform::Failure::AlreadyExists)},  // a file at the folder's name
      // Cut short at the NUL the name would be "new", a folder nobody asked for.
      {(root_ / "new").string() + std::string("\0", 1) + "game",
       platform::failure_text(platform::Failure::InvalidName)},
  };
  // Every case fails before any event or request, and the NUL case creates neither "new" nor
  // anything else.
  for (const auto& c : cases) {
    velmora::testing::ProbeSink events(service());
    auto result = apply_delta_update(events, c.game, std::nullopt);
    ASSERT_FALSE(result.ok()) << c.game;
    EXPECT_EQ(result.error(), c.text);
    EXPECT_TRUE(events.events().empty());
  }
  EXPECT_TRUE(service().requests().empty());
  EXPECT_FALSE(std::filesystem::exists(root_ / "new"));
}

TEST_F(DeltaUpdateTest, GameFolderEndingInADotIsCreatedWithItsParents) {
  // Like mkdir -p: "new/game/." is the folder "new/game", made one level at a time.
  publish_manifest(manifest_of({}));
  velmora::testing::ProbeSink events(service());
  // The trailing "." is stripped, and each missing level is created.
  auto result = apply_delta_update(events, (root_ / "new" / "game" / ".").string(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "new" / "game"));
}

TEST_F(DeltaUpdateTest, PathsHoldingANulTouchNoOtherFile) {
  put("gta_sa.exe", "the game");
  const std::string nul("\0", 1);
  // Cut short at the NUL, the game path would name gta_sa.exe, whose content the cache would
  // replace.
  auto check = check_delta_update(at("gta_sa.exe").string() + nul, std::nullopt);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error(), "Game directory does not exist");
  EXPECT_TRUE(service().requests().empty());

  // Both entries hold a NUL; cut short, they would name gta_sa.exe.
  publish_manifest(manifest_of({entry("gta_sa.exe" + nul + ".bak", ManifestFileKind::Delete),
                                entry("gta_sa.exe" + nul + "x", ManifestFileKind::Res, 4)}));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read(at("gta_sa.exe")), "the game");
  // The Delete entry is neither done nor reported, and the Res entry stays missing without
  // touching gta_sa.exe.
  EXPECT_TRUE(result->delete_files.empty());
  EXPECT_EQ(result->missing_files, std::vector<std::string>{"gta_sa.exe" + nul + "x"});
}

TEST_F(DeltaUpdateTest, PathEndingInASeparatorCreatesNoFolderOfItsName) {
  // The folder holding "extra/" is the game folder itself.
  publish_manifest(
      manifest_of({entry("extra/", ManifestFileKind::Res, 3), entry("more/.", ManifestFileKind::Res)}));
  velmora::testing::ProbeSink events(service());
  auto result = apply_delta_update(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(events.events().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(at("extra")));
  EXPECT_FALSE(std::filesystem::exists(at("more")));
  // Both entries are announced and stay missing, and neither leaves a folder behind.
  EXPECT_EQ(result->missing_files, (std::vector<std::string>{"extra/", "more/."}));
}

}  // namespace
}  // namespace velmora::content
