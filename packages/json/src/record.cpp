#include "velmora/json/record.h"

#include <string>
#include <vector>

namespace velmora::json {

namespace {

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

}  // namespace

void read_record(Reader& reader, std::string_view struct_name, std::span<const Field> fields) {
  const auto peek = reader.peek_token();
  if (!peek) throw reader.error_at_peek("EOF while parsing a value");
  const std::string expected = "struct " + std::string(struct_name);

  if (*peek == '{') {
    reader.begin_object();
    std::vector<bool> seen(fields.size(), false);
    bool first = true;
    while (auto key = reader.next_key(first)) {
      std::size_t index = 0;
      while (index < fields.size() && fields[index].key != *key) ++index;
      if (index == fields.size()) {
        reader.expect_colon();
        reader.skip_value();
        continue;
      }
      if (seen[index]) {
        reader.peek_token();
        throw reader.error_here("duplicate field `" + *key + "`");
      }
      reader.expect_colon();
      fields[index].read(reader);
      seen[index] = true;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen[i]) continue;
      switch (fields[i].presence) {
        case Presence::Required: reader.end_object(); throw reader.error_here(missing_field(fields[i].key));
        case Presence::Optional: break;
        case Presence::Defaulted: fields[i].set_default(); break;
      }
    }
    reader.end_object();
    return;
  }

  if (*peek == '[') {
    reader.begin_array();
    bool first = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (reader.next_element(first)) {
        fields[i].read(reader);
        continue;
      }
      if (fields[i].presence == Presence::Defaulted) {
        fields[i].set_default();
        continue;
      }
      reader.end_array();
      throw reader.error_here("invalid length " + std::to_string(i) + ", expected " + expected + " with " +
                              std::to_string(fields.size()) + " elements");
    }
    if (reader.mode() == Mode::Value && reader.next_element(first)) {
      // A value taken from a parsed document says how long the array really was.
      std::size_t length = fields.size();
      do {
        reader.skip_value();
        ++length;
      } while (reader.next_element(first));
      throw ReadError("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    }
    reader.end_array();
    return;
  }

  throw reader.invalid_type_of_next(expected);
}

std::size_t read_unit_variant(Reader& reader, std::span<const std::string_view> variants) {
  const auto find_variant = [&](const std::string& name) -> std::size_t {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) return i;
    }
    std::string accepted;
    if (variants.empty()) {
      accepted = "there are no variants";
    } else if (variants.size() == 1) {
      accepted = "`" + std::string(variants[0]) + "`";
    } else if (variants.size() == 2) {
      accepted = "`" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
    } else {
      accepted = "one of ";
      for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) accepted += ", ";
        accepted += "`" + std::string(variants[i]) + "`";
      }
    }
    throw reader.error_here("unknown variant `" + name + "`, expected " + accepted);
  };

  const auto peek = reader.peek_token();
  if (!peek) throw reader.error_at_peek("EOF while parsing a value");
  if (*peek == '"') return find_variant(reader.read_string("variant identifier"));
  if (*peek != '{') throw reader.error_at_peek("expected value");

  reader.begin_object();
  const std::size_t variant = find_variant(reader.read_string("variant identifier"));
  reader.expect_colon();
  reader.read_unit();
  const auto close = reader.peek_token();
  if (close == '}') {
    reader.eat();
    return variant;
  }
  throw reader.error_here(close ? "expected value" : "EOF while parsing an object");
}

}  // namespace velmora::json
