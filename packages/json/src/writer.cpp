/*
 * Builds compact JSON text in a string. append_escaped writes a quoted, escaped string, and Writer
 * appends values through chained calls, adding commas between siblings itself. Every value method
 * first calls before_value, which reads a stack of per-container "nothing written yet" flags and a
 * flag set by key(). Each end call pops the flag its matching begin pushed, so begin and end calls
 * must pair up.
 */
#include "velmora/json/writer.h"

#include <charconv>

#include "plain_bytes.h"
#include "velmora/ascii.h"

namespace velmora::json {

void append_escaped(std::string& out, std::string_view value) {
  out.push_back('"');
  // Runs of bytes that stand for themselves are found eight bytes at a time and copied whole; only
  // the bytes that end them are escaped one by one.
  std::size_t run = 0;
  for (;;) {
    bool saw_high = false;  // any byte of 0x80 and above is written as it is
    const std::size_t stop = plain_run_end(value, run, saw_high);
    // Copies the plain run that comes before the stopping byte. When the run reaches the end of
    // the value, the string is complete.
    out.append(value.data() + run, stop - run);
    if (stop == value.size()) break;
    const auto byte = static_cast<unsigned char>(value[stop]);
    run = stop + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default: {
        const char escaped[] = {
            '\\', 'u', '0', '0', LOWER_HEX_DIGITS[byte >> 4], LOWER_HEX_DIGITS[byte & 0x0F]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.push_back('"');
}

// After a key, the value follows the colon with no comma. Otherwise, every value except the first
// in its container gets a leading comma. Keys also pass through here, so the comma goes before the
// key, not before its value.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_escaped(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view value) {
  before_value();
  append_escaped(out_, value);
  return *this;
}

Writer& Writer::u64(std::uint64_t value) {
  before_value();
  append_u64(out_, value);
  return *this;
}

Writer& Writer::i64(std::int64_t value) {
  before_value();
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

Writer& Writer::string_or_null(const std::optional<std::string>& value) {
  return value ? string(*value) : null();
}

Writer& Writer::strings(const std::vector<std::string>& values) {
  begin_array();
  for (const auto& value : values) string(value);
  return end_array();
}

void append_u64(std::string& out, std::uint64_t value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

}  // namespace velmora::json
