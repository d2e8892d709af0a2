// A JSON object split into its members: each decoded key with the raw text of its value, to be
// read later by whoever knows the value's type (a command reading its arguments one by one).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::json {

class ObjectMembers {
 public:
  ObjectMembers() = default;

  // The members of `text` when it is one well-formed JSON object; for anything else (another
  // kind of value, or text that is not JSON) there are none, so every key is missing. A key given
  // twice keeps its last value.
  static ObjectMembers split(std::string_view text);

  // The raw JSON text of the key's value ("null" for an explicit null), or nullopt when missing.
  std::optional<std::string_view> find(std::string_view key) const;

  std::size_t size() const { return members_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> members_;
};

}  // namespace velmora::json
