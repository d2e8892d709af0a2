// Free space of volumes: the space a volume offers the calling user, and the machine's list of
// mounted disks with their free space, for paths that cannot be asked about directly (a folder
// that does not exist yet).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/result.h"

namespace velmora::platform {

struct MountedDisk {
  std::string mount_point;       // as the system lists it, e.g. "/" or "/mnt/games"
  std::uint64_t free_bytes = 0;  // the volume's free bytes, blocks reserved for the system included
};

// Bytes available to the calling user on the volume that holds `path` (space reserved for the
// system or beyond the user's quota left out). Fails with the system's error text when the path
// cannot be asked about (it does not exist, it is not reachable).
Result<std::uint64_t> user_free_bytes(const std::string& path);

// The machine's mounted disks in the order the system lists them. Mounts without storage of their
// own (proc, sysfs and the like report no blocks) and mounts that cannot be asked about are left
// out. Never fails: an unreadable mount table gives an empty list.
std::vector<MountedDisk> list_disks();

}  // namespace velmora::platform
