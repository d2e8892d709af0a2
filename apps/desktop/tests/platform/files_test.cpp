#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A scratch folder laid out with whatever can stand in a path's way: a file, a folder, a link to
// each, a dangling link and a loop of links.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put("file", "x");
    fs::create_directory(at("folder"));
    fs::create_directory_symlink(at("folder"), at("folder-link"));
    fs::create_symlink(at("file"), at("file-link"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    fs::create_symlink("loop", at("loop"));
  }

  [[nodiscard]] fs::path at(const std::string& relative) const { return scratch_ / relative; }

  // The path cut short at a NUL would be `at(before)`, a name the caller never gave.
  [[nodiscard]] std::string with_nul(const std::string& before) const {
    return at(before).string() + std::string("\0", 1) + "after";
  }

  void put(const std::string& relative, const std::string& content) const {
    std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << relative;
  }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testing::ScratchFolder scratch_;
};

TEST(HoldsNul, AnyNulByteAnywhere) {
  EXPECT_FALSE(holds_nul("a/b"));
  EXPECT_FALSE(holds_nul(""));
  EXPECT_TRUE(holds_nul(std::string("\0", 1)));
  EXPECT_TRUE(holds_nul(std::string("a\0b", 3)));
  EXPECT_TRUE(holds_nul(std::string("a/\0", 3)));
}

TEST_F(FilesTest, CreateFolders) {
  struct Case {
    std::string what;
    std::string path;
    std::optional<std::string> error;    // nullopt: success
    std::optional<std::string> created;  // a folder that must exist afterwards
  };
  const std::string too_long(300, 'n');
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
    SCOPED_TRACE(c.what);
    const auto made = create_folders(c.path);
    if (c.error) {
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
  EXPECT_EQ(contents(at("file")), "x");
}

TEST_F(FilesTest, PresenceAndMetadataFollowLinks) {
  put("sized", std::string(1234, 's'));
  const struct timespec times[2] = {{1'700'000'000, 500'000'000}, {1'700'000'000, 999'999'999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("sized").c_str(), times, 0), 0);
  fs::create_symlink(at("sized"), at("sized-link"));
  put("old", "o");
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
    EXPECT_EQ(is_present(c.path), c.metadata.has_value());
    ASSERT_EQ(metadata.has_value(), c.metadata.has_value());
    if (!metadata) continue;
    EXPECT_EQ(metadata->size, c.metadata->size);
    EXPECT_EQ(metadata->mtime, c.metadata->mtime);
    EXPECT_EQ(metadata->is_directory, c.metadata->is_directory);
  }
  for (const char* folder : {"folder", "folder-link"}) {
    const auto metadata = query_metadata(at(folder));
    ASSERT_TRUE(metadata.has_value()) << folder;
    EXPECT_TRUE(metadata->is_directory) << folder;
  }
}

TEST_F(FilesTest, WholeFileRoundTrip) {
  std::string binary(200'000, '\0');  // several read pieces, NUL and high bytes included
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 + 7);
  for (const std::string& content : {std::string(), std::string("short"), binary}) {
    SCOPED_TRACE(content.size());
    ASSERT_TRUE(write_whole_file(at("round"), content).ok());
    const auto read = read_whole_file(at("round"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, content);
  }
}

TEST_F(FilesTest, WriteTruncatesInPlace) {
  put("target", "a longer earlier content");
  struct stat before {};
  ASSERT_EQ(::stat(at("target").c_str(), &before), 0);
  ASSERT_TRUE(write_whole_file(at("target"), "new").ok());
  struct stat after {};
  ASSERT_EQ(::stat(at("target").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one renamed into place";
  EXPECT_EQ(contents(at("target")), "new");

  // A link at the name is written through, as the system opens it.
  ASSERT_TRUE(write_whole_file(at("file-link"), "through").ok());
  EXPECT_TRUE(fs::is_symlink(at("file-link")));
  EXPECT_EQ(contents(at("file")), "through");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), 7u) << "no temporary file left beside the written ones";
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
  EXPECT_FALSE(fs::exists(at("missing")));
}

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
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(pieces, c.pieces);
  }
}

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

}  // namespace
}  // namespace velmora::platform
