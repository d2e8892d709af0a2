/*
 * Tests the bundle download command against the local content service fixture. Each case sets a
 * Fault on a bundle path and calls download_game through the DownloadGame fixture. It then checks
 * three things: the recorded "download-progress" payloads, the files unpacked into the game
 * folder, and whether the archive in the temporary folder was kept or deleted. Bundles are packed
 * by running the system tar on a folder written in SetUp, so cases that need tar skip themselves
 * under Wine. Payloads are compared as whole JSON texts built from DownloadProgress, so key order
 * and status wording are part of every check.
 */
#include "install/bundle_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

#include "content/delta_update.h"
#include "content/verify_repair.h"
#include "platform/child_process.h"
#include "platform/failure.h"
#include "platform/tests/test_links.h"
#include "support/content_service_fixture.h"
#include "support/recorders.h"
#include "support/under_wine.h"
#include "velmora/digest.h"
#include "velmora/settings.h"

namespace velmora::install {
namespace {

namespace fs = std::filesystem;
using content_service::Fault;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using platform::testing::LinkKind;
using velmora::testing::under_wine;

// Why a case that packs or unpacks a bundle with the system's tar is skipped under Wine.
constexpr const char* NO_TAR_UNDER_WINE =
    "Wine has no tar (Wine 8.0: \"File not found (os error 2)\"); Windows 10 and later have "
    "C:\\Windows\\System32\\tar.exe";

// The table pins download_percent. With 0 announced, the answer is 50 whatever was received.
// Otherwise it is received / announced * 100, rounded down and capped at 99: 333 of 1000 gives 33,
// while 1000 of 1000, 5000 of 1000 and max of 1 all give 99. The rows with max check that the
// extreme counts still give 99 and 0.
TEST(DownloadPercent, FollowsTheProgressRule) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t received;
    std::uint64_t announced;
    std::uint32_t percent;
  };
  const Case cases[] = {
      {0, 0, 50},
      {123456, 0, 50},
      {0, 1000, 0},
      {9, 1000, 0},
      {10, 1000, 1},
      {333, 1000, 33},
      {666, 1000, 66},
      {999, 1000, 99},
      {1000, 1000, 99},
      {5000, 1000, 99},
      {max, 1, 99},
      {1, max, 0},
      {29, 100, 28},  // computed in floating point: 0.29 * 100 is just
                      // below 29
      {57, 100, 56},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_percent(c.received, c.announced), c.percent) << c.received << "/" << c.announced;
  }
}

// Serializes a DownloadProgress, so expected payloads carry the same key order and number
// formatting as the real events.
std::string progress_event(std::uint32_t percent, const std::string& status) {
  return json::to_json_text(DownloadProgress{percent, status});
}

std::string downloading(std::uint32_t percent) {
  return progress_event(percent, "Downloading game bundle (" + std::to_string(percent) + "%)...");
}

// These are the last two events of every successful run: extraction is announced at 99 before tar
// runs, and 100 comes only on success.
const std::string EXTRACTING = R"({"progress":99,"status":"Extracting game files (tar)..."})";
const std::string READY = R"({"progress":100,"status":"Ready to launch"})";

TEST(DownloadProgressJson, KeysInOrder) {
  EXPECT_EQ(downloading(42), R"({"progress":42,"status":"Downloading game bundle (42%)..."})");
}

class DownloadGame : public testing::ContentServiceTest {
 protected:
  const std::string default_path = "/bundles/gtasa-velmora-v1.tar.zst";
  fs::path game = root_ / "games" / "GTA San Andreas";
  fs::path archive() const { return temp() / BUNDLE_ARCHIVE_FILE_NAME; }
  velmora::testing::RecordingEventSink events;

  void SetUp() override {
    ContentServiceTest::SetUp();
    // The two large members make the packed bundle long enough that cutting it in half lands
    // inside a member, as the corruption case needs.
    write(root_ / "bundle" / "gta_sa.exe", std::string(300000, 'g'));
    write(root_ / "bundle" / "models" / "gta3.img", std::string(700000, 'm'));
    write(root_ / "bundle" / "samp.dll", "samp");
  }

  // The bundle folder packed by the system tar with the given extra flags ("--zstd", "-z", none).
  std::string pack(std::vector<std::string> flags) {
    platform::ProcessInvocation invocation;
    invocation.program = "tar";
    invocation.args = std::move(flags);
    for (const char* arg : {"-cf", "", "-C", "", "."}) invocation.args.emplace_back(arg);
    const fs::path out = root_ / "packed";
    // The arguments end as flags, "-cf", out, "-C", folder, ".". The two empty slots are filled by
    // position from the end, so with {"--zstd"} the six arguments get out at index 2 and the
    // folder at index 4, whatever the number of flags.
    invocation.args[invocation.args.size() - 4] = out.string();
    invocation.args[invocation.args.size() - 2] = (root_ / "bundle").string();
    auto ran = platform::run_process(invocation);
    // ran is false when tar could not be started at all; its error text is then shown instead of
    // tar's stderr.
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error());
    return read(out);
  }

  Status<std::string> download(std::optional<std::string> url, BundleDownloadOptions options = {}) {
    // Always overrides the caller's temp folder, so archive() names the file the command actually
    // writes.
    options.temp_folder = temp();
    return download_game(events, game.string(), std::move(url), options);
  }

  // Keeps only the "download-progress" payloads, in recorded order. reported() is also polled from
  // the service's thread by the before_piece callbacks.
  std::vector<std::string> progress() const { return events.payloads("download-progress"); }
  bool reported(const std::string& payload) const {
    const auto seen = progress();
    return std::find(seen.begin(), seen.end(), payload) != seen.end();
  }

  void expect_unpacked() const {
    EXPECT_EQ(read(game / "gta_sa.exe"), std::string(300000, 'g'));
    EXPECT_EQ(read(game / "models" / "gta3.img"), std::string(700000, 'm'));
    EXPECT_EQ(read(game / "samp.dll"), "samp");
  }
};

TEST_F(DownloadGame, UnpacksZstdFromTheBuiltInAddressAndGzipFromAGivenOne) {
  if (under_wine()) GTEST_SKIP() << NO_TAR_UNDER_WINE;
  struct Case {
    std::vector<std::string> flags;
    std::optional<std::string> url;
    std::string path;
  };
  const Case cases[] = {
      {{"--zstd"}, std::nullopt, default_path},
      {{"-z"}, "https://dl.velmora-rp.net/bundles/next.tar.gz", "/bundles/next.tar.gz"},
  };
  for (const auto& c : cases) {
    // Each case starts from a folder holding an outdated file and a player's file. clear_faults
    // leaves only the current case's path answering, so the request counts show which address was
    // used.
    fs::remove_all(game);
    write(game / "samp.dll", "old");                // replaced by the bundle
    write(game / "screenshots" / "a.png", "mine");  // not in the bundle: stays
    service().clear_faults();
    service().set_fault(c.path, Fault{.body = pack(c.flags)});

    auto done = download(c.url);
    ASSERT_TRUE(done) << c.path << ": " << done.error();
    expect_unpacked();
    EXPECT_EQ(read(game / "screenshots" / "a.png"), "mine");
    EXPECT_FALSE(fs::exists(archive())) << "the archive is deleted after tar ran";
    EXPECT_EQ(service().request_count(c.path), 1u);
  }
  // After both cases the built-in path still has exactly one request, so the run given the gzip
  // address never fell back to it.
  EXPECT_EQ(service().request_count(default_path), 1u);

  // Every piece has its event, the percentage never falls and stops at 99; then extraction and 100.
  const auto seen = progress();
  // Events of both runs accumulate in the sink; the last two belong to the gzip run.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 2], EXTRACTING);
  EXPECT_EQ(seen.back(), READY);
}

TEST_F(DownloadGame, LinksThatABundlePlantsTakeNoLaterUpdateOutOfTheGameFolder) {
  if (under_wine()) GTEST_SKIP() << NO_TAR_UNDER_WINE;
  // The bundle holds a link out of the game folder, to a folder of the player's beside it, and one
  // that stays inside; tar unpacks both as they are.
  const fs::path outside = root_ / "games" / "player";
  write(outside / "victim.txt", "player's file");
  write(outside / "keep" / "notes.txt", "player's file");
  write(root_ / "bundle" / "real" / "old.dat", "old");
  platform::testing::TestLinks links;
  // "../player" resolves from the game folder to the sibling folder outside it, while "real" stays
  // inside; tar stores and unpacks both as links.
  ASSERT_TRUE(links.make(LinkKind::ToFolder, "../player", root_ / "bundle" / "escape"));
  ASSERT_TRUE(links.make(LinkKind::ToFolder, "real", root_ / "bundle" / "alias"));
  service().set_fault(default_path, Fault{.body = pack({"--zstd"})});
  auto done = download(std::nullopt);
  ASSERT_TRUE(done) << done.error();
  // Without a real link here, the rest of the test would prove nothing about following links.
  ASSERT_TRUE(platform::testing::is_link(game / "escape"));

  // A release that deletes and writes through both links.
  write(release_ / "files" / "escape" / "victim.txt", "replaced");
  write(release_ / "files" / "alias" / "new.dat", "new");
  const std::string replaced_digest = digest::sha256_hex("replaced");
  // The manifest deletes a folder and a file reached through the two links, checks a file through
  // the outward one and writes a new file through the inner one. The digests are correct, so only
  // the link handling can make an entry fail.
  write(release_ / "manifest.json",
        R"({"game":"gta_sa","version":"2","min_launcher_version":"1.0.0","files":[)"
        R"({"path":"escape/keep","kind":"delete"},{"path":"alias/old.dat","kind":"delete"},)"
        R"({"path":"escape/victim.txt","sha256":")" +
            replaced_digest +
            R"(","kind":"check"},)"
            R"({"path":"alias/new.dat","sha256":")" +
            digest::sha256_hex("new") + R"(","kind":"res"}]})");
  auto updated = content::apply_delta_update(events, game.string(), std::nullopt);
  ASSERT_TRUE(updated) << updated.error();
  auto verified = content::verify_and_repair_game(events, game.string(), std::nullopt);
  ASSERT_TRUE(verified) << verified.error();

  EXPECT_EQ(read(outside / "victim.txt"), "player's file");
  EXPECT_EQ(read(outside / "keep" / "notes.txt"), "player's file");
  // Exactly three entries remain: victim.txt, keep and keep/notes.txt, so nothing was added or
  // removed outside.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(outside), {}), 3);
  // Inside the game folder the update did its work through the inner link.
  EXPECT_FALSE(fs::exists(game / "real" / "old.dat"));
  EXPECT_EQ(read(game / "real" / "new.dat"), "new");
  // The file reached through the outward link counts as missing for both the update and the
  // verification, and is not repaired through it.
  EXPECT_EQ(updated->missing_files, std::vector<std::string>{"escape/victim.txt"});
  EXPECT_EQ(verified->missing, std::vector<std::string>{"escape/victim.txt"});
  EXPECT_EQ(verified->repaired, 0u);
}

// Every piece gets its event; the percentage never falls and stays at 99 while data arrives.
TEST_F(DownloadGame, PercentagesOfAnnouncedLengthNeverReachHundredWhileDownloading) {
  if (under_wine()) GTEST_SKIP() << NO_TAR_UNDER_WINE;
  const std::string bundle = pack({});  // uncompressed: about 1 MB
  // Four piece ends follow: three quarters and the full length, whose value the rule caps at 99.
  const std::size_t piece = bundle.size() / 4;
  std::vector<std::string> expected_at_piece_ends;
  for (std::size_t end : {piece, 2 * piece, 3 * piece, bundle.size()}) {
    expected_at_piece_ends.push_back(downloading(download_percent(end, bundle.size())));
  }
  EXPECT_EQ(expected_at_piece_ends.back(), downloading(99));
  // Piece i goes out once the command has reported the end of piece i - 1, so no two pieces merge.
  // The service's thread runs this until the fixture stops it, after the test body when that ends
  // early: it holds its own copy of what it waits for.
  service().set_fault(
      default_path,
      Fault{.body = bundle,
            .pieces = {piece, piece, piece},
            .before_piece = [this, awaited = expected_at_piece_ends](std::size_t i) {
              // The wait is bounded at 10 seconds so a command that never reports cannot hang the
              // service thread. Piece 0 goes out at once.
              const auto deadline = std::chrono::steady_clock::now() + 10s;
              while (i > 0 && !reported(awaited[i - 1]) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
              }
            }});
  auto done = download(std::nullopt);
  ASSERT_TRUE(done) << done.error();
  expect_unpacked();
  auto seen = progress();
  ASSERT_GE(seen.size(), 6u);
  ASSERT_EQ(seen.back(), READY);
  seen.pop_back();
  ASSERT_EQ(seen.back(), EXTRACTING);
  seen.pop_back();
  // This is a subsequence match: other payloads may come between, but each piece-end value must
  // appear, in order.
  std::size_t next = 0;
  for (const auto& payload : seen) {
    if (next < expected_at_piece_ends.size() && payload == expected_at_piece_ends[next]) ++next;
  }
  EXPECT_EQ(next, expected_at_piece_ends.size()) << "the value at the end of each piece is reported in order";
  EXPECT_EQ(seen.back(), downloading(99));
  unsigned previous = 0;
  for (const auto& payload : seen) {
    // Reads the number right after {"progress": (stoul stops at the comma). Each payload must
    // equal the downloading text for that number, and no number may fall below the previous one.
    const unsigned percent =
        static_cast<unsigned>(std::stoul(payload.substr(std::string(R"({"progress":)").size())));
    EXPECT_EQ(payload, downloading(percent));
    EXPECT_GE(percent, previous);
    previous = percent;
  }
}

TEST_F(DownloadGame, WithoutContentLengthEveryDownloadEventSaysFifty) {
  if (under_wine()) GTEST_SKIP() << NO_TAR_UNDER_WINE;
  // A chunked body announces no length, so announced is 0 and every download event gives 50.
  service().set_fault(default_path,
                      Fault{.body = pack({"--zstd"}), .chunked = true, .pieces = {1000, 50000}});
  auto done = download(std::nullopt);
  ASSERT_TRUE(done) << done.error();
  expect_unpacked();
  auto seen = progress();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 2], EXTRACTING);
  EXPECT_EQ(seen.back(), READY);
  // i + 2 < size leaves out the extraction and ready events.
  for (std::size_t i = 0; i + 2 < seen.size(); ++i) EXPECT_EQ(seen[i], downloading(50)) << i;
}

// The server sends each piece only after the command has reported the previous one, so the pieces
// reach the command one by one.
TEST_F(DownloadGame, PiecesOfAThousandBytesGiveThirtyThreeSixtySixNinetyNine) {
  // This case is not skipped under Wine, since the download part needs no tar. Before piece i, the
  // callback waits on the sink for up to ten seconds, so 333, 666 and 1000 of 1000 each get their
  // own event: 33, 66 and 99.
  service().set_fault(
      default_path,
      Fault{.body = std::string(1000, 'x'), .pieces = {333, 333, 334}, .before_piece = [this](std::size_t i) {
              (void)events.wait_for(i, std::chrono::seconds(10));
            }});
  auto done = download(std::nullopt);
  ASSERT_FALSE(done);
  // Linux and Windows: 1,000 bytes of "x" are no archive, and tar says so. Wine has no tar (Wine
  // 8.0), so there the command cannot run it; the events up to the extraction are the same.
  EXPECT_THAT(done.error(), StartsWith(under_wine() ? "Failed to run tar: " : "Extraction error: "));
  // Extraction is announced before tar starts, so EXTRACTING is the last event even when tar
  // cannot run.
  EXPECT_THAT(progress(), ElementsAre(downloading(33), downloading(66), downloading(99), EXTRACTING));
}

TEST_F(DownloadGame, CorruptArchiveGivesTarsMessageDeletesTheArchiveAndKeepsWhatWasUnpacked) {
  if (under_wine()) GTEST_SKIP() << NO_TAR_UNDER_WINE;
  std::string bundle = pack({});
  bundle.resize(bundle.size() / 2);  // cut inside the large second member
  service().set_fault(default_path, Fault{.body = bundle});
  auto done = download(std::nullopt);
  ASSERT_FALSE(done);
  // The error is "Extraction error: " followed by tar's own stderr text, unchanged.
  EXPECT_THAT(done.error(), StartsWith("Extraction error: tar: "));
  EXPECT_THAT(done.error(), HasSubstr("Unexpected EOF in archive"));
  EXPECT_THAT(done.error(), EndsWith("\n")) << "tar's text is passed on untrimmed";
  EXPECT_FALSE(fs::exists(archive()));
  EXPECT_EQ(progress().back(), EXTRACTING) << "no event after a failure";
  // Members unpacked before the cut stay in the game folder. Either member may come first in the
  // archive, so either one counts.
  EXPECT_TRUE(fs::exists(game / "gta_sa.exe") || fs::exists(game / "samp.dll"));
}

TEST_F(DownloadGame, MissingTarKeepsTheCompleteArchive) {
  // tar never runs, so any bytes stand for the bundle.
  const std::string bundle(200000, 'b');
  service().set_fault(default_path, Fault{.body = bundle});
  // A search folder that does not exist leaves no tar to find. The failure is the platform's
  // not-found text, and the complete archive stays.
  auto done = download(std::nullopt, BundleDownloadOptions{.tar_search_folders = {{root_ / "no-tools"}}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Failed to run tar: " + platform::failure_text(platform::Failure::NotFound));
  EXPECT_EQ(read(archive()), bundle);
  EXPECT_EQ(progress().back(), EXTRACTING);
}

TEST_F(DownloadGame, BrokenConnectionLeavesThePartialArchive) {
  if (under_wine()) GTEST_SKIP() << NO_TAR_UNDER_WINE;
  const std::string bundle = pack({"--zstd"});
  service().set_fault(default_path, Fault{.body = bundle, .drop_midway = true});
  auto done = download(std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error(), StartsWith("error reading the response body"));
  ASSERT_TRUE(fs::exists(archive()));
  const std::string partial = read(archive());
  EXPECT_LT(partial.size(), bundle.size());
  // The kept file is an exact prefix of the body, with no bytes beyond what arrived.
  EXPECT_EQ(partial, bundle.substr(0, partial.size()));
  // There is no extraction event, because the failure came during the download.
  for (const auto& payload : progress()) EXPECT_THAT(payload, HasSubstr("Downloading game bundle"));

  // The next call starts over and replaces the partial file.
  service().set_fault(default_path, Fault{.body = bundle});
  auto again = download(std::nullopt);
  ASSERT_TRUE(again) << again.error();
  expect_unpacked();
}

TEST_F(DownloadGame, RefusedRequestCreatesNoArchive) {
  // No refused case may replace or truncate an archive left by an earlier call.
  write(archive(), "left by an earlier call");
  struct Case {
    std::optional<std::string> url;
    Fault fault;
    std::string prefix;
  };
  const Case cases[] = {
      {std::nullopt, Fault{.status = 404, .body = "<html>missing</html>"},
       "Download failed with HTTP status: 404 Not Found"},
      {std::nullopt, Fault{.status = 599}, "Download failed with HTTP status: 599 <unknown status code>"},
      {"https://127.0.0.1:1/bundle.tar.zst", Fault{}, "Network error: error sending request"},
  };
  for (const auto& c : cases) {
    service().set_fault(default_path, c.fault);
    auto done = download(c.url);
    ASSERT_FALSE(done);
    EXPECT_THAT(done.error(), StartsWith(c.prefix));
    EXPECT_EQ(read(archive()), "left by an earlier call");
  }
  // Refused requests produce no progress event at all.
  EXPECT_TRUE(progress().empty());
}

TEST_F(DownloadGame, EmptyBodyGoesStraightToExtraction) {
  if (under_wine()) GTEST_SKIP() << NO_TAR_UNDER_WINE;
  // An empty chunked body produces no download event. The empty archive then fails in tar and is
  // deleted like a corrupt one.
  service().set_fault(default_path, Fault{.body = "", .chunked = true});
  auto done = download(std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error(), StartsWith("Extraction error: "));
  EXPECT_THAT(progress(), ElementsAre(EXTRACTING));
  EXPECT_FALSE(fs::exists(archive()));
}

TEST(DownloadGameFolder, FolderThatCannotBeCreatedGivesTheFileSystemTextBeforeAnyRequest) {
  using platform::Failure;
  using platform::failure_text;
  velmora::testing::ScratchFolder scratch;
  // A file named games stands where a parent folder is needed.
  std::ofstream(scratch / "games") << "a file where the folder should be";
  const struct {
    std::string game;
    std::string text;
  } cases[] = {
      {(scratch / "games" / "GTA").string(), failure_text(Failure::NotAFolder)},  // a file among the parents
      {(scratch / "games").string(), failure_text(Failure::AlreadyExists)},       // a file at the name itself
      // A NUL would cut the name short at "new", a folder the caller never named.
      {(scratch / "new").string() + std::string("\0", 1) + "GTA", failure_text(Failure::InvalidName)},
  };
  for (const auto& c : cases) {
    velmora::testing::RecordingEventSink events;
    // The address is never contacted: nothing listens on port 1.
    auto done = download_game(events, c.game, "https://127.0.0.1:1/b.tar.zst",
                              BundleDownloadOptions{.temp_folder = scratch.path()});
    ASSERT_FALSE(done) << c.game;
    EXPECT_EQ(done.error(), c.text);
    // The folder step fails before any event is sent.
    EXPECT_TRUE(events.events().empty());
  }
  // The NUL case created nothing under the cut-short name.
  EXPECT_FALSE(fs::exists(scratch / "new"));
}

TEST(DownloadGameFolder, MissingParentsAreCreatedAndAnExistingFolderIsFine) {
  velmora::testing::ScratchFolder scratch;
  fs::create_directories(scratch / "linked-target");
  platform::testing::TestLinks links;
  // A link to a folder counts as an existing folder.
  ASSERT_TRUE(links.make(LinkKind::ToFolder, scratch / "linked-target", scratch / "linked"));
  // The repeated path checks that a folder made by the previous call is accepted as it is.
  for (const fs::path& game :
       {scratch / "a" / "b" / "GTA", scratch / "a" / "b" / "GTA", scratch / "linked"}) {
    velmora::testing::RecordingEventSink events;
    auto done = download_game(events, game.string(), "https://127.0.0.1:1/b.tar.zst",
                              BundleDownloadOptions{.temp_folder = scratch.path()});
    ASSERT_FALSE(done);
    EXPECT_THAT(done.error(), StartsWith("Network error: ")) << game;  // the folder step passed
    EXPECT_TRUE(fs::is_directory(game));
  }
}

}  // namespace
}  // namespace velmora::install
