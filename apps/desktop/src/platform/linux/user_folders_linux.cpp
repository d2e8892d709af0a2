#include <cstdlib>

#include "platform/user_folders.h"

namespace velmora::platform {

std::optional<std::filesystem::path> user_profile_folder() {
  // The Windows name on both systems, so that the profile folder is found the same way everywhere
  // (and can be chosen by the tests).
  if (const char* value = std::getenv("USERPROFILE"); value != nullptr) return std::filesystem::path(value);
  return std::nullopt;
}

}  // namespace velmora::platform
