// The presence the page asks Discord to show, and its form in Discord's activity object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::presence {

// Every field optional; the order is the order of the array form the page may send.
struct DiscordActivity {
  std::optional<std::string> state = std::nullopt;
  std::optional<std::string> details = std::nullopt;
  std::optional<std::string> large_image = std::nullopt;
  std::optional<std::string> large_text = std::nullopt;
  std::optional<std::string> small_image = std::nullopt;
  std::optional<std::string> small_text = std::nullopt;
  std::optional<std::int64_t> start_time = std::nullopt;  // Unix seconds, passed on unchanged
  std::optional<std::uint32_t> party_current = std::nullopt;
  std::optional<std::uint32_t> party_max = std::nullopt;
};

// Discord's activity object as compact JSON text, keys in ascending byte order at every depth.
// Empty texts and absent values leave their member out; `party` needs both counts; nothing set
// gives {}.
std::string build_activity_json(const DiscordActivity& activity);

}  // namespace velmora::presence
