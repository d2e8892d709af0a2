// Readers of a page call's arguments, one per kind of argument. Each takes the call's arguments
// object, the command name and the key, and answers the value or the argument message
// "invalid args `<key>` for command `<command>`: <cause>", where the cause is
// "command <command> missing required key <key>" or the JSON reader's own message ("invalid type:
// ..., expected ...", "invalid value: ..., expected ...", or a record reader's message).
// The DiscordActivity reader, get_activity_arg, is in presence/discord_activity_reader.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/game_settings.h"
#include "velmora/json/object_members.h"
#include "velmora/result.h"

namespace velmora::shell {

// "invalid args `<key>` for command `<command>`: <cause>"
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view cause);

// A required text: a JSON string, as is (not trimmed); missing or null is an error.
Result<std::string> get_string_arg(const json::ObjectMembers& args, std::string_view command,
                                   std::string_view key);

// An optional text: missing or null is none; otherwise it must be a JSON string.
Result<std::optional<std::string>> get_optional_string_arg(const json::ObjectMembers& args,
                                                           std::string_view command, std::string_view key);

// The game folder: a required text, refused when it is a network path (`platform::is_network_path`),
// with the cause "the game folder must be a folder of this computer, not a network path". The
// launcher runs the game from that folder and reads and writes in it: a script that could name a
// share would have it start a program from another computer, and hand that computer the user's
// network credentials as it connects.
Result<std::string> get_game_folder_arg(const json::ObjectMembers& args, std::string_view command,
                                        std::string_view key);

// An optional address to fetch from, which the page may name only on the host of the built-in
// address `built_in` (same scheme, host and port, as the HTTP client reads them): any other is
// refused with the cause "only addresses on <origin> are accepted". The page itself names none; a
// script that could name its own would have the launcher unpack, act on or run what that host
// serves. A text the client cannot read as an address passes, for the command's fetch to report.
Result<std::optional<std::string>> get_optional_address_arg(const json::ObjectMembers& args,
                                                            std::string_view command, std::string_view key,
                                                            std::string_view built_in);

// A port: an integer from 0 to 65535 written without fraction or exponent.
Result<std::uint16_t> get_port_arg(const json::ObjectMembers& args, std::string_view command,
                                   std::string_view key);

// The player's GameSettings record, as read_game_settings reads it.
Result<game::GameSettings> get_settings_arg(const json::ObjectMembers& args, std::string_view command,
                                            std::string_view key);

}  // namespace velmora::shell
