/*
 * Reads a DiscordActivity from the page's JSON and wraps any failure in the command-argument
 * message. read_discord_activity binds one Field per member to a slot of a local activity and
 * hands the list to json::read_record. get_activity_arg parses the argument's text with that
 * reader and prefixes any error with the command and key.
 */
#include "presence/discord_activity_reader.h"

#include <string>

#include "velmora/json/record.h"

namespace velmora::presence {

namespace {

using json::Field;
using json::Presence;
using json::Reader;

// The lambda keeps `slot` by reference. The Field must therefore run before the destination ends,
// which holds because read_record runs inside the call that owns it.
template <class T, class Read>
Field optional_field(std::string_view key, std::optional<T>& slot, Read read) {
  return {key, Presence::Optional, [&slot, read](Reader& r) { slot = r.read_optional(read); }};
}

}  // namespace

DiscordActivity read_discord_activity(Reader& reader) {
  DiscordActivity a;
  // text and count are shared by several fields; start_time alone needs a signed 64-bit read.
  const auto text = [](Reader& r) { return r.read_string(); };
  const auto count = [](Reader& r) { return r.read_u32(); };
  // This list's order is the array form's order. Moving an entry changes which array element fills
  // which member.
  json::read_record(reader, "DiscordActivity",
                    {
                        optional_field("state", a.state, text),
                        optional_field("details", a.details, text),
                        optional_field("large_image", a.large_image, text),
                        optional_field("large_text", a.large_text, text),
                        optional_field("small_image", a.small_image, text),
                        optional_field("small_text", a.small_text, text),
                        optional_field("start_time", a.start_time, [](Reader& r) { return r.read_i64(); }),
                        optional_field("party_current", a.party_current, count),
                        optional_field("party_max", a.party_max, count),
                    });
  return a;
}

Result<DiscordActivity> get_activity_arg(std::optional<std::string_view> value_json, std::string_view command,
                                         std::string_view key) {
  const auto fail = [&](std::string_view cause) {
    return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                      "`: " + std::string(cause));
  };
  // The cause repeats command and key after the prefix: "command update_discord_presence missing
  // required key activity".
  if (!value_json) {
    return fail("command " + std::string(command) + " missing required key " + std::string(key));
  }
  auto activity = json::parse(*value_json, read_discord_activity, json::Mode::Value);
  // Type, range, duplicate and length errors get the same prefix.
  if (!activity) return fail(activity.error());
  return std::move(activity.value());
}

}  // namespace velmora::presence
