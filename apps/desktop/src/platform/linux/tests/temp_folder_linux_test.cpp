#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/temp_folder.h"
#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

fs::path make_folder(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  ::chmod(path.c_str(), mode);
  return path;
}

class TempFolder : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;
  fs::path system_temp = make_folder(scratch / "tmp", 01777);
  fs::path own_folder = system_temp / ("velmora-" + std::to_string(::geteuid()));

  Result<fs::path> resolve(std::optional<fs::path> runtime_folder) {
    return user_temp_folder(TempFolderSources{std::move(runtime_folder), system_temp});
  }
};

TEST_F(TempFolder, UsesAPrivateRuntimeFolder) {
  const auto runtime = make_folder(scratch / "run", 0700);
  auto folder = resolve(runtime);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, runtime);
  EXPECT_FALSE(fs::exists(own_folder));
}

TEST_F(TempFolder, FallsBackToAPrivateFolderWhenTheRuntimeFolderIsUnfit) {
  const auto shared = make_folder(scratch / "shared-run", 0755);
  const auto target = make_folder(scratch / "real-run", 0700);
  fs::create_directory_symlink(target, scratch / "linked-run");
  const std::optional<fs::path> cases[] = {std::nullopt, shared, scratch / "missing-run",
                                           scratch / "linked-run"};
  for (const auto& runtime : cases) {
    auto folder = resolve(runtime);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, own_folder);
    EXPECT_EQ(mode_of(own_folder), 0700u);
  }
}

TEST_F(TempFolder, CreatesThePrivateFolderWithOwnerOnlyModeDespiteTheUmask) {
  const mode_t old_mask = ::umask(0777);
  auto folder = resolve(std::nullopt);
  ::umask(old_mask);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(mode_of(own_folder), 0700u);
}

TEST_F(TempFolder, OurFolderThatOnlyWeCouldWriteToIsMadePrivateAndUsed) {
  for (const mode_t mode : {0755u, 0750u, 0711u, 0500u, 02700u}) {
    SCOPED_TRACE(mode);
    make_folder(own_folder, mode);
    std::ofstream(own_folder / "earlier.tmp") << "left by an earlier run";
    auto folder = resolve(std::nullopt);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, own_folder);
    EXPECT_EQ(mode_of(own_folder), 0700u);
    fs::remove_all(own_folder);
  }
}

TEST_F(TempFolder, RefusesAPrivateFolderNameThatIsNotOurs) {
  const std::string refused = "Temporary folder " + own_folder.string() + " is not private to this user";

  // Others could have written into it: never adopted, its mode left as it is.
  for (const mode_t mode : {0777u, 01777u, 0775u, 0720u, 0702u}) {
    SCOPED_TRACE(mode);
    make_folder(own_folder, mode);
    auto open_to_others = resolve(std::nullopt);
    ASSERT_FALSE(open_to_others);
    EXPECT_EQ(open_to_others.error(), refused);
    EXPECT_EQ(mode_of(own_folder), mode);
    fs::remove(own_folder);
  }

  fs::create_directory_symlink(make_folder(scratch / "elsewhere", 0700), own_folder);
  auto planted_link = resolve(std::nullopt);
  ASSERT_FALSE(planted_link);
  EXPECT_EQ(planted_link.error(), refused);
  fs::remove(own_folder);

  std::ofstream(own_folder) << "file";
  auto planted_file = resolve(std::nullopt);
  ASSERT_FALSE(planted_file);
  EXPECT_EQ(planted_file.error(), refused);
  fs::remove(own_folder);

  if (::geteuid() == 0) {  // only root can hand a folder to another user
    make_folder(own_folder, 0700);
    ASSERT_EQ(::chown(own_folder.c_str(), 65534, 65534), 0);
    auto foreign = resolve(std::nullopt);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), refused);
  }
}

TEST_F(TempFolder, MissingSystemTemporaryFolderGivesTheSystemText) {
  auto folder = user_temp_folder(TempFolderSources{std::nullopt, scratch / "no-tmp"});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "No such file or directory (os error 2)");
}

class PrivateFileTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;  // mkdtemp makes it 0700 and ours
  fs::path victim = scratch / "victim";

  void SetUp() override { std::ofstream(victim) << "precious"; }

  std::string create_and_write(std::string_view name, std::string_view content) {
    auto file = create_private_file(scratch.path(), name);
    if (!file) return "error: " + file.error();
    EXPECT_TRUE(file->write_all(content));
    EXPECT_TRUE(file->close());
    return read_file(file->path());
  }
};

TEST_F(PrivateFileTest, ReplacesAnEarlierFileOfTheName) {
  EXPECT_EQ(create_and_write("archive", "a much longer first content"), "a much longer first content");
  EXPECT_EQ(create_and_write("archive", "second"), "second");
  EXPECT_EQ(mode_of(scratch / "archive"), 0600u);
}

TEST_F(PrivateFileTest, PlantedLinksAreReplacedAndTheirTargetsLeftAlone) {
  fs::create_symlink(victim, scratch / "soft");
  fs::create_symlink(scratch / "dangling-target", scratch / "dangling");
  fs::create_hard_link(victim, scratch / "hard");
  for (const char* name : {"soft", "dangling", "hard"}) {
    EXPECT_EQ(create_and_write(name, "new"), "new") << name;
    EXPECT_FALSE(fs::is_symlink(scratch / name)) << name;
  }
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(scratch / "dangling-target"));
}

TEST_F(PrivateFileTest, ModeIsApplied) {
  auto file = create_private_file(scratch.path(), "setup.exe", PrivateFileUse::Program);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(mode_of(file->path()), 0700u);
}

TEST_F(PrivateFileTest, Refusals) {
  const auto shared = make_folder(scratch / "shared", 0777);
  fs::create_directory(scratch / "taken");
  struct Case {
    fs::path folder;
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {shared, "archive", "Temporary folder " + shared.string() + " is not private to this user"},
      {scratch.path(), "a/b", "Invalid argument (os error 22)"},
      {scratch.path(), "..", "Invalid argument (os error 22)"},
      {scratch.path(), "", "Invalid argument (os error 22)"},
      {scratch.path(), "taken", "Is a directory (os error 21)"},
      {scratch / "missing", "archive", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto file = create_private_file(c.folder, c.name);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error(), c.text) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(shared));
}

}  // namespace
}  // namespace velmora::platform
