// Fixed Windows locations that the launcher names as written (such as "C:\Windows\System32\x.dll")
// as paths of this machine.
//
// On Windows they stand as written. Elsewhere they lie under a system root folder that the set-up
// (or a test) names, or that the build names (VELMORA_SYSTEM_ROOT, set by the demo build only):
// the drive "C:" is the folder "drive_c" of the root, and the rest follows by its components.
// While no root is set they name nothing there, as no Windows drive exists. A root set on Windows
// is honoured too: it is how a test points the look-ups at folders of its own, since the machine's
// own System32 may hold any library (Wine's holds "d3dx9_43.dll" and "vcruntime140.dll").
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::platform {

// Sets (or, with nullopt, clears) the process-wide system root. Safe to call from any thread.
void set_system_root(std::optional<std::filesystem::path> root);

// The path of this machine for an absolute Windows path "X:\..." written into the program, or
// none when no such place exists here (not an absolute drive path, a ".." component, no root set
// on a system without drives).
std::optional<std::filesystem::path> fixed_windows_path(std::string_view windows_path);

// The folder onto which a relative path is joined when the current folder cannot be had: the root
// of the file system ("C:\" on Windows, "/" elsewhere).
std::filesystem::path fallback_base_folder();

namespace detail {
// Each backend's answer for a well-formed drive path while no root is set: the path as written on
// Windows, none elsewhere.
std::optional<std::filesystem::path> unrooted_windows_path(std::string_view windows_path);
}  // namespace detail

}  // namespace velmora::platform
