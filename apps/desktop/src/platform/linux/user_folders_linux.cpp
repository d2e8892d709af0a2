#include <cstdlib>

#include "platform/user_folders.h"

namespace velmora::platform {

std::optional<std::filesystem::path> user_profile_folder() {
  // The Windows name comes first so that a profile folder can be named the same way on both
  // systems (and chosen by the tests).
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* value = std::getenv(name); value != nullptr) return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace velmora::platform
