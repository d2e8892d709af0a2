// The places of the game folder that an update never deletes.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace velmora::content {

// Player-owned places that an update never deletes (lowercase, "/" separated, byte prefixes).
inline constexpr std::array<std::string_view, 6> BUILTIN_PROTECTED_PREFIXES = {
    "screenshots", "modloader/user-mods", "cleo", "cef/cache", "sa-mp.cfg", "gta_sa.set"};

// True when deleting `path` must be refused: after "\" -> "/" and Unicode lower-casing it begins
// with a built-in prefix or with one of `protected_prefixes` (themselves trimmed of "/" at both
// ends and lower-cased; empty ones are skipped).
bool is_protected_path(std::string_view path, std::span<const std::string> protected_prefixes);

// Unicode default lower-case mapping of UTF-8 text (bytes that are not UTF-8 stay as they are).
std::string unicode_to_lower(std::string_view text);

}  // namespace velmora::content
