#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "platform/process_list.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProcessList, SnapshotNamesProcessesAndTheirProgramFiles) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  const fs::path program = fs::read_symlink("/proc/self/exe");
  // This program's file name is longer than the kernel keeps; the snapshot gives it whole.
  ASSERT_GT(program.filename().string().size(), 15u);
  bool found = false;
  for (const auto& process : list_processes()) {
    if (process.pid != self) continue;
    found = true;
    EXPECT_EQ(process.name, program.filename().string());
    EXPECT_EQ(process.executable, program.string());
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(kill_process(0));
}

}  // namespace
}  // namespace velmora::platform
