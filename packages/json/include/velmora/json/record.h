// Records read by key from an object, or as an array of their fields in declaration order.
//
//   Field table, in declaration order:
//     {"game", Presence::Required, [&](Reader& r) { m.game = r.read_string(); }},
//     {"bundle_url", Presence::Optional, [&](Reader& r) { m.bundle_url = r.read_optional(...); }},
//     {"vehicles", Presence::Defaulted, read_vehicles, [&] { m.vehicles.clear(); }},
//   read_record(reader, "LauncherManifest", fields);
//
// Rules: unknown keys are skipped with their (well-formed) values; a field key twice in one object
// is "duplicate field `k`"; when the object closes, the first Required field missing in
// declaration order is "missing field `k`" (Optional ones are left absent, Defaulted ones get
// their default); in array form, fields are taken by position, a short array gives Defaulted
// fields their default and otherwise "invalid length N, expected struct Name with K elements";
// an array longer than the record is "trailing characters" (text) or "invalid length N, expected
// fewer elements in array" (value); anything but an object or array is
// "invalid type: ..., expected struct Name".
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/json/reader.h"

namespace velmora::json {

enum class Presence {
  Required,   // missing key: error; array position missing: error
  Optional,   // missing key: absent (left as initialised); array position missing: error
  Defaulted,  // missing key or array position: `set_default` runs
};

struct Field {
  std::string_view key;
  Presence presence;
  std::function<void(Reader&)> read;
  std::function<void()> set_default = {};
};

void read_record(Reader& reader, std::string_view struct_name, std::span<const Field> fields);
inline void read_record(Reader& reader, std::string_view struct_name, std::initializer_list<Field> fields) {
  read_record(reader, struct_name, std::span<const Field>(fields.begin(), fields.size()));
}

// A unit-variant enumeration: a string naming a variant, or an object with one variant key whose
// value is null. Returns the index of the variant in `variants`. Errors: "unknown variant `x`,
// expected one of `a`, `b`, `c`"; other values give the reader's "expected value".
std::size_t read_unit_variant(Reader& reader, std::span<const std::string_view> variants);

}  // namespace velmora::json
