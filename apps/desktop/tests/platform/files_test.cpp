/*
 * Tests the Linux file operations of the platform layer against a scratch folder full of
 * obstacles. Covered are the plain path operations (making folders, presence and metadata,
 * whole-file reads and writes, piecewise reads) and the contained operations that take a
 * ContainedPath or a ContainedView rooted at a game folder. FilesTest lays out the scratch folder
 * in SetUp. ContainedFilesTest adds a game folder whose links either stay inside or lead to a
 * folder outside it, and runs every test twice, once with detail::use_kernel_beneath(true) and
 * once with false. Failures are checked by exact system text of the form "<message> (os error N)",
 * or by std::errc for piecewise reads.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/linux/files_linux.h"
#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A scratch folder laid out with whatever can stand in a path's way: a file, a folder, a link to
// each, a dangling link and a loop of links.
class FilesTest : public ::testing::Test {
 protected:
  // The six entries made here are what the entry counts of 7 in the write tests rest on: these six
  // plus the "target" each of those tests puts.
  void SetUp() override {
    put("file", "x");
    fs::create_directory(at("folder"));
    fs::create_directory_symlink(at("folder"), at("folder-link"));
    fs::create_symlink(at("file"), at("file-link"));
    // "nowhere" is never created, so this link always dangles.
    fs::create_symlink(at("nowhere"), at("dangling"));
    // The link's target is the relative name "loop", which is the link itself, so following it can
    // never end.
    fs::create_symlink("loop", at("loop"));
  }

  // Every path a test hands to the code under test is built here, beneath the scratch folder.
  [[nodiscard]] fs::path at(const std::string& relative) const { return scratch_ / relative; }

  // The path cut short at a NUL would be `at(before)`, a name the caller never gave.
  [[nodiscard]] std::string with_nul(const std::string& before) const {
    // The one-byte std::string is needed because a plain "\0" literal would convert to an empty
    // string. For example, with_nul("cut") gives "<scratch>/cut", then a NUL, then "after".
    return at(before).string() + std::string("\0", 1) + "after";
  }

  // Truncates any earlier content and writes in binary so bytes land unchanged. An ASSERT inside a
  // void helper ends only this helper, not the calling test.
  void put(const std::string& relative, const std::string& content) const {
    std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << relative;
  }

  // Reads the file as raw bytes; if it can't be opened, the iterators meet at once and the result
  // is an empty string.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Root for at(); scratch_.path() is also the folder whose entries the write tests count.
  testing::ScratchFolder scratch_;
};

// A single NUL counts wherever it sits: at the start, in the middle or right after a separator. An
// empty path holds none.
TEST(HoldsNul, AnyNulByteAnywhere) {
  EXPECT_FALSE(holds_nul("a/b"));
  EXPECT_FALSE(holds_nul(""));
  EXPECT_TRUE(holds_nul(std::string("\0", 1)));
  EXPECT_TRUE(holds_nul(std::string("a\0b", 3)));
  EXPECT_TRUE(holds_nul(std::string("a/\0", 3)));
}

// Each case gives either the exact error text or success, and optionally a folder that must exist
// afterwards. fs::is_directory follows links, so "folder-link" passes when its target is a folder.
TEST_F(FilesTest, CreateFolders) {
  struct Case {
    std::string what;
    std::string path;
    std::optional<std::string> error;    // nullopt: success
    std::optional<std::string> created;  // a folder that must exist afterwards
  };
  // 300 bytes is longer than the 255-byte limit Linux filesystems put on one name, both as the
  // last part and as a parent.
  const std::string too_long(300, 'n');
  // Any link at the final name, whether to a file, dangling or looping, counts as an entry already
  // there and gives EEXIST. A loop among the parents gives ELOOP instead. A trailing "/" or "/."
  // names the folder before it, and the empty path succeeds without making anything.
  const std::vector<Case> cases = {
      {"empty path", "", std::nullopt, std::nullopt},
      {"existing folder", at("folder"), std::nullopt, "folder"},
      {"link to a folder", at("folder-link"), std::nullopt, "folder-link"},
      {"below a link to a folder", at("folder-link/inner"), std::nullopt, "folder/inner"},
      {"missing parents", at("a/b/c"), std::nullopt, "a/b/c"},
      {"trailing separator", at("d/e/"), std::nullopt, "d/e"},
      {"trailing dot", at("f/g/."), std::nullopt, "f/g"},
      {"file at the name", at("file"), "File exists (os error 17)", std::nullopt},
      {"link to a file at the name", at("file-link"), "File exists (os error 17)", std::nullopt},
      {"dangling link at the name", at("dangling"), "File exists (os error 17)", std::nullopt},
      {"file among the parents", at("file/below"), "Not a directory (os error 20)", std::nullopt},
      {"file deeper among the parents", at("file/x/y"), "Not a directory (os error 20)", std::nullopt},
      {"name too long", at(too_long), "File name too long (os error 36)", std::nullopt},
      {"parent name too long", at(too_long + "/below"), "File name too long (os error 36)", std::nullopt},
      {"loop of links at the name", at("loop"), "File exists (os error 17)", std::nullopt},
      {"loop of links among the parents", at("loop/below"), "Too many levels of symbolic links (os error 40)",
       std::nullopt},
      {"NUL in the name", with_nul("cut"), "Invalid argument (os error 22)", std::nullopt},
      {"NUL after a separator", at("cut").string() + "/" + std::string("\0", 1),
       "Invalid argument (os error 22)", std::nullopt},
  };
  for (const Case& c : cases) {
    // All cases share one test, so the trace labels each failure with its case.
    SCOPED_TRACE(c.what);
    const auto made = create_folders(c.path);
    if (c.error) {
      // ASSERT stops the test here so error() is never compared on a success.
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
  // Neither "file at the name" nor the cases with "file" as a parent replaced or emptied it.
  EXPECT_EQ(contents(at("file")), "x");
}

// is_present and query_metadata must agree. Anything that doesn't resolve to an existing entry,
// including links that dangle or loop, reads as absent rather than as an error.
TEST_F(FilesTest, PresenceAndMetadataFollowLinks) {
  put("sized", std::string(1234, 's'));
  // The pairs are access time, then modification time. The modification time has 999'999'999 ns,
  // and the expected mtime is 1'700'000'000, so the reported time drops the fraction rather than
  // rounding up.
  const struct timespec times[2] = {{1'700'000'000, 500'000'000}, {1'700'000'000, 999'999'999}};
  // Flag 0 makes utimensat follow links; AT_FDCWD is ignored because the path is absolute.
  ASSERT_EQ(::utimensat(AT_FDCWD, at("sized").c_str(), times, 0), 0);
  fs::create_symlink(at("sized"), at("sized-link"));
  put("old", "o");
  // Five seconds before the epoch; the "old" case expects mtime 0, so times before the epoch come
  // back as 0.
  const struct timespec before_epoch[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("old").c_str(), before_epoch, 0), 0);

  struct Case {
    std::string what;
    std::string path;
    std::optional<FileMetadata> metadata;  // nullopt: absent
  };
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
    const auto metadata = query_metadata(c.path);
    // Presence is checked against the same table: present exactly when metadata is expected.
    EXPECT_EQ(is_present(c.path), c.metadata.has_value());
    // ASSERT keeps the loop from dereferencing a missing optional below.
    ASSERT_EQ(metadata.has_value(), c.metadata.has_value());
    if (!metadata) continue;
    EXPECT_EQ(metadata->size, c.metadata->size);
    EXPECT_EQ(metadata->mtime, c.metadata->mtime);
    EXPECT_EQ(metadata->is_directory, c.metadata->is_directory);
  }
  // Folders are checked apart from the table, on is_directory alone, because a folder's size
  // depends on the filesystem.
  for (const char* folder : {"folder", "folder-link"}) {
    const auto metadata = query_metadata(at(folder));
    ASSERT_TRUE(metadata.has_value()) << folder;
    EXPECT_TRUE(metadata->is_directory) << folder;
  }
}

TEST_F(FilesTest, WholeFileRoundTrip) {
  std::string binary(200'000, '\0');  // several read pieces, NUL and high bytes included
  // 31 is odd, so each run of 256 bytes takes every byte value, NUL included. For example, i=0
  // gives 7, i=1 gives 38 and i=8 gives 255.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 + 7);
  // The empty case shows that writing nothing makes an empty file that reads back as an empty
  // string, not as a failure.
  for (const std::string& content : {std::string(), std::string("short"), binary}) {
    // The size stands in for the content in failure output, since binary content prints
    // unreadably.
    SCOPED_TRACE(content.size());
    ASSERT_TRUE(write_whole_file(at("round"), content).ok());
    const auto read = read_whole_file(at("round"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, content);
  }
}

// Mode 0640 set beforehand must carry over to the replacement. The mask 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits.
TEST_F(FilesTest, WriteReplacesTheFileWholeAndKeepsItsPermissions) {
  put("target", "a longer earlier content");
  ASSERT_EQ(::chmod(at("target").c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(at("target").c_str(), &before), 0);
  ASSERT_TRUE(write_whole_file(at("target"), "new").ok());
  struct stat after {};
  ASSERT_EQ(::stat(at("target").c_str(), &after), 0);
  // A changed inode shows the content was not rewritten in place.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(contents(at("target")), "new");

  // A link at the name is written through: its target gets the content, the link stays.
  ASSERT_TRUE(write_whole_file(at("file-link"), "through").ok());
  EXPECT_TRUE(fs::is_symlink(at("file-link")));
  EXPECT_EQ(contents(at("file")), "through");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch_.path())) names.push_back(entry.path().filename());
  // Six entries from SetUp plus "target" make 7; a leftover temporary file would make 8.
  EXPECT_EQ(names.size(), 7u) << "no temporary file left beside the written ones";
}

TEST_F(FilesTest, WriteThatFailsHalfWayLeavesTheOldFileWhole) {
  // The file size limit makes the system stop the write part of the way through.
  const std::string old(4096, 'o');
  put("target", old);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process. Ignoring it
  // makes the write fail with EFBIG instead, which is the "File too large (os error 27)" expected
  // below.
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 1000 bytes is below the 100'000 being written, so the new file stops part way. The old
  // 4096-byte file already exists and is not written again.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto plain = write_whole_file(at("target"), std::string(100'000, 'n'));
  // The contained write is tried under the same limit, so both routes must fail the same way.
  const auto contained =
      write_whole_file(ContainedPath{scratch_.path(), "target"}, std::string(100'000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler are restored before any assertion, so a failing ASSERT can't leave later
  // tests running under the small limit.
  std::signal(SIGXFSZ, saved_handler);

  for (const auto* written : {&plain, &contained}) {
    ASSERT_FALSE(written->ok());
    EXPECT_EQ(written->error(), "File too large (os error 27)");
  }
  EXPECT_EQ(contents(at("target")), old);
  const auto entries = std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator());
  // Six SetUp entries plus "target": the partial new file was removed rather than left beside the
  // old one.
  EXPECT_EQ(entries, 7) << "the partial new file is gone";
}

TEST_F(FilesTest, SpecialFilesAreRefusedWithoutWaiting) {
  // Nobody ever opens the other end of the FIFO: opening it as a file would wait forever.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  const ContainedPath inside{scratch_.path(), "fifo"};
  // ENXIO is the one refusal for a FIFO and for the /dev/null character device, for reads and
  // writes and for plain and contained paths alike.
  const std::string refused = "No such device or address (os error 6)";
  for (const auto& read :
       {read_whole_file(at("fifo")), read_whole_file(inside), read_whole_file("/dev/null")}) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), refused);
  }
  for (const auto& written : {write_whole_file(at("fifo"), "x"), write_whole_file(inside, "x")}) {
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), refused);
  }
  char buffer[16];
  const auto pieces = read_file_pieces(inside, buffer, [](std::string_view) {});
  ASSERT_FALSE(pieces.ok());
  // The piecewise read reports a code comparable with std::errc, not text.
  EXPECT_EQ(pieces.error(), std::errc::no_such_device_or_address);
  // It is there all the same, and still a FIFO.
  EXPECT_TRUE(is_present(inside));
  struct stat info {};
  ASSERT_EQ(::lstat(at("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A game folder laid out for the contained operations: links that stay inside and links that
// lead out, and a folder outside that must never change. Each test runs with the kernel resolving
// paths beneath the folder and with the component walk that stands in for it.
class ContainedFilesTest : public FilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Resolution is chosen before the base SetUp builds anything, so every step of the test runs
  // under the parameter's mode.
  void SetUp() override {
    detail::use_kernel_beneath(GetParam());
    FilesTest::SetUp();
    fs::create_directories(at("outside/secrets"));
    put("outside/secret.txt", "outside");
    put("outside/secrets/a.txt", "outside");
    fs::create_directories(at("game/real/deep"));
    put("game/real/file.txt", "inside");
    fs::create_directory_symlink("real", at("game/alias"));                   // stays inside
    // Starting from the game folder, real/deep goes up to real and then up to game, so this link
    // leads back to the game folder itself.
    fs::create_directory_symlink("real/deep/../..", at("game/up-and-back"));  // the game folder again
    // From real/deep, "../file.txt" is real/file.txt.
    fs::create_symlink("../file.txt", at("game/real/deep/back"));             // stays inside, through ".."
    fs::create_directory_symlink(at("outside"), at("game/absolute-out"));
    fs::create_directory_symlink("../outside", at("game/relative-out"));
    // real, then "..", reaches game and the second ".." reaches the scratch folder, so this link
    // ends at outside/secret.txt.
    fs::create_symlink("real/../../outside/secret.txt", at("game/file-out"));
    // loop-a and loop-b point at each other, so following either never ends.
    fs::create_symlink("loop-b", at("game/loop-a"));
    fs::create_symlink("loop-a", at("game/loop-b"));
    // game-link lives outside the game folder and is used only as a root, never as a path inside.
    fs::create_directory_symlink(at("game"), at("game-link"));
  }
  // Kernel resolution is set back to true so tests that run after this one don't inherit the walk.
  void TearDown() override { detail::use_kernel_beneath(true); }

  // The game folder is the root, and `inside` is the relative path under it.
  [[nodiscard]] ContainedPath in_game(std::string inside) const { return {at("game"), std::move(inside)}; }

  // Everything under "outside", with contents, to compare before and after.
  [[nodiscard]] std::vector<std::string> outside_state() const {
    std::vector<std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(at("outside"))) {
      // Files record their content and folders record "/", so any added, removed or changed entry
      // alters the list.
      state.push_back(entry.path().string() + "=" + (entry.is_regular_file() ? contents(entry.path()) : "/"));
    }
    // Sorted because directory iteration order is unspecified, which lets two snapshots compare
    // equal.
    std::sort(state.begin(), state.end());
    return state;
  }
};

TEST_P(ContainedFilesTest, LinksInsideAreFollowedAndLinksOutFail) {
  // On Linux this is the text for EXDEV, the error a path leaving the folder gets.
  const std::string out = failure_text(Failure::LeavesFolder);
  struct Case {
    std::string inside;
    std::optional<std::string> content;  // what reading gives; nullopt: the error below
    std::string error;
  };
  // The "real" case reads as a failure (EISDIR) yet is present, which is why the presence check
  // below adds it by name.
  const std::vector<Case> cases = {
      {"real/file.txt", "inside", ""},
      {"alias/file.txt", "inside", ""},
      {"up-and-back/real/file.txt", "inside", ""},
      {"real/deep/back", "inside", ""},
      {"alias/deep/back", "inside", ""},
      {"absolute-out/secret.txt", std::nullopt, out},
      {"relative-out/secret.txt", std::nullopt, out},
      {"file-out", std::nullopt, out},
      {"loop-a", std::nullopt, "Too many levels of symbolic links (os error 40)"},
      {"real/missing.txt", std::nullopt, "No such file or directory (os error 2)"},
      {"real/file.txt/below", std::nullopt, "Not a directory (os error 20)"},
      {"real", std::nullopt, "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inside);
    const auto read = read_whole_file(in_game(c.inside));
    // Present are the cases that read plus "real". Links out, loops, missing names and names below
    // a file all count as absent.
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
  const auto through_link = read_whole_file(ContainedPath{at("game-link"), "alias/file.txt"});
  ASSERT_TRUE(through_link.ok()) << through_link.error();
  EXPECT_EQ(*through_link, "inside");
}

// A view of the game folder answers every path exactly as the single-path operations do, links,
// special files and odd spellings included, also once it has more folders open than it keeps.
TEST_P(ContainedFilesTest, AViewAnswersAsTheSinglePathOperations) {
  ASSERT_EQ(::mkfifo(at("game/real/fifo").c_str(), 0644), 0);
  // The list mixes links in and out, special and missing entries, and spellings that differ only
  // in "./", doubled separators, a trailing "/", ".." or an empty path.
  std::vector<std::string> paths = {"real/file.txt",
                                    "alias/file.txt",
                                    "up-and-back/real/file.txt",
                                    "real/deep/back",
                                    "alias/deep/back",
                                    "absolute-out/secret.txt",
                                    "relative-out/secret.txt",
                                    "file-out",
                                    "loop-a",
                                    "real/missing.txt",
                                    "missing/file.txt",
                                    "real/file.txt/below",
                                    "real",
                                    "real/",
                                    "alias",
                                    "./real//file.txt",
                                    "real/fifo",
                                    "real/deep/..",
                                    "",
                                    "."};
  for (int i = 0; i < 300; ++i) {
    const std::string name = "many/f" + std::to_string(i) + "/file.txt";
    // Each of the 300 files sits in its own folder, so the view has to open 300 different folders.
    // Each file holds its own index as text, so a mix-up between them would show in the content.
    fs::create_directories(at("game/many/f" + std::to_string(i)));
    put("game/" + name, std::to_string(i));
    paths.push_back(name);
  }
  paths.push_back("real/file.txt");  // once more, after the view started afresh

  ContainedView view(at("game"));
  // A 4-byte buffer hands content over in several pieces. The result is folded into one string,
  // "content ..." or "error <message>", so success and failure are compared together.
  const auto read = [](auto&& read_pieces) -> std::string {
    std::string content;
    char buffer[4];
    const auto done = read_pieces(std::span<char>(buffer), [&](std::string_view piece) { content += piece; });
    return done.ok() ? "content " + content : "error " + done.error().message();
  };
  for (const std::string& inside : paths) {
    SCOPED_TRACE(inside);
    const auto expected = query_metadata(in_game(inside));
    const auto seen = view.query_metadata(inside);
    // Metadata fields are compared only when both sides found the entry.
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
  const auto before = outside_state();
  const std::string out = failure_text(Failure::LeavesFolder);
  // Through links that lead out: nothing is written, made or removed.
  for (const char* inside : {"absolute-out/new.txt", "relative-out/secret.txt", "file-out"}) {
    SCOPED_TRACE(inside);
    const auto written = write_whole_file(in_game(inside), "overwritten");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), out);
  }
  for (const char* inside : {"absolute-out/made", "relative-out/secrets/made"}) {
    const auto made = create_folders(in_game(inside));
    ASSERT_FALSE(made.ok()) << inside;
    EXPECT_EQ(made.error(), out);
  }
  for (const char* inside :
       {"absolute-out/secret.txt", "relative-out/secrets", "relative-out/secrets/a.txt"}) {
    const auto removed = remove_tree(in_game(inside));
    ASSERT_FALSE(removed.ok()) << inside;
    EXPECT_EQ(removed.error(), out);
    // remove_entry is refused along the same paths as remove_tree.
    EXPECT_FALSE(remove_entry(in_game(inside)).ok()) << inside;
  }
  // Even listing through a link that leads out is refused.
  EXPECT_FALSE(list_folder(in_game("relative-out")).ok());
  EXPECT_EQ(outside_state(), before);

  // Through links that stay inside, everything works on their targets.
  ASSERT_TRUE(create_folders(in_game("alias/made/deeper")).ok());
  // The folder lands inside real because alias is followed.
  EXPECT_TRUE(fs::is_directory(at("game/real/made/deeper")));
  ASSERT_TRUE(write_whole_file(in_game("alias/made/new.txt"), "new").ok());
  EXPECT_EQ(contents(at("game/real/made/new.txt")), "new");
  ASSERT_TRUE(write_whole_file(in_game("real/deep/back"), "rewritten").ok());
  // The link survives a write through it; only its target changes.
  EXPECT_TRUE(fs::is_symlink(at("game/real/deep/back")));
  EXPECT_EQ(contents(at("game/real/file.txt")), "rewritten");
  ASSERT_TRUE(remove_tree(in_game("alias/made")).ok());
  EXPECT_FALSE(fs::exists(at("game/real/made")));

  // A link at the removed name goes as a link, whatever it leads to.
  ASSERT_TRUE(remove_tree(in_game("relative-out")).ok());
  ASSERT_TRUE(remove_entry(in_game("file-out")).ok());
  // symlink_status looks at the link itself, where fs::exists on the path would follow it to
  // outside.
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("game/relative-out"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("game/file-out"))));
  // Removing the links left outside untouched.
  EXPECT_EQ(outside_state(), before);
}

// Removal must succeed where the folders above an entry are read-only, which means granting itself
// write access along the way.
TEST_P(ContainedFilesTest, RemovalsTakeReadOnlyEntriesAndRestoreWhatTheyOpenedUp) {
  fs::create_directories(at("game/locked/inner"));
  fs::create_directories(at("game/kept"));
  put("game/locked/inner/file.txt", "x");
  put("game/kept/file.txt", "x");
  // Owner read and execute only: entries can be looked up but not added or removed.
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
  fs::permissions(at("game/locked/inner/file.txt"), fs::perms::owner_read);
  fs::permissions(at("game/locked/inner"), read_only);
  fs::permissions(at("game/locked"), read_only);
  fs::permissions(at("game/kept"), read_only);

  // Each of the three levels is read-only, yet the whole tree must go.
  ASSERT_TRUE(remove_tree(in_game("locked")).ok());
  EXPECT_FALSE(fs::exists(at("game/locked")));
  ASSERT_TRUE(remove_entry(in_game("kept/file.txt")).ok());
  EXPECT_FALSE(fs::exists(at("game/kept/file.txt")));
  // The folder that was opened up for the removal is read-only again.
  EXPECT_EQ(fs::status(at("game/kept")).permissions(), read_only);
  fs::permissions(at("game/kept"), fs::perms::owner_all);
}

// Setting a file's time reaches the file a path leads to inside the folder and nothing else: the
// content stays, and whatever a write would refuse is refused with the same error.
TEST_P(ContainedFilesTest, TouchSetsTheTimeOfAFileInsideOnly) {
  ASSERT_EQ(::mkfifo(at("game/real/fifo").c_str(), 0644), 0);
  // A year back, so any successful touch puts the time clearly later.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // Index 0 is the file inside, index 1 the file outside.
  const auto times = [&] {
    return std::vector{fs::last_write_time(at("game/real/file.txt")),
                       fs::last_write_time(at("outside/secret.txt"))};
  };
  for (const char* name : {"game/real/file.txt", "outside/secret.txt"})
    fs::last_write_time(at(name), old_time);
  const std::string out = failure_text(Failure::LeavesFolder);
  const struct {
    const char* inside;
    std::string error;  // empty: the file's time is set
  } cases[] = {
      {"real/file.txt", ""},
      {"alias/deep/back", ""},
      {"file-out", out},
      {"relative-out/secret.txt", out},
      {"real", "Is a directory (os error 21)"},
      {"real/", "Is a directory (os error 21)"},
      {"real/missing.txt", "No such file or directory (os error 2)"},
      {"real/fifo", "No such device or address (os error 6)"},
      {"loop-a", "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inside);
    const auto touched = touch_file(in_game(c.inside));
    const auto after = times();
    // Whatever the case, the outside file's time stays put.
    EXPECT_EQ(after[1], old_time) << "nothing outside changes";
    if (c.error.empty()) {
      ASSERT_TRUE(touched.ok()) << touched.error();
      EXPECT_GT(after[0], old_time);
      // Reset so the next case again starts from the old time.
      fs::last_write_time(at("game/real/file.txt"), old_time);
      continue;
    }
    ASSERT_FALSE(touched.ok());
    EXPECT_EQ(touched.error(), c.error);
    // A refused touch leaves the inside file's time unchanged too.
    EXPECT_EQ(after[0], old_time);
  }
  // Touching set only the time: content unchanged, and the missing file was not created.
  EXPECT_EQ(contents(at("game/real/file.txt")), "inside");
  EXPECT_FALSE(fs::exists(at("game/real/missing.txt")));
}

TEST_P(ContainedFilesTest, ListingTellsFoldersFilesAndLinksApart) {
  ASSERT_EQ(::mkfifo(at("game/real/fifo").c_str(), 0644), 0);
  auto listed = list_folder(in_game("alias"));
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> seen;
  for (const FolderEntry& entry : *listed) {
    // Each entry is encoded as name, kind number, and whether a link leads to a folder.
    seen.push_back(entry.name + ":" + std::to_string(static_cast<int>(entry.kind)) + ":" +
                   (entry.link_to_folder ? "folder" : "-"));
  }
  std::sort(seen.begin(), seen.end());
  // Listing through alias shows real's entries. The FIFO is listed, not refused as reads and
  // writes are.
  EXPECT_EQ(seen, (std::vector<std::string>{"deep:0:-", "fifo:3:-", "file.txt:1:-"}));
  // An empty inside path lists the game folder itself.
  auto top = list_folder(in_game(""));
  ASSERT_TRUE(top.ok()) << top.error();
  for (const FolderEntry& entry : *top) {
    // Links to folders are listed as links with link_to_folder set, whether they stay inside or
    // lead out; listing only reports them.
    if (entry.name == "absolute-out" || entry.name == "alias") {
      EXPECT_EQ(entry.kind, FolderEntry::Kind::Link);
      EXPECT_TRUE(entry.link_to_folder) << entry.name;
    }
    // file-out leads to a file, so it is not marked as a link to a folder.
    if (entry.name == "file-out") {
      EXPECT_FALSE(entry.link_to_folder);
    }
  }
}

TEST_F(FilesTest, WholeFileFailuresCarryTheSystemText) {
  struct Case {
    std::string what;
    std::string path;
    std::string read_error;
    std::string write_error;
  };
  const std::vector<Case> cases = {
      {"folder", at("folder"), "Is a directory (os error 21)", "Is a directory (os error 21)"},
      {"link to a folder", at("folder-link"), "Is a directory (os error 21)", "Is a directory (os error 21)"},
      {"missing parent", at("missing/x.ini"), "No such file or directory (os error 2)",
       "No such file or directory (os error 2)"},
      {"file among the parents", at("file/x.ini"), "Not a directory (os error 20)",
       "Not a directory (os error 20)"},
      {"loop of links", at("loop"), "Too many levels of symbolic links (os error 40)",
       "Too many levels of symbolic links (os error 40)"},
      {"NUL after an existing file's name", with_nul("file"), "Invalid argument (os error 22)",
       "Invalid argument (os error 22)"},
  };
  // Read and write must fail with the same text for each case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = read_whole_file(c.path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.read_error);
    const auto written = write_whole_file(c.path, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), c.write_error);
  }
  const auto missing = read_whole_file(at("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(contents(at("file")), "x") << "the NUL write must not land on the file its cut name names";
  // The failed write to "missing/x.ini" made no parent folder.
  EXPECT_FALSE(fs::exists(at("missing")));
}

// The buffer size sets the piece size. For example, 10 bytes through a 4-byte buffer give 4, 4 and
// 2. An empty file calls back never, and exactly 4 bytes give one piece with no empty piece after
// it.
TEST_F(FilesTest, PiecewiseReadHandsOverEveryPieceInOrder) {
  struct Case {
    std::string content;
    std::size_t buffer_size;
    std::vector<std::string> pieces;
  };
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
    // The read reports an error code, so its text comes from message().
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(pieces, c.pieces);
  }
}

// On failure the callback must never have run, so no partial content is handed over before the
// error.
TEST_F(FilesTest, PiecewiseReadFailuresCarryTheSystemCode) {
  struct Case {
    std::string what;
    std::string path;
    std::errc error;
  };
  const std::vector<Case> cases = {
      {"missing", at("missing"), std::errc::no_such_file_or_directory},
      {"folder", at("folder"), std::errc::is_a_directory},
      {"NUL after an existing file's name", with_nul("file"), std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[16];
    bool called = false;
    const auto read = read_file_pieces(c.path, buffer, [&](std::string_view) { called = true; });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
    EXPECT_FALSE(called);
  }
}

// Each contained test runs under both resolutions, with "Kernel" or "Walk" in its name.
INSTANTIATE_TEST_SUITE_P(Resolution, ContainedFilesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("Kernel") : std::string("Walk");
                         });

}  // namespace
}  // namespace velmora::platform
