/*
 * Splits one JSON object's text into members, each value kept as raw text under its key, for find
 * to look up; a parse failure or a top value that is not an object gives no members.
 */
#include "velmora/json/object_members.h"

#include "velmora/json/reader.h"

namespace velmora::json {

ObjectMembers ObjectMembers::split(std::string_view text) {
  ObjectMembers members;
  auto parsed = parse(
      text,
      [&](Reader& reader) {
        if (reader.peek_token() != '{') {
          reader.skip_value();
          return false;
        }
        reader.read_map([&](Reader& value, std::string key) {
          // insert_or_assign keeps the last value of a repeated key.
          members.members_.insert_or_assign(std::move(key), std::string(value.read_raw_value()));
        });
        return true;
      },
      Mode::Value);
  if (!parsed || !parsed.value()) return {};
  return members;
}

std::optional<std::string_view> ObjectMembers::find(std::string_view key) const {
  const auto found = members_.find(key);
  if (found == members_.end()) return std::nullopt;
  return found->second;
}

}  // namespace velmora::json
