// Opens an address outside the application: in the user's browser or with the system's handler
// for its scheme (mail, telephone), or with a named program.
#pragma once

#include <optional>
#include <string>

namespace velmora::platform {

// Hands the address to the system's opener (or to `program`) as one argument, never through a
// shell, and returns without waiting for it. False when the opener cannot be started.
bool open_address(const std::string& address, const std::optional<std::string>& program = std::nullopt);

}  // namespace velmora::platform
