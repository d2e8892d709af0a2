/*
 * Reads a record either from a JSON object, matching each key to a Field and calling its read
 * callback, or from a JSON array whose elements fill the fields in order. read_unit_variant takes
 * a variant name either as a bare string or as the only key of an object holding a unit. Both
 * functions peek the next token to pick the form, then throw the Reader's errors, which carry its
 * position in text mode.
 */
#include "velmora/json/record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::json {

namespace {

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

// Equality of two keys, byte by byte: they are short, and a library call per comparison costs
// more than the comparison.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

void read_record(Reader& reader, std::string_view struct_name, std::span<const Field> fields) {
  const auto peek = reader.peek_token();
  if (!peek) throw reader.error_at_peek("EOF while parsing a value");
  // Built only on error paths: for struct_name Sample it gives "struct Sample".
  const auto expected = [&] { return "struct " + std::string(struct_name); };

  if (*peek == '{') {
    reader.begin_object();
    // Which fields were read: bits of one word for the usual record, a vector beyond that.
    std::uint64_t seen_bits = 0;
    // Allocated only when there are more than 64 fields, and then with a slot for every field;
    // indices below 64 still go to seen_bits.
    std::vector<bool> seen_more(fields.size() > 64 ? fields.size() : 0, false);
    const auto seen = [&](std::size_t i) { return i < 64 ? (seen_bits >> i & 1U) != 0 : seen_more[i]; };
    const auto mark_seen = [&](std::size_t i) {
      if (i < 64) {
        seen_bits |= std::uint64_t{1} << i;
      } else {
        seen_more[i] = true;
      }
    };
    // Keys usually come in declaration order: the search starts after the field read last.
    std::size_t next = 0;
    bool first = true;
    while (auto key = reader.next_key(first)) {
      std::size_t index = fields.size();
      for (std::size_t k = 0; k < fields.size(); ++k) {
        // Wraps around instead of taking a modulo. With 3 fields and next = 2 the candidates are
        // 2, 0, 1. After the last field is read, next equals fields.size(), and the search then
        // starts at 0.
        const std::size_t candidate = next + k < fields.size() ? next + k : next + k - fields.size();
        if (same_key(fields[candidate].key, *key)) {
          index = candidate;
          break;
        }
      }
      // Unknown keys are allowed, but skip_value still parses their values, so a malformed unknown
      // value fails.
      if (index == fields.size()) {
        reader.expect_colon();
        reader.skip_value();
        continue;
      }
      if (seen(index)) {
        reader.peek_token();
        throw reader.error_here("duplicate field `" + std::string(*key) + "`");
      }
      reader.expect_colon();
      fields[index].read(reader);
      mark_seen(index);
      next = index + 1;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen(i)) continue;
      switch (fields[i].presence) {
        // The object is closed before throwing, so the position is its end: {} reports column 2.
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
      // Only a Defaulted field may lack its element. For the three-field Sample, whose second
      // field is Optional, ["a"] fails with invalid length 1.
      if (reader.next_element(first)) {
        fields[i].read(reader);
        continue;
      }
      if (fields[i].presence == Presence::Defaulted) {
        fields[i].set_default();
        continue;
      }
      reader.end_array();
      throw reader.error_here("invalid length " + std::to_string(i) + ", expected " + expected() + " with " +
                              std::to_string(fields.size()) + " elements");
    }
    // In value mode, surplus elements are skipped and counted: ["a",1,"b",2,3] against 3 fields
    // reports 5. In text mode, end_array meets the surplus element instead, and the tests show
    // trailing characters.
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

  throw reader.invalid_type_of_next(expected());
}

std::size_t read_unit_variant(Reader& reader, std::span<const std::string_view> variants) {
  const auto find_variant = [&](std::string_view name) -> std::size_t {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (same_key(variants[i], name)) return i;
    }
    // Names the accepted variants by count: "there are no variants", one quoted name, two names
    // joined by or, or "one of" followed by a comma-separated list.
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
    throw reader.error_here("unknown variant `" + std::string(name) + "`, expected " + accepted);
  };

  const auto peek = reader.peek_token();
  if (!peek) throw reader.error_at_peek("EOF while parsing a value");
  if (*peek == '"') return find_variant(reader.read_string_view("variant identifier"));
  if (*peek != '{') throw reader.error_at_peek("expected value");

  // Object form: one key naming the variant, with a unit value. A second member, or any token
  // other than a closing brace after the value, fails.
  reader.begin_object();
  const std::size_t variant = find_variant(reader.read_string_view("variant identifier"));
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
