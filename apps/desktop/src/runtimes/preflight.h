// Pre-flight checks: is there room for the game folder, and are the DirectX 9 and Visual C++
// 2015-2022 x86 runtimes present? Answered in one `PreflightResult` with a details text for people.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_space.h"
#include "velmora/json/writer.h"
#include "velmora/result.h"

namespace velmora::runtimes {

// The free space a game folder needs: 10 GiB.
inline constexpr std::uint64_t REQUIRED_DISK_BYTES = 10ULL * 1024 * 1024 * 1024;
// The free space reported when neither the folder's volume nor any disk can be asked: 50 GiB.
inline constexpr std::uint64_t ASSUMED_FREE_DISK_BYTES = 50ULL * 1024 * 1024 * 1024;

struct PreflightResult {
  std::uint64_t disk_space_available_bytes = 0;
  std::uint64_t disk_space_required_bytes = REQUIRED_DISK_BYTES;
  bool has_sufficient_disk = false;
  bool has_directx = false;
  bool has_vcredist = false;
  bool is_ready = false;
  std::string details;

  friend bool operator==(const PreflightResult&, const PreflightResult&) = default;
};

void write_json(json::Writer& out, const PreflightResult& result);

// Where the free-space figures come from. The default asks the platform layer; tests give their
// own figures.
class DiskSpaceSource {
 public:
  virtual ~DiskSpaceSource() = default;
  // Free bytes for the calling user on the volume of `path`, or the system's error text.
  virtual Result<std::uint64_t> user_free_bytes(const std::string& path) const;
  // The machine's disks, in the order the system lists them.
  virtual std::vector<platform::MountedDisk> disks() const;
  // The process's current folder, or none when it cannot be had.
  virtual std::optional<std::filesystem::path> current_folder() const;
};

const DiskSpaceSource& platform_disk_space();

// Free bytes for the game folder's volume. When the folder cannot be asked about (it does not exist
// yet) the disk whose mount point covers the folder's absolute path answers instead (the longest
// such mount point; the first listed on a tie), else the first disk listed, else
// ASSUMED_FREE_DISK_BYTES. Never fails.
std::uint64_t available_disk_bytes(const std::string& game_folder,
                                   const DiskSpaceSource& source = platform_disk_space());

// The disk-list step of the above for an absolute path.
std::uint64_t free_bytes_from_disk_list(const std::filesystem::path& absolute_path,
                                        const std::vector<platform::MountedDisk>& disks);

// Whether "d3dx9_43.dll" / "vcruntime140.dll" is in the game folder or at the fixed paths under
// "C:\Windows\SysWOW64" and "C:\Windows\System32". Never fail.
bool has_directx_runtime(const std::string& game_folder);
bool has_vcredist_runtime(const std::string& game_folder);

// Free bytes as GiB with one decimal, the exact quotient rounded to the nearest tenth (ties to the
// even digit): 2684354560 -> "2.5", 10737418239 -> "10.0".
std::string format_gib(std::uint64_t bytes);

// The record for the three answers, with its details text.
PreflightResult make_preflight_result(std::uint64_t available_bytes, bool has_directx, bool has_vcredist);

// The three checks for one game folder. Never fails.
PreflightResult run_preflight_checks(const std::string& game_folder,
                                     const DiskSpaceSource& source = platform_disk_space());

// Page command (synchronous): the pre-flight checks of `game_folder`.
PreflightResult check_preflight_runtimes(std::string game_folder);

}  // namespace velmora::runtimes
