/*
 * Reports free space on Linux. user_free_bytes gives the bytes an unprivileged user may still
 * write at a path. list_disks_in reads a mount table, unescapes each mount point and asks statvfs
 * for its free bytes. list_disks only picks which of the two proc tables exists and hands it on.
 */
#include "platform/linux/disk_space_linux.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "velmora/os_error.h"

namespace velmora::platform {
namespace {

// Mount points in the mount table escape space, tab, newline and backslash as octal "\ooo".
std::string unescape_mount_field(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash needs three characters after it; otherwise it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1];
      const char b = field[i + 2];
      const char c = field[i + 3];
      // A first digit of at most 3 keeps the value within a byte. Example: my\040disk becomes "my
      // disk".
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

Result<std::uint64_t> user_free_bytes(const std::string& path) {
  // The system would read the path only up to a NUL and answer for another one.
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return make_error(last_os_error_text());
  // f_bavail leaves out the blocks reserved for the superuser.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::vector<MountedDisk> list_disks_in(const std::filesystem::path& mount_table) {
  std::vector<MountedDisk> disks;
  std::ifstream in(mount_table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device;
    std::string mount_point;
    if (!(fields >> device >> mount_point)) continue;
    mount_point = unescape_mount_field(mount_point);
    struct statvfs info {};
    // Mount points that statvfs cannot reach, and those reporting no blocks, are skipped. Free
    // space here uses f_bfree, which also counts reserved blocks.
    if (::statvfs(mount_point.c_str(), &info) != 0 || info.f_blocks == 0) continue;
    disks.push_back(MountedDisk{
        mount_point, static_cast<std::uint64_t>(info.f_bfree) * static_cast<std::uint64_t>(info.f_frsize)});
  }
  return disks;
}

std::vector<MountedDisk> list_disks() {
  for (const char* table : {"/proc/self/mounts", "/proc/mounts"}) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing; if neither table exists, the
    // list is empty.
    if (std::filesystem::exists(table, error)) return list_disks_in(table);
  }
  return {};
}

}  // namespace velmora::platform
