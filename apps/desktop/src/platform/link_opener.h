// Opens an address outside the application: in the user's browser or with the system's handler
// for its scheme (mail, telephone), or in one of a few web browsers the page may name.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::platform {

// The web browsers an address may be opened with instead of the system's handler. No other
// program is ever started by the opener: a name the page gives is looked up here, never run.
enum class Browser { Firefox, Chrome, Chromium, Edge, Brave };

// The names the page may give, one per browser.
inline constexpr std::array<std::pair<std::string_view, Browser>, 5> BROWSER_NAMES{{
    {"firefox", Browser::Firefox},
    {"chrome", Browser::Chrome},
    {"chromium", Browser::Chromium},
    {"msedge", Browser::Edge},
    {"brave", Browser::Brave},
}};

// The browser of a name exactly as listed; nothing for any other text (a path, another program).
inline std::optional<Browser> browser_named(std::string_view name) {
  for (const auto& [listed, browser] : BROWSER_NAMES) {
    if (listed == name) return browser;
  }
  return std::nullopt;
}

// Hands the address to the system's opener (or to the browser) as one argument, never through a
// shell, and returns without waiting for it. False when no opener could be started.
bool open_address(const std::string& address, std::optional<Browser> browser = std::nullopt);

}  // namespace velmora::platform
