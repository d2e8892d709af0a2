#include <cstdlib>

#include "platform/user_folders.h"

namespace velmora::platform {

std::optional<std::filesystem::path> user_profile_folder() {
  // Read wide, so that a profile folder with letters outside the system's code page stays whole.
  if (const wchar_t* value = _wgetenv(L"USERPROFILE"); value != nullptr) return std::filesystem::path(value);
  return std::nullopt;
}

}  // namespace velmora::platform
