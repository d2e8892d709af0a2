// The Linux side of the private temporary folder beyond the contract tests: the modes it makes,
// tightens and refuses, the creation mask, and a folder handed to another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/temp_folder.h"
#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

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

  if (::geteuid() == 0) {  // only root can hand a folder to another user
    make_folder(own_folder, 0700);
    ASSERT_EQ(::chown(own_folder.c_str(), 65534, 65534), 0);
    auto foreign = resolve(std::nullopt);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), refused);
  }
}

class PrivateFileTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;  // 0700 and ours
};

TEST_F(PrivateFileTest, ModeIsApplied) {
  auto program = create_private_file(scratch.path(), "setup.exe", PrivateFileUse::Program);
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(mode_of(program->path()), 0700u);
  auto data = create_private_file(scratch.path(), "archive");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(mode_of(data->path()), 0600u);
}

}  // namespace
}  // namespace velmora::platform
