/*
 * Turns a page call's JSON arguments into typed values. read_required finds the key among the
 * split members, parses that member's raw JSON text with a reader function, and wraps a missing
 * key or a parse failure in invalid_args_message. The game-folder and address readers build on the
 * string readers and add a check only after a successful read; an earlier error passes through
 * unchanged.
 */
#include "shell/command_args.h"

#include <utility>

#include "net/http_client.h"
#include "platform/files.h"
#include "velmora/json/reader.h"
#include "velmora/path_text.h"
#include "velmora/url_origin.h"

namespace velmora::shell {

namespace {

// The value of `key` read by `read`, with the argument message for a missing key or a refusal.
template <class Read>
auto read_required(const json::ObjectMembers& args, std::string_view command, std::string_view key, Read read)
    -> Result<std::invoke_result_t<Read&, json::Reader&>> {
  // The member is found by exact key, and its value is parsed on its own, as a single JSON value.
  const auto value = args.find(key);
  if (!value) {
    return make_error(invalid_args_message(
        key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto parsed = json::parse(*value, read, json::Mode::Value);
  if (!parsed) return make_error(invalid_args_message(key, command, parsed.error()));
  return std::move(parsed.value());
}

}  // namespace

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(cause);
}

Result<std::string> get_string_arg(const json::ObjectMembers& args, std::string_view command,
                                   std::string_view key) {
  return read_required(args, command, key, [](json::Reader& r) { return r.read_string(); });
}

Result<std::optional<std::string>> get_optional_string_arg(const json::ObjectMembers& args,
                                                           std::string_view command, std::string_view key) {
  // An absent key yields none without parsing. A key that is present but holds null also yields
  // none, through read_optional.
  if (!args.find(key)) return std::optional<std::string>();
  return read_required(args, command, key, [](json::Reader& r) {
    return r.read_optional([](json::Reader& text) { return text.read_string(); });
  });
}

Result<std::string> get_game_folder_arg(const json::ObjectMembers& args, std::string_view command,
                                        std::string_view key) {
  auto read = get_string_arg(args, command, key);
  // The network-path test runs only on a successfully read text; a read error falls through to the
  // return below untouched.
  if (read && platform::is_network_path(path_from_utf8(read.value()))) {
    return make_error(invalid_args_message(
        key, command, "the game folder must be a folder of this computer, not a network path"));
  }
  return read;
}

Result<std::optional<std::string>> get_optional_address_arg(const json::ObjectMembers& args,
                                                            std::string_view command, std::string_view key,
                                                            std::string_view built_in) {
  auto read = get_optional_string_arg(args, command, key);
  // A read error, or an absent or null address, is returned as is without any origin check.
  if (!read || !read.value()) return read;
  const auto named = net::normalize_url(*read.value());
  const auto allowed = net::normalize_url(built_in);
  // If either address cannot be normalised, the text is accepted, and the fetch later reports the
  // failure.
  if (!named || !allowed) return read;
  const std::string_view origin = url_origin(*allowed);
  if (url_origin(*named) == origin) return read;
  return make_error(
      invalid_args_message(key, command, "only addresses on " + std::string(origin) + " are accepted"));
}

Result<std::uint16_t> get_port_arg(const json::ObjectMembers& args, std::string_view command,
                                   std::string_view key) {
  return read_required(args, command, key, [](json::Reader& r) { return r.read_u16(); });
}

Result<game::GameSettings> get_settings_arg(const json::ObjectMembers& args, std::string_view command,
                                            std::string_view key) {
  return read_required(args, command, key, game::read_game_settings);
}

}  // namespace velmora::shell
