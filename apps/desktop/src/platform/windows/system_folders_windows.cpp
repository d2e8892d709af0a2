#include "platform/system_folders.h"

namespace velmora::platform {

// The fixed paths stand as written: "C:\Windows\SysWOW64" is that folder, not the system's
// actual Windows folder wherever it lies.
std::optional<std::filesystem::path> detail::unrooted_windows_path(std::string_view windows_path) {
  return std::filesystem::path(std::u8string(windows_path.begin(), windows_path.end()));
}

std::filesystem::path fallback_base_folder() {
  return L"C:\\";
}

}  // namespace velmora::platform
