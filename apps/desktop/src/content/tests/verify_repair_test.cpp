/*
 * Exercises verify_and_repair_game and verify_and_repair_with_key against a local content service
 * fixture. Each test lays out a game folder and publishes files and a manifest, then compares the
 * result with what was expected: the result's JSON, the "verify-progress" events and the folder's
 * contents. The Linux-only OpenWatch shows that files are read while the manifest is still
 * arriving. HeldBack and the fault hooks record what had happened at the moment the service paused
 * mid-body.
 */
#include "content/verify_repair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "content/file_cache.h"
#include "content_fixture.h"
#include "platform/failure.h"
#include "support/content_service_fixture.h"
#include "velmora/digest.h"
#include "velmora/settings.h"

namespace velmora::content {
namespace {

using manifest::ManifestFileKind;
using ::testing::ElementsAre;
using testing::entry;
using testing::manifest_of;

// The size and SHA-256 hex both come from `content`, so a local file holding exactly these bytes
// verifies as good, and any other bytes count as corrupted.
manifest::ManifestFile check_of(std::string path, std::string_view content) {
  return entry(std::move(path), ManifestFileKind::Check, content.size(), digest::sha256_hex(content));
}

// sodium_bin2hex writes 2*size hex characters plus a terminating NUL, hence the extra byte;
// pop_back drops that NUL. A 32-byte key gives 64 characters.
std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

// Tells when a file is opened, by anyone: shows that verify read a file at a given moment.
class OpenWatch {
 public:
  // Opens a non-blocking inotify instance that reports IN_OPEN on `file`. If either call fails,
  // fd_ is left at -1, so watching() is false and callers can skip. On other systems it is never
  // watching.
  explicit OpenWatch(const std::filesystem::path& file) {
#if defined(__linux__)
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
#else
    (void)file;
#endif
  }
  // Copying is disabled so that only one object ever closes the descriptor.
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() {
#if defined(__linux__)
    if (fd_ >= 0) ::close(fd_);
#endif
  }

  // False when no watch could be set up. opened_within then always answers false.
  bool watching() const {
    return fd_ >= 0;
  }

  // Whether the file was opened since the watch began, waiting for it up to `limit`.
  bool opened_within(std::chrono::milliseconds limit) {
#if defined(__linux__)
    // poll returns 1 only when an event is readable; a timeout (0) or an error (-1) both give
    // false.
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
    // The read drains the queued events, up to 4096 bytes, so a later call waits for a new open.
    // The buffer is aligned because the kernel writes inotify_event records into it.
    alignas(inotify_event) char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
#else
    (void)limit;
    // Off Linux no watch exists, so no open is ever seen.
    return false;
#endif
  }

 private:
  // -1 means not watching. The destructor closes only a valid descriptor.
  int fd_ = -1;
};

class VerifyRepairTest : public velmora::testing::ContentServiceTest {
 protected:
  // Collects the payloads in order and fails the test for any event not named "verify-progress".
  std::vector<std::string> payloads(const velmora::testing::ProbeSink& sink) {
    std::vector<std::string> out;
    for (const auto& event : sink.events()) {
      EXPECT_EQ(event.name, "verify-progress");
      out.push_back(event.payload);
    }
    return out;
  }
};

// Builds the exact payload text expected. For example, progress(2, 9, "bad.dat", "Checking") gives
// {"checked":2,"total":9,"current_file":"bad.dat","status":"Checking bad.dat (2/9)"}. The pieces
// are concatenated without escaping, so paths with quotes or backslashes would not match.
std::string progress(std::uint64_t i, std::uint64_t n, std::string_view path, std::string_view action) {
  const std::string p(path);
  const std::string of = std::to_string(i) + "/" + std::to_string(n);
  return "{\"checked\":" + std::to_string(i) + ",\"total\":" + std::to_string(n) + ",\"current_file\":\"" +
         p + "\",\"status\":\"" + std::string(action) + " " + p + " (" + of + ")\"}";
}

// Nine entries give: good.dat and any.dat good (any.dat is a Res entry with no digest, so presence
// is enough); gone/one.dat and gone/two.dat missing; bad.dat corrupted. Of the delete entries,
// cleo/evil.cs and oldfolder are removed. absent.asi is not there, so it is not listed.
// "../escape" leaves the folder, so it is skipped.
TEST_F(VerifyRepairTest, ChecksEveryEntryThenRepairsMissingBeforeCorrupted) {
  const std::string good = "good", bad = "bad contents", gone1 = "first", gone2 = "second";
  put("good.dat", good);
  put("bad.dat", "tampered");
  put("any.dat", "whatever it holds");
  put("cleo/evil.cs", "x");
  put("oldfolder/inner/x.txt", "x");
  // The target of the "../escape" entry lies beside the game folder and must survive.
  write(root_ / "escape", "outside the game folder");
  publish("bad.dat", bad);
  publish("gone/one.dat", gone1);
  publish("gone/two.dat", gone2);
  publish_manifest(manifest_of({
      check_of("good.dat", good),
      check_of("bad.dat", bad),
      entry("gone/one.dat", ManifestFileKind::Res, 999, digest::sha256_hex(gone1)),  // size is not looked at
      entry("any.dat", ManifestFileKind::Res),
      entry("cleo/evil.cs", ManifestFileKind::Delete),  // no protection here
      entry("absent.asi", ManifestFileKind::Delete),
      entry("../escape", ManifestFileKind::Delete),
      entry("oldfolder", ManifestFileKind::Delete),
      check_of("gone/two.dat", gone2),
  }));
  velmora::testing::ProbeSink events(service());
  auto result = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();

  // repaired is 3 because all three published replacements were written. The message counts the
  // repairs and the two deletions.
  EXPECT_EQ(
      json::to_json_text(*result),
      R"({"total_files":9,"verified_ok":2,"missing":["gone/one.dat","gone/two.dat"],"corrupted":["bad.dat"],)"
      R"("deleted":["cleo/evil.cs","oldfolder"],"repaired":3,"signature_valid":false,)"
      R"("status_message":"Integrity check finished: 3 repaired, 2 deleted."})");
  // Every entry is checked first, in manifest order. The repairs follow with their own count
  // (1..3), missing entries before corrupted ones.
  EXPECT_THAT(
      payloads(events),
      ElementsAre(progress(1, 9, "good.dat", "Checking"), progress(2, 9, "bad.dat", "Checking"),
                  progress(3, 9, "gone/one.dat", "Checking"), progress(4, 9, "any.dat", "Checking"),
                  progress(5, 9, "cleo/evil.cs", "Checking"), progress(6, 9, "absent.asi", "Checking"),
                  progress(7, 9, "../escape", "Checking"), progress(8, 9, "oldfolder", "Checking"),
                  progress(9, 9, "gone/two.dat", "Checking"), progress(1, 3, "gone/one.dat", "Repairing"),
                  progress(2, 3, "gone/two.dat", "Repairing"), progress(3, 3, "bad.dat", "Repairing")));
  const auto recorded = events.events();
  // Each "Repairing" event is sent before its download: 0, 1 and 2 file requests had been made
  // when events 9, 10 and 11 went out.
  EXPECT_EQ(recorded[9].file_requests_before, 0u);
  EXPECT_EQ(recorded[10].file_requests_before, 1u);
  EXPECT_EQ(recorded[11].file_requests_before, 2u);
  EXPECT_EQ(read(at("bad.dat")), bad);
  EXPECT_EQ(read(at("gone/two.dat")), gone2);
  EXPECT_FALSE(std::filesystem::exists(at("cleo/evil.cs")));
  EXPECT_FALSE(std::filesystem::exists(at("oldfolder")));
  EXPECT_EQ(read(root_ / "escape"), "outside the game folder");
  // The verify path writes no file cache into the game folder.
  EXPECT_FALSE(std::filesystem::exists(at(CACHE_FILE_NAME)));  // the cache plays no part
}

// A download whose bytes do not match the manifest's digest is not written and not counted.
// folder.dat is a directory: it is present but cannot be hashed, so it counts as corrupted.
// notfound.dat was never published.
TEST_F(VerifyRepairTest, OnlyTheManifestsFileCountsAsARepair) {
  const std::string wanted = "released", served = "not the released file";
  put("corrupt.dat", "local");
  std::filesystem::create_directories(at("folder.dat"));
  publish("corrupt.dat", served);
  publish("missing.dat", served);
  publish("folder.dat", wanted);
  publish_manifest(manifest_of({check_of("corrupt.dat", wanted), check_of("missing.dat", wanted),
                                check_of("folder.dat", wanted), check_of("notfound.dat", wanted)}));
  velmora::testing::ProbeSink events(service());
  auto result = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->repaired, 0u);
  EXPECT_EQ(result->missing, (std::vector<std::string>{"missing.dat", "notfound.dat"}));
  EXPECT_EQ(result->corrupted, (std::vector<std::string>{"corrupt.dat", "folder.dat"}));
  EXPECT_EQ(result->status_message, "Integrity check finished: 0 repaired, 0 deleted.");
  EXPECT_EQ(read(at("corrupt.dat")), "local");
  EXPECT_FALSE(std::filesystem::exists(at("missing.dat")));
  // One download is attempted for each of the four failing entries, whatever its outcome.
  EXPECT_EQ(file_requests().size(), 4u);
}

// An empty manifest sends no event and reports intact. A manifest holding only deletions also
// reports intact, because the message depends only on missing and corrupted entries.
TEST_F(VerifyRepairTest, NothingToDoAndDeletionsOnlyAreIntact) {
  publish_manifest(manifest_of({}));
  velmora::testing::ProbeSink events(service());
  auto empty = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, (VerifyResult{0, 0, {}, {}, {}, 0, false, "All game files verified and intact."}));
  EXPECT_TRUE(events.events().empty());

  put("stale.asi", "x");
  namespace fs = std::filesystem;
  // Read-only permissions: the test then expects the removal to succeed anyway.
  fs::permissions(at("stale.asi"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  publish_manifest(manifest_of({entry("stale.asi", ManifestFileKind::Delete)}));
  auto deletions = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(deletions.ok()) << deletions.error();
  EXPECT_EQ(deletions->deleted, std::vector<std::string>{"stale.asi"});
  EXPECT_EQ(deletions->status_message, "All game files verified and intact.");
  EXPECT_FALSE(std::filesystem::exists(at("stale.asi")));
}

// After 40 good checks, deleting "pack" removes f0 and f1, so their later entries must be looked
// at afresh. They come out missing, and not good from an earlier look.
TEST_F(VerifyRepairTest, DeletionsTakeEffectInManifestOrder) {
  // Files are examined on several threads, yet a removal still lies between what comes before it
  // and what comes after it.
  std::vector<manifest::ManifestFile> files;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "pack/f" + std::to_string(i) + ".dat";
    const std::string content = "content " + std::to_string(i);
    put(path, content);
    files.push_back(check_of(path, content));
  }
  files.push_back(entry("pack", ManifestFileKind::Delete));
  files.push_back(check_of("pack/f0.dat", "content 0"));
  files.push_back(check_of("pack/f1.dat", "content 1"));
  publish_manifest(manifest_of(files));
  // A 404 on both downloads means the repairs do not restore them. Events: 43 checks plus 2
  // repairs.
  service().set_fault(std::string(velmora::testing::FILE_PATH_PREFIX) + "pack/f0.dat", {.status = 404});
  service().set_fault(std::string(velmora::testing::FILE_PATH_PREFIX) + "pack/f1.dat", {.status = 404});
  velmora::testing::ProbeSink events(service());
  auto result = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->verified_ok, 40u);
  EXPECT_EQ(result->missing, (std::vector<std::string>{"pack/f0.dat", "pack/f1.dat"}));
  EXPECT_EQ(result->deleted, std::vector<std::string>{"pack"});
  EXPECT_EQ(events.events().size(), 43u + 2u);
}

// ".", "./" and ".\\." must not resolve to the game folder itself. All four entries are skipped,
// yet each is counted and gets a "Checking" event.
TEST_F(VerifyRepairTest, DotPathsNeverNameTheGameFolder) {
  put("gta_sa.exe", "the game");
  put("cleo/keep.cs", "player script");
  publish_manifest(
      manifest_of({entry(".", ManifestFileKind::Delete), entry("./", ManifestFileKind::Delete),
                   entry(".\\.", ManifestFileKind::Delete), entry(".", ManifestFileKind::Check)}));
  velmora::testing::ProbeSink events(service());
  auto result = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read(at("gta_sa.exe")), "the game");
  EXPECT_EQ(read(at("cleo/keep.cs")), "player script");
  EXPECT_EQ(*result, (VerifyResult{4, 0, {}, {}, {}, 0, false, "All game files verified and intact."}));
  EXPECT_EQ(events.events().size(), 4u);
}

TEST_F(VerifyRepairTest, DeleteEntryHoldingANulRemovesNothing) {
  // Cut short at the NUL the path would name gta_sa.exe itself.
  put("gta_sa.exe", "the game");
  // The std::string("\0", 1) constructor keeps the NUL, which a plain string literal concatenation
  // would cut off.
  const std::string path = "gta_sa.exe" + std::string("\0", 1) + ".bak";
  publish_manifest(manifest_of({entry(path, ManifestFileKind::Delete)}));
  velmora::testing::ProbeSink events(service());
  auto result = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read(at("gta_sa.exe")), "the game");
  EXPECT_EQ(*result, (VerifyResult{1, 0, {}, {}, {}, 0, false, "All game files verified and intact."}));
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(VerifyRepairTest, SignatureIsReportedAndNeverRefusesTheManifest) {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  // sodium_init must succeed before keys are generated and signing is done.
  ASSERT_EQ(sodium_init() >= 0, true);
  crypto_sign_keypair(public_key, secret_key);
  auto m = manifest_of({check_of("a.dat", "a")});
  put("a.dat", "a");
  // The signature covers the serialized compact form, the same text the verifier checks against.
  const auto compact = manifest::serialize_launcher_manifest(m);
  ASSERT_TRUE(compact.ok());
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(compact->data()),
                       compact->size(), secret_key);
  // The detached signature is stored as hex in the manifest, and the public key is passed as hex
  // too.
  m.signature = hex(signature, sizeof signature);
  publish_manifest(m);
  const std::string key = hex(public_key, sizeof public_key);

  velmora::testing::ProbeSink events(service());
  auto signed_ok = verify_and_repair_with_key(events, game(), std::nullopt, key);
  ASSERT_TRUE(signed_ok.ok()) << signed_ok.error();
  EXPECT_TRUE(signed_ok->signature_valid);
  EXPECT_EQ(signed_ok->verified_ok, 1u);

  // The command checks against the built-in signer's key, which did not sign this manifest.
  auto built_in = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_TRUE(built_in.ok()) << built_in.error();
  EXPECT_FALSE(built_in->signature_valid);

  // Signed text and content now differ, so the signature fails. The entry's new digest also makes
  // the local "a" file corrupted.
  m.files[0] = check_of("a.dat", "changed");  // the signature no longer covers the content
  publish_manifest(m);
  auto tampered = verify_and_repair_with_key(events, game(), std::nullopt, key);
  ASSERT_TRUE(tampered.ok()) << tampered.error();
  EXPECT_FALSE(tampered->signature_valid);
  EXPECT_EQ(tampered->corrupted, std::vector<std::string>{"a.dat"});

  // With no signature at all, the run still succeeds; only signature_valid is false.
  m.signature.reset();
  publish_manifest(m);
  auto unsigned_manifest = verify_and_repair_with_key(events, game(), std::nullopt, key);
  ASSERT_TRUE(unsigned_manifest.ok()) << unsigned_manifest.error();
  EXPECT_FALSE(unsigned_manifest->signature_valid);
}

// A path below a regular file gives NotAFolder, the file itself gives AlreadyExists, and an
// embedded NUL gives InvalidName. None of them creates a folder or makes a request.
TEST_F(VerifyRepairTest, PreparationFailuresSendNoEvent) {
  put("file", "x");
  velmora::testing::ProbeSink events(service());
  const struct {
    std::string game;
    std::string text;
  } cases[] = {
      {at("file/sub").string(), platform::failure_text(platform::Failure::NotAFolder)},
      {at("file").string(), platform::failure_text(platform::Failure::AlreadyExists)},
      {(root_ / "new").string() + std::string("\0", 1) + "game",
       platform::failure_text(platform::Failure::InvalidName)},
  };
  for (const auto& c : cases) {
    auto folder = verify_and_repair_game(events, c.game, std::nullopt);
    ASSERT_FALSE(folder.ok()) << c.game;
    EXPECT_EQ(folder.error(), c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "new"));
  EXPECT_TRUE(service().requests().empty());
  // The manifest request fails with status 500, and that error text is returned without any event
  // being sent.
  service().set_fault(std::string(velmora::testing::MANIFEST_PATH), {.status = 500});
  auto server = verify_and_repair_game(events, game(), std::nullopt);
  ASSERT_FALSE(server.ok());
  EXPECT_EQ(server.error(), "Manifest server error: 500 Internal Server Error");
  EXPECT_TRUE(events.events().empty());
}

// What the game folder and the page had seen while the service held back the rest of the manifest.
// The service's thread fills it; it lives as long as the fault that holds it.
struct HeldBack {
  // The sink and the watch on the first entry's file are both ready before the fault's hook can
  // run.
  HeldBack(content_service::ContentService& service, const std::filesystem::path& first_file)
      : events(service), watch(first_file) {}
  velmora::testing::ProbeSink events;
  OpenWatch watch;
  bool looked_ahead = false;  // the first entry's file had been opened
  std::size_t events_sent = 0;
  // True when stale.asi still existed mid-body, showing that the removal waits for the whole
  // manifest.
  bool deleted_file_there = false;
  std::size_t file_requests = 0;
  bool cache_written = false;
};

// The files are looked at while the manifest is still arriving, yet nothing is decided before the
// whole manifest is in and its signature has been checked: while the service holds back the
// manifest's last entry, the first entry's file has been read, but no event has gone out, nothing
// has been removed or requested and no cache file written. The signature here does not verify; as
// ever that changes only `signature_valid`.
TEST_F(VerifyRepairTest, LooksAtFilesWhileTheManifestArrivesAndDecidesOnlyOnceItIsIn) {
  put("early.dat", "early");
  put("stale.asi", "x");
  put("bad.dat", "tampered");
  publish("bad.dat", "bad");
  publish("late.dat", "late");
  auto m = manifest_of({check_of("early.dat", "early"), entry("stale.asi", ManifestFileKind::Delete),
                        check_of("bad.dat", "bad"), check_of("late.dat", "late")});
  // A signature of 128 characters that does not verify this manifest.
  m.signature = std::string(128, '0');
  const std::string text = manifest_json(m);
  // Shared so that the fault's hook, run on the service's thread, keeps it alive.
  auto seen = std::make_shared<HeldBack>(service(), at("early.dat"));
  // Without inotify the look-ahead cannot be observed, so the test is skipped.
  if (!seen->watch.watching()) GTEST_SKIP() << "no file watch on this system";
  const auto game_folder = game_;
  // The body is served in two pieces, split where the late.dat entry begins. before_piece(1) runs
  // before the second piece, when the first three entries have arrived.
  service().set_fault(std::string(velmora::testing::MANIFEST_PATH),
                      {.body = text,
                       .pieces = {text.find(R"({"path":"late.dat")")},
                       .before_piece = [seen, game_folder, this](std::size_t piece) {
                         if (piece != 1) return;
                         // Well within the manifest client's 10 seconds.
                         seen->looked_ahead = seen->watch.opened_within(std::chrono::seconds(4));
                         seen->events_sent = seen->events.events().size();
                         seen->deleted_file_there = std::filesystem::exists(game_folder / "stale.asi");
                         seen->file_requests = file_requests().size();
                         seen->cache_written = std::filesystem::exists(game_folder / CACHE_FILE_NAME);
                       }});
  auto result = verify_and_repair_game(seen->events, game(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(seen->looked_ahead);
  EXPECT_EQ(seen->events_sent, 0u);
  EXPECT_TRUE(seen->deleted_file_there);
  EXPECT_EQ(seen->file_requests, 0u);
  EXPECT_FALSE(seen->cache_written);
  EXPECT_EQ(json::to_json_text(*result),
            R"({"total_files":4,"verified_ok":1,"missing":["late.dat"],"corrupted":["bad.dat"],)"
            R"("deleted":["stale.asi"],"repaired":2,"signature_valid":false,)"
            R"("status_message":"Integrity check finished: 2 repaired, 1 deleted."})");
  // Four "Checking" events plus two "Repairing" events, for bad.dat and late.dat.
  EXPECT_EQ(seen->events.events().size(), 4u + 2u);
  EXPECT_EQ(read(at("late.dat")), "late");
  EXPECT_FALSE(std::filesystem::exists(at(CACHE_FILE_NAME)));
}

// A manifest that breaks off, or turns out broken at its end, after its first entries have come
// and their files have been looked at: the command fails with the fetch's text, sends no event and
// leaves the game folder as it was.
TEST_F(VerifyRepairTest, AManifestThatFailsOnItsWayChangesNothing) {
  put("early.dat", "early");
  put("stale.asi", "x");
  put("bad.dat", "tampered");
  publish("bad.dat", "bad");
  std::vector<manifest::ManifestFile> files = {check_of("early.dat", "early"),
                                               entry("stale.asi", ManifestFileKind::Delete)};
  // Two hundred filler entries put the early entries well before the break in either case.
  for (int i = 0; i < 200; ++i) files.push_back(check_of("more/f" + std::to_string(i) + ".dat", "x"));
  files.push_back(check_of("bad.dat", "bad"));
  const std::string text = manifest_json(manifest_of(files));
  // Drops the body's last character and appends ",]"; the parser rejects this, as asserted below.
  const std::string broken = text.substr(0, text.size() - 1) + ",]";
  const auto parse_error = manifest::parse_manifest_json(broken);
  ASSERT_FALSE(parse_error.ok());

  struct Case {
    std::string name;
    content_service::Fault fault;
    std::string error_start;
  };
  // Shared with the hook so that the watch outlives the fault it is captured in.
  auto watch = std::make_shared<OpenWatch>(at("early.dat"));
  auto looked_ahead = std::make_shared<bool>(false);
  const Case cases[] = {
      {"cut off", {.body = text, .drop_midway = true}, "error reading the response body from https://"},
      {"broken at its end",
       {.body = broken,
        .pieces = {text.size() / 2},
        .before_piece =
            [watch, looked_ahead](std::size_t piece) {
              if (piece == 1) *looked_ahead = watch->opened_within(std::chrono::seconds(4));
            }},
       "Manifest parse error: " + parse_error.error()},
  };
  for (const auto& c : cases) {
    (void)watch->opened_within(std::chrono::milliseconds(0));  // the checks below open it too
    service().set_fault(std::string(velmora::testing::MANIFEST_PATH), c.fault);
    velmora::testing::ProbeSink events(service());
    auto result = verify_and_repair_game(events, game(), std::nullopt);
    ASSERT_FALSE(result.ok()) << c.name;
    // Only the beginning is compared: the cut-off error continues with the URL, and the parse
    // error carries the parser's own text.
    EXPECT_THAT(result.error(), ::testing::StartsWith(c.error_start)) << c.name;
    EXPECT_TRUE(events.events().empty()) << c.name;
    EXPECT_EQ(read(at("early.dat")), "early") << c.name;
    EXPECT_EQ(read(at("stale.asi")), "x") << c.name;
    EXPECT_EQ(read(at("bad.dat")), "tampered") << c.name;
    EXPECT_TRUE(file_requests().empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(at(CACHE_FILE_NAME))) << c.name;
  }
  // Asserted only where inotify works; elsewhere looked_ahead stays false.
  if (watch->watching()) {
    EXPECT_TRUE(*looked_ahead);
  }
}

// The manifest comes from the fixture's own URL, yet the repair is fetched from the built-in
// content base. The backslash path is written as data/x.dat.
TEST_F(VerifyRepairTest, ManifestFromAnotherHostRepairsFromTheBuiltInBase) {
  publish("data/x.dat", "x");
  publish_manifest(manifest_of({check_of("data\\x.dat", "x")}));
  const std::string elsewhere = own_url(velmora::testing::MANIFEST_PATH);
  velmora::testing::ProbeSink events(service());
  auto result = verify_and_repair_game(events, game(), elsewhere);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->repaired, 1u);
  EXPECT_EQ(read(at("data/x.dat")), "x");
  const auto requests = service().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].host, own_host());
  // substr(8) drops the first eight characters of the base URL, leaving the text compared with the
  // request's host.
  EXPECT_EQ(requests[1].host, std::string(settings::CONTENT_API_BASE_URL.substr(8)));
  // The request path uses a forward slash even though the manifest entry used a backslash.
  EXPECT_EQ(requests[1].path, std::string(velmora::testing::FILE_PATH_PREFIX) + "data/x.dat");
}

}  // namespace
}  // namespace velmora::content
