#include <cctype>
#include <mutex>
#include <string>

#include "platform/system_folders.h"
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
  std::filesystem::path mapped;
  {
    const std::lock_guard lock(root_mutex);
    if (!system_root()) return std::nullopt;
    mapped = *system_root();
  }
  mapped /= std::string("drive_") + ascii_lower(windows_path[0]);
  std::string_view rest = windows_path.substr(3);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") mapped /= std::string(part);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return mapped;
}

std::filesystem::path fallback_base_folder() {
  return "/";
}

}  // namespace velmora::platform
