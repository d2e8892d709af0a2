// Folders that belong to the player rather than to the game.
#pragma once

#include <filesystem>
#include <optional>

namespace velmora::platform {

// The player's profile folder, under which "Documents" lies: the USERPROFILE environment variable
// when it is set. nullopt when it is not; no other variable stands in for it, so nothing is
// written into a folder the player did not name that way.
std::optional<std::filesystem::path> user_profile_folder();

}  // namespace velmora::platform
