// The mapping of fixed Windows paths onto a system root, the same for every backend; what a path
// means while no root is set is the backend's (system_folders_<backend>.cpp).
#include "platform/system_folders.h"

#include <cctype>
#include <mutex>
#include <string>

#include "velmora/ascii.h"
#include "velmora/settings.h"

namespace velmora::platform {
namespace {

std::mutex root_mutex;
// Starts as the build's built-in root (the demo build names one), else none.
std::optional<std::filesystem::path>& system_root() {
  static std::optional<std::filesystem::path> root =
      settings::SYSTEM_ROOT.empty()
          ? std::nullopt
          : std::optional<std::filesystem::path>(std::string(settings::SYSTEM_ROOT));
  return root;
}

}  // namespace

void set_system_root(std::optional<std::filesystem::path> root) {
  const std::lock_guard lock(root_mutex);
  system_root() = std::move(root);
}

std::optional<std::filesystem::path> fixed_windows_path(std::string_view windows_path) {
  if (windows_path.size() < 3 || std::isalpha(static_cast<unsigned char>(windows_path[0])) == 0 ||
      windows_path[1] != ':' || (windows_path[2] != '\\' && windows_path[2] != '/')) {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> root;
  {
    const std::lock_guard lock(root_mutex);
    root = system_root();
  }
  std::filesystem::path mapped = root.value_or(std::filesystem::path());
  mapped /= std::string("drive_") + ascii_lower(windows_path[0]);
  std::string_view rest = windows_path.substr(3);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") mapped /= std::u8string(part.begin(), part.end());
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!root) return detail::unrooted_windows_path(windows_path);
  return mapped;
}

}  // namespace velmora::platform
