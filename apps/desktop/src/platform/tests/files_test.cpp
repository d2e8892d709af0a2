// The contract of the files service (files.h), written against the neutral header alone: every
// backend must pass it. Failures are compared by kind (failure.h), in the backend's own words.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/tests/files_fixture.h"

namespace velmora::platform::testing {
namespace {

// A NUL counts wherever it stands: alone, mid-name or after a separator; the empty string holds
// none.
TEST(HoldsNul, AnyNulByteAnywhere) {
  EXPECT_FALSE(holds_nul("a/b"));
  EXPECT_FALSE(holds_nul(""));
  EXPECT_TRUE(holds_nul(std::string("\0", 1)));
  EXPECT_TRUE(holds_nul(std::string("a\0b", 3)));
  EXPECT_TRUE(holds_nul(std::string("a/\0", 3)));
}

// Each case names a path, the expected failure text or nullopt for success, and, on success, a
// folder relative to the scratch folder that must then be a directory.
TEST_F(FilesTest, CreateFolders) {
  struct Case {
    std::string what;
    fs::path path;
    std::optional<std::string> error;    // nullopt: success
    std::optional<std::string> created;  // a folder that must exist afterwards
  };
  // 300 characters in one name, beyond the 255 that common file systems allow for a single name.
  const std::string too_long(300, 'n');
  // A link to a folder counts as the folder and is created through, while a dangling link or a
  // loop at the name already exists as an entry; a loop among the parents fails with TooManyLinks
  // instead.
  const std::vector<Case> cases = {
      {"empty path", "", std::nullopt, std::nullopt},
      {"existing folder", at("folder"), std::nullopt, "folder"},
      {"link to a folder", at("folder-link"), std::nullopt, "folder-link"},
      {"below a link to a folder", at("folder-link/inner"), std::nullopt, "folder/inner"},
      {"missing parents", at("a/b/c"), std::nullopt, "a/b/c"},
      {"trailing separator", at("d/e/"), std::nullopt, "d/e"},
      {"trailing dot", at("f/g/."), std::nullopt, "f/g"},
      {"file at the name", at("file"), failure_text(Failure::AlreadyExists), std::nullopt},
      {"link to a file at the name", at("file-link"), failure_text(Failure::AlreadyExists), std::nullopt},
      {"dangling link at the name", at("dangling"), failure_text(Failure::AlreadyExists), std::nullopt},
      {"file among the parents", at("file/below"), failure_text(Failure::NotAFolder), std::nullopt},
      {"file deeper among the parents", at("file/x/y"), failure_text(Failure::NotAFolder), std::nullopt},
      {"name too long", at(too_long), failure_text(Failure::NameTooLong), std::nullopt},
      {"parent name too long", at(too_long + "/below"), failure_text(Failure::NameTooLong), std::nullopt},
      {"loop of links at the name", at("loop"), failure_text(Failure::AlreadyExists), std::nullopt},
      {"loop of links among the parents", at("loop/below"), failure_text(Failure::TooManyLinks),
       std::nullopt},
      {"NUL in the name", with_nul("cut"), failure_text(Failure::InvalidName), std::nullopt},
      {"NUL after a separator", at("cut").string() + "/" + std::string("\0", 1),
       failure_text(Failure::InvalidName), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case whose path crosses a link the system could not make is recorded and skipped;
    // report_passed_over at the end marks the test skipped and names those cases.
    if (pass_over(c.what, c.path)) continue;
    const auto made = create_folders(c.path);
    if (c.error) {
      // ASSERT ends the test at an unexpected success, so error() is only read on a failed result.
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.error(), *c.error);
    } else {
      EXPECT_TRUE(made.ok()) << made.error();
    }
    if (c.created) {
      EXPECT_TRUE(fs::is_directory(at(*c.created)));
    }
  }
  // Nothing was made at the names the NUL paths would have been cut to, and the file in the way
  // is still a file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("cut"))));
  // The "file at the name" and "file among the parents" cases must not have replaced the file with
  // a folder or changed its content.
  EXPECT_EQ(contents(at("file")), "x");
  // Called last so every remaining case has run before the test is marked skipped.
  report_passed_over();
}

TEST_F(FilesTest, PresenceAndMetadataFollowLinks) {
  put("sized", std::string(1234, 's'));
  using std::chrono::seconds;
  // Converts a system-clock time to the file clock, so the times below are set as seconds since
  // the Unix epoch.
  const auto at_time = [](std::chrono::sys_time<std::chrono::nanoseconds> time) {
    return fs::file_time_type::clock::from_sys(time);
  };
  // Just under a second past a whole second: the expected mtime of 1'700'000'000 shows that the
  // fraction is dropped, not rounded up.
  fs::last_write_time(at("sized"), at_time(std::chrono::sys_seconds(seconds(1'700'000'000)) +
                                           std::chrono::nanoseconds(999'999'999)));
  link(LinkKind::ToFile, at("sized"), "sized-link");
  put("old", "o");
  // Five seconds before the epoch; the case below expects mtime 0, so earlier times are held at
  // zero.
  fs::last_write_time(at("old"), at_time(std::chrono::sys_seconds(seconds(-5))));

  struct Case {
    std::string what;
    fs::path path;
    std::optional<FileMetadata> metadata;  // nullopt: absent
  };
  // A dangling link, a loop and a path below a file all read as absent rather than as errors, and
  // a trailing NUL makes even an existing name absent.
  const std::vector<Case> cases = {
      {"file", at("sized"), FileMetadata{1234, 1'700'000'000, false}},
      {"link to a file", at("sized-link"), FileMetadata{1234, 1'700'000'000, false}},
      {"modified before the epoch", at("old"), FileMetadata{1, 0, false}},
      {"missing", at("missing"), std::nullopt},
      {"dangling link", at("dangling"), std::nullopt},
      {"loop of links", at("loop"), std::nullopt},
      {"below a file", at("file/below"), std::nullopt},
      {"NUL after an existing file's name", with_nul("file"), std::nullopt},
      {"NUL after an existing folder's name", at("folder").string() + std::string("\0", 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (pass_over(c.what, c.path)) continue;
    const auto metadata = query_metadata(c.path);
    // is_present must agree with query_metadata on every case.
    EXPECT_EQ(is_present(c.path), c.metadata.has_value());
    ASSERT_EQ(metadata.has_value(), c.metadata.has_value());
    // Absent as expected, so there are no fields to compare.
    if (!metadata) continue;
    EXPECT_EQ(metadata->size, c.metadata->size);
    EXPECT_EQ(metadata->mtime, c.metadata->mtime);
    EXPECT_EQ(metadata->is_directory, c.metadata->is_directory);
  }
  // Folders are checked for is_directory alone; each name doubles as the path tested for a missing
  // link.
  for (const char* folder : {"folder", "folder-link"}) {
    if (pass_over(folder, folder)) continue;
    const auto metadata = query_metadata(at(folder));
    ASSERT_TRUE(metadata.has_value()) << folder;
    EXPECT_TRUE(metadata->is_directory) << folder;
  }
  report_passed_over();
}

TEST_F(FilesTest, WholeFileRoundTrip) {
  // 200'000 bytes so the read takes several pieces; i * 31 + 7 modulo 256 steps through every byte
  // value, NUL and high bytes among them.
  std::string binary(200'000, '\0');  // several read pieces, NUL and high bytes included
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 + 7);
  // The same file is written three times, each content replacing the last, and read back byte for
  // byte; the first round checks that an empty file reads back as empty.
  for (const std::string& content : {std::string(), std::string("short"), binary}) {
    SCOPED_TRACE(content.size());
    const auto written = write_whole_file(at("round"), content);
    ASSERT_TRUE(written.ok()) << written.error();
    const auto read = read_whole_file(at("round"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, content);
  }
}

TEST_F(FilesTest, WriteReplacesTheFileWholeAndLeavesNothingBeside) {
  // The earlier content is longer, so any leftover tail would show after the shorter write.
  put("target", "a longer earlier content");
  ASSERT_TRUE(write_whole_file(at("target"), "new").ok());
  EXPECT_EQ(contents(at("target")), "new");

  // A link at the name is written through: its target gets the content, the link stays.
  if (!pass_over("link at the name", "file-link")) {
    ASSERT_TRUE(write_whole_file(at("file-link"), "through").ok());
    // is_link confirms that the name still holds the link after the write, not a new regular file.
    EXPECT_TRUE(is_link(at("file-link")));
    EXPECT_EQ(contents(at("file")), "through");
  }

  // No temporary file left beside the written ones. (Wine 8 lists no dangling link and no loop.)
  const std::set<std::string> laid_out = {"file",     "folder", "folder-link", "file-link",
                                          "dangling", "loop",   "target"};
  // The scratch folder is listed directly, so names of links the system could not make are simply
  // absent, which the set allows.
  for (const auto& entry : fs::directory_iterator(scratch_.path()))
    EXPECT_TRUE(laid_out.contains(entry.path().filename().string())) << entry.path();
  EXPECT_TRUE(fs::exists(at("target")));
  report_passed_over();
}

TEST_P(ContainedFilesTest, LinksInsideAreFollowedAndLinksOutFail) {
  const std::string out = failure_text(Failure::LeavesFolder);
  struct Case {
    std::string inside;
    std::optional<std::string> content;  // what reading gives; nullopt: the error below
    std::string error;
  };
  // up-and-back reaches the game folder again through "..", and back reaches file.txt through
  // "..": both stay inside and read. Links that lead out fail with LeavesFolder whether they are
  // absolute, relative, to a file or a junction.
  const std::vector<Case> cases = {
      {"real/file.txt", "inside", ""},
      {"alias/file.txt", "inside", ""},
      {"up-and-back/real/file.txt", "inside", ""},
      {"real/deep/back", "inside", ""},
      {"alias/deep/back", "inside", ""},
      {"absolute-out/secret.txt", std::nullopt, out},
      {"relative-out/secret.txt", std::nullopt, out},
      {"file-out", std::nullopt, out},
      {"junction-out/secret.txt", std::nullopt, out},
      {"loop-a", std::nullopt, failure_text(Failure::TooManyLinks)},
      {"real/missing.txt", std::nullopt, failure_text(Failure::NotFound)},
      {"real/file.txt/below", std::nullopt, failure_text(Failure::NotAFolder)},
      {"real", std::nullopt, failure_text(Failure::IsAFolder)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inside);
    // The inside path is matched part by part against the names of missing links, such as "alias"
    // or "back".
    if (pass_over(c.inside, c.inside)) continue;
    const auto read = read_whole_file(in_game(c.inside));
    // "real" is present even though it fails to read as a file, so presence is not the same as a
    // readable result.
    EXPECT_EQ(is_present(in_game(c.inside)), c.content.has_value() || c.inside == "real");
    if (c.content) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(*read, *c.content);
      continue;
    }
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
  // The game folder itself may be a link.
  if (!pass_over("game folder given by a link", "game-link/alias")) {
    // Only the game folder's own path is a link here; the path inside it is resolved from the
    // link's target.
    const auto through_link = read_whole_file(ContainedPath{at("game-link"), "alias/file.txt"});
    ASSERT_TRUE(through_link.ok()) << through_link.error();
    EXPECT_EQ(*through_link, "inside");
  }
  report_passed_over();
}

// A view of the game folder answers every path exactly as the single-path operations do, links,
// special files and odd spellings included, also once it has more folders open than it keeps.
TEST_P(ContainedFilesTest, AViewAnswersAsTheSinglePathOperations) {
  // Each path is asked of the view and of the single-path operations, and the answers must match
  // whether they succeed or fail.
  std::vector<std::string> paths = {"real/file.txt",
                                    "alias/file.txt",
                                    "up-and-back/real/file.txt",
                                    "real/deep/back",
                                    "alias/deep/back",
                                    "absolute-out/secret.txt",
                                    "relative-out/secret.txt",
                                    "file-out",
                                    "junction-out/secret.txt",
                                    "loop-a",
                                    "real/missing.txt",
                                    "missing/file.txt",
                                    "real/file.txt/below",
                                    "real",
                                    "real/",
                                    "alias",
                                    "./real//file.txt",
                                    "real/deep/..",
                                    "",
                                    "."};
  // One file in each of 300 folders, every one a new folder for the view to open.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "many/f" + std::to_string(i) + "/file.txt";
    fs::create_directories(at("game/many/f" + std::to_string(i)));
    put("game/" + name, std::to_string(i));
    paths.push_back(name);
  }
  paths.push_back("real/file.txt");  // once more, after the view started afresh

  ContainedView view(at("game"));
  // A 4-byte buffer makes most reads come in several pieces; success and failure fold into one
  // string, the failure by its message, so the two readers compare with one EXPECT_EQ.
  const auto read = [](auto&& read_pieces) -> std::string {
    std::string content;
    char buffer[4];
    const auto done = read_pieces(std::span<char>(buffer), [&](std::string_view piece) { content += piece; });
    return done.ok() ? "content " + content : "error " + done.error().message();
  };
  for (const std::string& inside : paths) {
    SCOPED_TRACE(inside);
    // The single-path answers are the reference: the view is judged against them, not against
    // fixed values.
    const auto expected = query_metadata(in_game(inside));
    const auto seen = view.query_metadata(inside);
    ASSERT_EQ(seen.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(seen->size, expected->size);
      EXPECT_EQ(seen->mtime, expected->mtime);
      EXPECT_EQ(seen->is_directory, expected->is_directory);
    }
    EXPECT_EQ(view.is_present(inside), is_present(in_game(inside)));
    EXPECT_EQ(
        read([&](std::span<char> b, const auto& p) { return view.read_file_pieces(inside, b, p); }),
        read([&](std::span<char> b, const auto& p) { return read_file_pieces(in_game(inside), b, p); }));
  }
}

TEST_P(ContainedFilesTest, WritesFoldersAndRemovalsNeverLeaveTheFolder) {
  // Every case here goes through a link, so without all of the links the test has nothing to
  // check.
  if (skip_without_links()) GTEST_SKIP() << "the system could not make the links: " << no_links_reason();
  // A snapshot of the paths and contents under outside, compared again after each group of refused
  // operations.
  const auto before = outside_state();
  const std::string out = failure_text(Failure::LeavesFolder);
  // Through links that lead out: nothing is written, made or removed.
  for (const char* inside :
       {"absolute-out/new.txt", "relative-out/secret.txt", "file-out", "junction-out/secret.txt"}) {
    SCOPED_TRACE(inside);
    const auto written = write_whole_file(in_game(inside), "overwritten");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), out);
  }
  for (const char* inside : {"absolute-out/made", "relative-out/secrets/made", "junction-out/secrets/made"}) {
    const auto made = create_folders(in_game(inside));
    ASSERT_FALSE(made.ok()) << inside;
    EXPECT_EQ(made.error(), out);
  }
  for (const char* inside : {"absolute-out/secret.txt", "relative-out/secrets", "relative-out/secrets/a.txt",
                             "junction-out/secrets", "junction-out/secret.txt"}) {
    // Both removal calls are tried on each path, and both must be refused.
    const auto removed = remove_tree(in_game(inside));
    ASSERT_FALSE(removed.ok()) << inside;
    EXPECT_EQ(removed.error(), out);
    EXPECT_FALSE(remove_entry(in_game(inside)).ok()) << inside;
  }
  // Listing through a link that leads out is refused as well.
  EXPECT_FALSE(list_folder(in_game("relative-out")).ok());
  EXPECT_FALSE(list_folder(in_game("junction-out")).ok());
  EXPECT_EQ(outside_state(), before);

  // Through links that stay inside, everything works on their targets.
  ASSERT_TRUE(create_folders(in_game("alias/made/deeper")).ok());
  EXPECT_TRUE(fs::is_directory(at("game/real/made/deeper")));
  ASSERT_TRUE(write_whole_file(in_game("alias/made/new.txt"), "new").ok());
  EXPECT_EQ(contents(at("game/real/made/new.txt")), "new");
  // Writing through back replaces file.txt and leaves back a link.
  ASSERT_TRUE(write_whole_file(in_game("real/deep/back"), "rewritten").ok());
  EXPECT_TRUE(is_link(at("game/real/deep/back")));
  EXPECT_EQ(contents(at("game/real/file.txt")), "rewritten");
  ASSERT_TRUE(remove_tree(in_game("alias/made")).ok());
  EXPECT_FALSE(fs::exists(at("game/real/made")));

  // A link at the removed name goes as a link, whatever it leads to. Where the system would remove
  // what the link leads to instead (Wine), the removal is refused and the link stays.
  const auto removed_as_targets = links_removed_as_their_targets();
  // alias is among these: removing it must take only the link, leaving game/real and its rewritten
  // file, which the last check confirms.
  for (const char* inside : {"relative-out", "file-out", "junction-out", "alias"}) {
    SCOPED_TRACE(inside);
    const auto removed = remove_tree(in_game(inside));
    if (removed_as_targets) {
      ASSERT_FALSE(removed.ok()) << *removed_as_targets;
      EXPECT_EQ(removed.error(), out);
      EXPECT_FALSE(remove_entry(in_game(inside)).ok());
      EXPECT_TRUE(is_link(at("game/" + std::string(inside))));
      continue;
    }
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_FALSE(is_link(at("game/" + std::string(inside))));
  }
  // up-and-back leads to the game folder itself; removing the entry succeeds only where links are
  // removed as links.
  EXPECT_EQ(remove_entry(in_game("up-and-back")).ok(), !removed_as_targets.has_value());
  EXPECT_EQ(outside_state(), before);
  EXPECT_EQ(contents(at("game/real/file.txt")), "rewritten");
}

TEST_P(ContainedFilesTest, RemovalsTakeReadOnlyEntriesAndRestoreWhatTheyOpenedUp) {
  fs::create_directories(at("game/locked/inner"));
  fs::create_directories(at("game/kept"));
  put("game/locked/inner/file.txt", "x");
  put("game/kept/file.txt", "x");
  // Read and exec without write: a folder can be entered and listed, but entries cannot be added
  // to or removed from it by the usual calls.
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
  fs::permissions(at("game/locked/inner/file.txt"), fs::perms::owner_read);
  fs::permissions(at("game/locked/inner"), read_only);
  fs::permissions(at("game/locked"), read_only);
  fs::permissions(at("game/kept"), read_only);
  // As the system reads the permissions back (on Windows the read-only flag stands for them).
  const auto kept_before = fs::status(at("game/kept")).permissions();

  // The read-only file and the read-only folders around it must all go.
  ASSERT_TRUE(remove_tree(in_game("locked")).ok());
  EXPECT_FALSE(fs::exists(at("game/locked")));
  // The entry is removed from a read-only folder, which has to be made writable for it.
  ASSERT_TRUE(remove_entry(in_game("kept/file.txt")).ok());
  EXPECT_FALSE(fs::exists(at("game/kept/file.txt")));
  // The folder that was opened up for the removal is read-only again.
  EXPECT_EQ(fs::status(at("game/kept")).permissions(), kept_before);
  // Gives write permission back so the scratch folder can be emptied at the end.
  fs::permissions(at("game/kept"), fs::perms::owner_all);
}

// Setting a file's time reaches the file a path leads to inside the folder and nothing else: the
// content stays, and whatever a write would refuse is refused with the same error.
TEST_P(ContainedFilesTest, TouchSetsTheTimeOfAFileInsideOnly) {
  // A year back, so any touch shows as a later time.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // Index 0 is the inside file, index 1 the outside one.
  const auto times = [&] {
    return std::vector{fs::last_write_time(at("game/real/file.txt")),
                       fs::last_write_time(at("outside/secret.txt"))};
  };
  for (const char* name : {"game/real/file.txt", "outside/secret.txt"})
    fs::last_write_time(at(name), old_time);
  // The times as the file system keeps them (Windows keeps 100-nanosecond steps).
  const auto old_times = times();
  const std::string out = failure_text(Failure::LeavesFolder);
  const struct {
    const char* inside;
    std::string error;  // empty: the file's time is set
  } cases[] = {
      {"real/file.txt", ""},
      {"alias/deep/back", ""},
      {"file-out", out},
      {"relative-out/secret.txt", out},
      {"junction-out/secret.txt", out},
      {"real", failure_text(Failure::IsAFolder)},
      {"real/", failure_text(Failure::IsAFolder)},
      {"real/missing.txt", failure_text(Failure::NotFound)},
      {"loop-a", failure_text(Failure::TooManyLinks)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inside);
    if (pass_over(c.inside, c.inside)) continue;
    const auto touched = touch_file(in_game(c.inside));
    const auto after = times();
    // Checked for every case, refused or not.
    EXPECT_EQ(after[1], old_times[1]) << "nothing outside changes";
    if (c.error.empty()) {
      ASSERT_TRUE(touched.ok()) << touched.error();
      EXPECT_GT(after[0], old_times[0]);
      // Put back to the old time so the next case compares against old_times again.
      fs::last_write_time(at("game/real/file.txt"), old_time);
      continue;
    }
    ASSERT_FALSE(touched.ok());
    EXPECT_EQ(touched.error(), c.error);
    // A refused touch also leaves the inside file's time unchanged.
    EXPECT_EQ(after[0], old_times[0]);
  }
  // Touching changed only times: the content is as laid out, and no missing file was created.
  EXPECT_EQ(contents(at("game/real/file.txt")), "inside");
  EXPECT_FALSE(fs::exists(at("game/real/missing.txt")));
  report_passed_over();
}

TEST_P(ContainedFilesTest, ListingTellsFoldersFilesAndLinksApart) {
  if (skip_without_links()) GTEST_SKIP() << "the system could not make the links: " << no_links_reason();
  // Listing through alias gives real's entries, and neither of them is a link.
  auto listed = list_folder(in_game("alias"));
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> seen;
  for (const FolderEntry& entry : *listed) {
    // The kind is written as an integer; the expectations below take folders as 0 and files as 1.
    seen.push_back(entry.name + ":" + std::to_string(static_cast<int>(entry.kind)) + ":" +
                   (entry.link_to_folder ? "folder" : "-"));
  }
  // Sorted so the check does not depend on listing order.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"deep:0:-", "file.txt:1:-"}));
  auto top = list_folder(in_game(""));
  ASSERT_TRUE(top.ok()) << top.error();
  // In the top folder, links are listed as links without being followed; link_to_folder tells the
  // folder links, the junction and a link that leads out among them, apart from file-out.
  for (const FolderEntry& entry : *top) {
    if (entry.name == "absolute-out" || entry.name == "alias" || entry.name == "junction-out") {
      EXPECT_EQ(entry.kind, FolderEntry::Kind::Link);
      EXPECT_TRUE(entry.link_to_folder) << entry.name;
    }
    if (entry.name == "file-out") {
      EXPECT_FALSE(entry.link_to_folder);
    }
  }
}

TEST_F(FilesTest, WholeFileFailuresCarryTheSystemText) {
  struct Case {
    std::string what;
    fs::path path;
    std::string read_error;
    std::string write_error;
  };
  // Reading and writing fail with the same kind on each path.
  const std::vector<Case> cases = {
      {"folder", at("folder"), failure_text(Failure::IsAFolder), failure_text(Failure::IsAFolder)},
      {"link to a folder", at("folder-link"), failure_text(Failure::IsAFolder),
       failure_text(Failure::IsAFolder)},
      {"missing parent", at("missing/x.ini"), failure_text(Failure::NotFound),
       failure_text(Failure::NotFound)},
      {"file among the parents", at("file/x.ini"), failure_text(Failure::NotAFolder),
       failure_text(Failure::NotAFolder)},
      {"loop of links", at("loop"), failure_text(Failure::TooManyLinks), failure_text(Failure::TooManyLinks)},
      {"NUL after an existing file's name", with_nul("file"), failure_text(Failure::InvalidName),
       failure_text(Failure::InvalidName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (pass_over(c.what, c.path)) continue;
    const auto read = read_whole_file(c.path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.read_error);
    const auto written = write_whole_file(c.path, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), c.write_error);
  }
  // Reading a missing file fails with NotFound and, as checked below, leaves nothing at the name.
  const auto missing = read_whole_file(at("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), failure_text(Failure::NotFound));
  EXPECT_EQ(contents(at("file")), "x") << "the NUL write must not land on the file its cut name names";
  // The failed write below a missing parent did not make that parent, and the failed read made
  // nothing either.
  EXPECT_FALSE(fs::exists(at("missing")));
  report_passed_over();
}

TEST_F(FilesTest, PiecewiseReadHandsOverEveryPieceInOrder) {
  struct Case {
    std::string content;
    std::size_t buffer_size;
    std::vector<std::string> pieces;
  };
  // A content exactly one buffer long gives one piece and no empty piece after it; an empty file
  // gives no piece at all; a buffer larger than the file gives one short piece.
  const std::vector<Case> cases = {
      {"", 4, {}},
      {"abcd", 4, {"abcd"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"abc", 64, {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    put("pieces", c.content);
    std::vector<char> buffer(c.buffer_size);
    std::vector<std::string> pieces;
    const auto read =
        read_file_pieces(at("pieces"), buffer, [&](std::string_view piece) { pieces.emplace_back(piece); });
    // Here the error is an error code, printed by its message.
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST_F(FilesTest, PiecewiseReadFailuresCarryTheSystemCode) {
  struct Case {
    std::string what;
    fs::path path;
    Failure error;
  };
  const std::vector<Case> cases = {
      {"missing", at("missing"), Failure::NotFound},
      {"folder", at("folder"), Failure::IsAFolder},
      {"NUL after an existing file's name", with_nul("file"), Failure::InvalidName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[16];
    bool called = false;
    const auto read = read_file_pieces(c.path, buffer, [&](std::string_view) { called = true; });
    ASSERT_FALSE(read.ok());
    // Failures come as the error code of the expected kind, and the callback is never reached.
    EXPECT_EQ(read.error(), failure_error_code(c.error));
    EXPECT_FALSE(called);
  }
}

// Runs every ContainedFilesTest once per resolution name, and that name also becomes the suffix of
// each test's name.
INSTANTIATE_TEST_SUITE_P(Resolution, ContainedFilesTest, ::testing::ValuesIn(contained_path_resolutions()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace velmora::platform::testing
