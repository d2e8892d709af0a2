/*
 * Tests `user_free_bytes`, which answers free bytes of the volume holding a path, and
 * `list_disks_in`, which reads a mount table in /proc/mounts format. Paths are checked for
 * existence and for embedded NULs. Mount entries are decoded from octal escapes, kept in table
 * order, and dropped when they yield no disk.
 */
#include "platform/linux/disk_space_linux.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <fstream>

#include "platform/disk_space.h"
#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

TEST(UserFreeBytes, AnswersTheVolumeOfAnExistingFolderAndFailsForAMissingOne) {
  testing::ScratchFolder scratch;
  const auto free = user_free_bytes(scratch.path().string());
  ASSERT_TRUE(free.ok()) << free.error();
  struct statvfs info {};
  ASSERT_EQ(::statvfs(scratch.path().c_str(), &info), 0);
  // Free space for the user can never exceed the volume's total size, f_blocks times f_frsize.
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
  // Mount points in the table escape a space as \040 and a backslash as \134, and the test expects
  // both decoded.
  std::ofstream(table) << "/dev/sdb1 " << base << "/games\\040disk ext4 rw,relatime 0 0\n"
                       << "proc /proc proc rw,nosuid 0 0\n"
                       << "/dev/sdc1 " << base << "/gone ext4 rw 0 0\n"
                       << "\n"
                       << "/dev/sdd1 " << base << "/back\\134slash ext4 rw 0 0\n"
                       << "/dev/sda1 " << base << " ext4 rw 0 0\n";
  const auto disks = list_disks_in(table);
  // Of the six lines, the proc entry, the entry for the missing "gone" folder and the blank line
  // give no disk.
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].mount_point, base + "/games disk");
  EXPECT_EQ(disks[1].mount_point, base + "/back\\slash");
  EXPECT_EQ(disks[2].mount_point, base);
  for (const auto& disk : disks) EXPECT_GT(disk.free_bytes, 0u);

  // A table that cannot be opened gives an empty list, not an error.
  EXPECT_TRUE(list_disks_in(scratch / "no-such-table").empty());
}

}  // namespace
}  // namespace velmora::platform
