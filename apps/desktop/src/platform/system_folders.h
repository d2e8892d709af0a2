// Fixed Windows locations that the launcher names as written (such as "C:\Windows\System32\x.dll")
// as paths of this machine.
//
// On Windows they stand as written. Elsewhere they lie under a system root folder that the set-up
// (or a test) names, or that the build names (VELMORA_SYSTEM_ROOT, set by the demo build only):
// the drive "C:" is the folder "drive_c" of the root, and the rest follows by its components.
// While no root is set they name nothing, as no Windows drive exists here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::platform {

// Sets (or, with nullopt, clears) the process-wide system root. Safe to call from any thread.
void set_system_root(std::optional<std::filesystem::path> root);

// The path of this machine for an absolute Windows path "X:\..." written into the program, or
// none when no such place exists here (no root set, not an absolute drive path, a ".." component).
std::optional<std::filesystem::path> fixed_windows_path(std::string_view windows_path);

// The folder onto which a relative path is joined when the current folder cannot be had: the root
// of the file system ("C:\" on Windows, "/" here).
std::filesystem::path fallback_base_folder();

}  // namespace velmora::platform
