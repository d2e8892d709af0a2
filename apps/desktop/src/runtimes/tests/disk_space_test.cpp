#include "platform/disk_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <fstream>

#include "platform/system_folders.h"
#include "runtimes/preflight.h"
#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

TEST(UserFreeBytes, AnswersTheVolumeOfAnExistingFolderAndFailsForAMissingOne) {
  testing::ScratchFolder scratch;
  const auto free = user_free_bytes(scratch.path().string());
  ASSERT_TRUE(free.ok()) << free.error();
  struct statvfs info {};
  ASSERT_EQ(::statvfs(scratch.path().c_str(), &info), 0);
  EXPECT_LE(*free, static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);

  const auto missing = user_free_bytes((scratch / "not-yet").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // Read up to the NUL the path would be the existing scratch folder; it is refused instead.
  const auto with_nul = user_free_bytes(scratch.path().string() + std::string("\0/not-yet", 9));
  ASSERT_FALSE(with_nul.ok());
  EXPECT_EQ(with_nul.error(), "Invalid argument (os error 22)");
}

TEST(ListDisks, ReadsTheMountTableInOrderAndSkipsWhatHasNoStorage) {
  testing::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "games disk");
  std::filesystem::create_directories(scratch / "back\\slash");
  const std::string base = scratch.path().string();
  const auto table = scratch / "mounts";
  std::ofstream(table) << "/dev/sdb1 " << base << "/games\\040disk ext4 rw,relatime 0 0\n"
                       << "proc /proc proc rw,nosuid 0 0\n"
                       << "/dev/sdc1 " << base << "/gone ext4 rw 0 0\n"
                       << "\n"
                       << "/dev/sdd1 " << base << "/back\\134slash ext4 rw 0 0\n"
                       << "/dev/sda1 " << base << " ext4 rw 0 0\n";
  const auto disks = list_disks_in(table);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].mount_point, base + "/games disk");
  EXPECT_EQ(disks[1].mount_point, base + "/back\\slash");
  EXPECT_EQ(disks[2].mount_point, base);
  for (const auto& disk : disks) EXPECT_GT(disk.free_bytes, 0u);

  EXPECT_TRUE(list_disks_in(scratch / "no-such-table").empty());
}

TEST(ListDisks, TheMachineListHasADiskCoveringTheTemporaryFolder) {
  testing::ScratchFolder scratch;
  const auto disks = list_disks();
  ASSERT_FALSE(disks.empty());
  // A folder that does not exist yet still gets the figure of a real disk, not the assumed one.
  const std::uint64_t bytes = runtimes::available_disk_bytes((scratch / "new" / "game").string());
  EXPECT_NE(bytes, runtimes::ASSUMED_FREE_DISK_BYTES);
  EXPECT_GT(bytes, 0u);
}

// The disks come from the test's own mount table over real folders; the figures are the test's.
class TableDisks : public runtimes::DiskSpaceSource {
 public:
  std::vector<MountedDisk> disks() const override { return disks_; }
  std::vector<MountedDisk> disks_;
};

TEST(AvailableDiskBytes, FolderThatDoesNotExistYetFallsBackToItsMountPoint) {
  testing::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "games");
  TableDisks source;
  source.disks_ = {{"/", 11}, {(scratch / "games").string(), 22}, {scratch.path().string(), 33}};
  EXPECT_EQ(runtimes::available_disk_bytes((scratch / "games" / "velmora").string(), source), 22u);
  EXPECT_EQ(runtimes::available_disk_bytes((scratch / "games2" / "velmora").string(), source), 33u);
  // An existing folder is asked directly: its volume's figure, never the table's. Free space moves
  // while other programs write, so the figure is bounded by the volume rather than compared with a
  // second reading.
  const std::uint64_t direct = runtimes::available_disk_bytes((scratch / "games").string(), source);
  struct statvfs info {};
  ASSERT_EQ(::statvfs((scratch / "games").c_str(), &info), 0);
  EXPECT_GT(direct, 33u);
  EXPECT_LE(direct, static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
}

TEST(FixedWindowsPath, MapsDrivePathsUnderTheSystemRoot) {
  EXPECT_EQ(fixed_windows_path("C:\\Windows\\System32\\x.dll"), std::nullopt);  // no root: nothing
  set_system_root("/srv/winroot");
  const struct {
    const char* windows;
    std::optional<std::filesystem::path> local;
  } cases[] = {
      {"C:\\Windows\\SysWOW64\\d3dx9_43.dll", "/srv/winroot/drive_c/Windows/SysWOW64/d3dx9_43.dll"},
      {"d:/Games\\\\x", "/srv/winroot/drive_d/Games/x"},
      {"C:\\.\\Windows", "/srv/winroot/drive_c/Windows"},
      {"C:\\Windows\\..\\etc", std::nullopt},
      {"Windows\\System32", std::nullopt},
      {"C:Windows", std::nullopt},
      {"\\\\server\\share", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_windows_path(c.windows), c.local) << c.windows;
  set_system_root(std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
