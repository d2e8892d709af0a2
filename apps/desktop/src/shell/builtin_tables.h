// Built-in data compiled from apps/desktop/config at build time.
#pragma once

#include <string_view>

namespace velmora::shell {

// The text of apps/desktop/config/main_window_capability.json.
extern const std::string_view MAIN_WINDOW_CAPABILITY_JSON;

}  // namespace velmora::shell
