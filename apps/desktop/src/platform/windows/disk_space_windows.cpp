#include <windows.h>

#include <array>

#include "platform/disk_space.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

Result<std::uint64_t> user_free_bytes(const std::string& path) {
  // The system would read the path only up to a NUL and answer for another one.
  if (path.find('\0') != std::string::npos) return make_error(windows::error_text(ERROR_INVALID_PARAMETER));
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(windows::widen(path).c_str(), &available, nullptr, nullptr) == 0) {
    return make_error(windows::last_error_text());
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

std::vector<MountedDisk> list_disks() {
  std::vector<MountedDisk> disks;
  std::array<wchar_t, 512> drives{};
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data());
  if (length == 0 || length > drives.size()) return disks;
  // "C:\", "D:\", ... each ended by a NUL, the list by a second one.
  for (const wchar_t* drive = drives.data(); *drive != L'\0'; drive += wcslen(drive) + 1) {
    const UINT type = GetDriveTypeW(drive);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_REMOTE) continue;
    ULARGE_INTEGER free_bytes{};
    if (GetDiskFreeSpaceExW(drive, nullptr, nullptr, &free_bytes) == 0) continue;
    disks.push_back(MountedDisk{windows::narrow(drive), static_cast<std::uint64_t>(free_bytes.QuadPart)});
  }
  return disks;
}

}  // namespace velmora::platform
