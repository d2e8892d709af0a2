// Reading the page's DiscordActivity: an object by key (unknown keys ignored, null = absent) or an
// array of exactly its nine fields in order, with the JSON module's record messages.
#pragma once

#include <optional>
#include <string_view>

#include "presence/discord_activity.h"
#include "velmora/json/reader.h"
#include "velmora/result.h"

namespace velmora::presence {

// Reads one DiscordActivity value or throws json::ReadError. For a command argument the reader is
// in json::Mode::Value.
DiscordActivity read_discord_activity(json::Reader& reader);

// The argument `key` of `command` from the JSON text of its value as the page sent it (nullopt
// when the key is missing), or the argument message: "invalid args `activity` for command
// `update_discord_presence`: " followed by the cause.
Result<DiscordActivity> get_activity_arg(std::optional<std::string_view> value_json,
                                         std::string_view command = "update_discord_presence",
                                         std::string_view key = "activity");

}  // namespace velmora::presence
