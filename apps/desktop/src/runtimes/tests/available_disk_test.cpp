#include <gtest/gtest.h>

#include <filesystem>

#include "platform/disk_space.h"
#include "runtimes/preflight.h"
#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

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
  EXPECT_GT(direct, 33u);
  EXPECT_LE(direct, std::filesystem::space(scratch / "games").capacity);
}

}  // namespace
}  // namespace velmora::platform
