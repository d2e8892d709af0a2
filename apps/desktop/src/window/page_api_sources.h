// The page API scripts, compiled in from page_api/*.js.
#pragma once

#include <string_view>

namespace velmora::window {

extern const std::string_view BRIDGE_SCRIPT_SOURCE;  // page_api/bridge.js
extern const std::string_view OPENER_SCRIPT_SOURCE;  // page_api/opener.js

}  // namespace velmora::window
