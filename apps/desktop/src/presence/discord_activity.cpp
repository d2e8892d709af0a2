/*
 * Turns a DiscordActivity into Discord's activity object by driving one json::Writer member by
 * member. has_text decides presence, so an absent text and an empty text both leave their key out.
 * The calls must run in ascending key order at every depth, because the writer emits members in
 * the order they are called.
 */
#include "presence/discord_activity.h"

#include "velmora/json/writer.h"

namespace velmora::presence {

namespace {

bool has_text(const std::optional<std::string>& text) {
  return text && !text->empty();
}

void put_text(json::Writer& out, std::string_view key, const std::optional<std::string>& text) {
  if (has_text(text)) out.key(key).string(*text);
}

}  // namespace

std::string build_activity_json(const DiscordActivity& activity) {
  // Members are written in ascending key order; Discord's client is given them sorted.
  json::Writer out;
  out.begin_object();
  // assets opens only when one of its four texts will be written, so image texts that are all
  // empty give no empty "assets":{}.
  if (has_text(activity.large_image) || has_text(activity.large_text) || has_text(activity.small_image) ||
      has_text(activity.small_text)) {
    out.key("assets").begin_object();
    put_text(out, "large_image", activity.large_image);
    put_text(out, "large_text", activity.large_text);
    put_text(out, "small_image", activity.small_image);
    put_text(out, "small_text", activity.small_text);
    out.end_object();
  }
  put_text(out, "details", activity.details);
  // One count alone writes nothing. With current 2 and max 10 this gives
  // "party":{"id":"velmora-party","size":[2,10]}.
  if (activity.party_current && activity.party_max) {
    out.key("party").begin_object().key("id").string("velmora-party");
    out.key("size").begin_array().u64(*activity.party_current).u64(*activity.party_max).end_array();
    out.end_object();
  }
  put_text(out, "state", activity.state);
  // Only absence is tested, so a start time of 0 is still written.
  if (activity.start_time)
    out.key("timestamps").begin_object().key("start").i64(*activity.start_time).end_object();
  out.end_object();
  return out.take();
}

}  // namespace velmora::presence
