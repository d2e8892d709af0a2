// The Linux disk list read from a given mount table file (the format of /proc/mounts): what
// list_disks reads, and what tests read from tables that lay out their own disks.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/disk_space.h"

namespace velmora::platform {

std::vector<MountedDisk> list_disks_in(const std::filesystem::path& mount_table);

}  // namespace velmora::platform
