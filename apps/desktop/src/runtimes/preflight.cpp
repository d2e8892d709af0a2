/*
 * Checks whether a game folder is ready to launch. It compares free disk space with a fixed
 * requirement and looks for two Windows runtime DLLs. run_preflight_checks gathers these three
 * facts, make_preflight_result turns them into flags and a readable details line, and write_json
 * writes the result out. Free space comes from the user's quota on the folder when the
 * DiskSpaceSource can supply it. Otherwise it comes from the mounted disk whose mount point is the
 * longest match for the folder's absolute path. platform_disk_space hands out one shared static
 * source, whose members call the platform layer.
 */
#include "runtimes/preflight.h"

#include <array>
#include <charconv>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/system_folders.h"
#include "velmora/path_text.h"

namespace velmora::runtimes {
namespace {

// This is 2^30, so sizes are reported in binary units although the text labels them "GB".
constexpr double BYTES_PER_GIB = 1073741824.0;

// One runtime: its file in the game folder, then at its two fixed system paths.
bool has_runtime_file(const std::string& game_folder, std::string_view file,
                      const std::array<std::string_view, 2>& system_paths) {
  // A folder name holding a NUL counts as absent: the system would read it only up to the NUL and
  // answer for another path (the game folder's parent, or the folder itself).
  if (platform::is_present(std::filesystem::path(game_folder) / file)) return true;
  // The game folder's copy wins. Otherwise each system path is tried in order, and both callers
  // pass SysWOW64 before System32.
  for (const std::string_view fixed : system_paths) {
    // A fixed path with no local equivalent is skipped.
    const auto local = platform::fixed_windows_path(fixed);
    if (local && platform::is_present(*local)) return true;
  }
  return false;
}

}  // namespace

// Keys are written in this fixed order. Byte counts are written as unsigned 64-bit numbers.
void write_json(json::Writer& out, const PreflightResult& result) {
  out.begin_object();
  out.key("disk_space_available_bytes").u64(result.disk_space_available_bytes);
  out.key("disk_space_required_bytes").u64(result.disk_space_required_bytes);
  out.key("has_sufficient_disk").boolean(result.has_sufficient_disk);
  out.key("has_directx").boolean(result.has_directx);
  out.key("has_vcredist").boolean(result.has_vcredist);
  out.key("is_ready").boolean(result.is_ready);
  out.key("details").string(result.details);
  out.end_object();
}

Result<std::uint64_t> DiskSpaceSource::user_free_bytes(const std::string& path) const {
  return platform::user_free_bytes(path);
}

std::vector<platform::MountedDisk> DiskSpaceSource::disks() const {
  return platform::list_disks();
}

std::optional<std::filesystem::path> DiskSpaceSource::current_folder() const {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return folder;
}

const DiskSpaceSource& platform_disk_space() {
  // A function-local static is built once, on the first call, with thread-safe initialisation, and
  // every caller shares it.
  static const DiskSpaceSource source;
  return source;
}

std::uint64_t free_bytes_from_disk_list(const std::filesystem::path& absolute_path,
                                        const std::vector<platform::MountedDisk>& disks) {
  // With no disks listed, an assumed amount of free space is reported instead of zero.
  if (disks.empty()) return ASSUMED_FREE_DISK_BYTES;
  const platform::MountedDisk* best = nullptr;
  for (const auto& disk : disks) {
    // The longest matching mount point wins. For example, a folder under both / and /home takes
    // the free space of /home.
    if (!path_lies_under(absolute_path.string(), disk.mount_point)) continue;
    if (best == nullptr || disk.mount_point.size() > best->mount_point.size()) best = &disk;
  }
  // If no mount point covers the path, the first listed disk's free space is used.
  return best != nullptr ? best->free_bytes : disks.front().free_bytes;
}

std::uint64_t available_disk_bytes(const std::string& game_folder, const DiskSpaceSource& source) {
  // The quota-aware figure is used whenever it succeeds. Only a failure falls back to the disk
  // list.
  if (auto free = source.user_free_bytes(game_folder)) return *free;
  std::filesystem::path absolute(game_folder);
  if (!absolute.is_absolute()) {
    // A relative folder is anchored at the current folder, or at the platform fallback when the
    // current folder cannot be read, because mount points are matched against absolute paths.
    absolute = source.current_folder().value_or(platform::fallback_base_folder()) / absolute;
  }
  return free_bytes_from_disk_list(absolute, source.disks());
}

bool has_directx_runtime(const std::string& game_folder) {
  return has_runtime_file(game_folder, "d3dx9_43.dll",
                          {"C:\\Windows\\SysWOW64\\d3dx9_43.dll", "C:\\Windows\\System32\\d3dx9_43.dll"});
}

bool has_vcredist_runtime(const std::string& game_folder) {
  return has_runtime_file(
      game_folder, "vcruntime140.dll",
      {"C:\\Windows\\SysWOW64\\vcruntime140.dll", "C:\\Windows\\System32\\vcruntime140.dll"});
}

std::string format_gib(std::uint64_t bytes) {
  // to_chars with a precision rounds the exact binary value of the quotient, ties to even, and
  // is independent of the locale.
  std::array<char, 64> buffer{};
  // For example, 10737418240 bytes gives 10.0, and 1610612736 gives 1.5.
  const double gib = static_cast<double>(bytes) / BYTES_PER_GIB;
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), gib, std::chars_format::fixed, 1);
  if (error != std::errc{}) return "0.0";
  return std::string(buffer.data(), end);
}

PreflightResult make_preflight_result(std::uint64_t available_bytes, bool has_directx, bool has_vcredist) {
  PreflightResult result;
  result.disk_space_available_bytes = available_bytes;
  result.disk_space_required_bytes = REQUIRED_DISK_BYTES;
  // Exactly the required amount counts as enough.
  result.has_sufficient_disk = available_bytes >= REQUIRED_DISK_BYTES;
  result.has_directx = has_directx;
  result.has_vcredist = has_vcredist;
  result.is_ready = result.has_sufficient_disk && has_directx && has_vcredist;
  if (result.is_ready) {
    result.details = "Pre-flight OK. Free disk: " + format_gib(available_bytes) +
                     " GB. DirectX 9 & VC++ 2015-2022 x86 verified.";
    return result;
  }
  // Problems are joined with "; " in a fixed order: disk, then DirectX, then VC++. For example:
  // "Low disk space (4.2 GB < 10 GB required); DirectX 9 End-User Runtime (d3dx9_43.dll) missing".
  std::vector<std::string> issues;
  if (!result.has_sufficient_disk) {
    issues.push_back("Low disk space (" + format_gib(available_bytes) + " GB < 10 GB required)");
  }
  if (!has_directx) issues.emplace_back("DirectX 9 End-User Runtime (d3dx9_43.dll) missing");
  if (!has_vcredist)
    issues.emplace_back("Visual C++ 2015-2022 x86 Redistributable (vcruntime140.dll) missing");
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) result.details += "; ";
    result.details += issues[i];
  }
  return result;
}

PreflightResult run_preflight_checks(const std::string& game_folder, const DiskSpaceSource& source) {
  // The three checks are independent, and each runs whatever the others find.
  const std::uint64_t available = available_disk_bytes(game_folder, source);
  const bool directx = has_directx_runtime(game_folder);
  const bool vcredist = has_vcredist_runtime(game_folder);
  return make_preflight_result(available, directx, vcredist);
}

PreflightResult check_preflight_runtimes(std::string game_folder) {
  // Called with the folder alone, so run_preflight_checks falls back to its default disk-space
  // source.
  return run_preflight_checks(game_folder);
}

}  // namespace velmora::runtimes
