#include "platform/system_folders.h"

namespace velmora::platform {

// No Windows drive exists here: without a root a fixed path names nothing.
std::optional<std::filesystem::path> detail::unrooted_windows_path(std::string_view /*windows_path*/) {
  return std::nullopt;
}

std::filesystem::path fallback_base_folder() {
  return "/";
}

}  // namespace velmora::platform
