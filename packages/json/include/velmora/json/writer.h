// A compact JSON writer (no whitespace). Members come out in the order written; strings are
// escaped as the signed manifest form requires: \" \\ \b \t \n \f \r, other bytes below 0x20 as
// \u00xx in lowercase, everything else ("/", 0x7F, non-ASCII) as its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::json {

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& string(std::string_view value);
  Writer& u64(std::uint64_t value);
  Writer& i64(std::int64_t value);
  Writer& boolean(bool value);
  Writer& null();
  Writer& raw(std::string_view json);  // an already serialised value

  // An optional string, written as null when absent.
  Writer& string_or_null(const std::optional<std::string>& value);

  // A list of strings as an array.
  Writer& strings(const std::vector<std::string>& values);

  // Room for `bytes` of text in all, so that a large document grows its buffer once.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // one per open container: no member written yet
  bool after_key_ = false;
};

// The compact text of any record that has a `write_json(Writer&, const T&)` overload (found by
// argument-dependent lookup).
template <class T>
std::string to_json_text(const T& record) {
  Writer writer;
  write_json(writer, record);
  return writer.take();
}

// Appends `value` as a JSON string with the escaping above.
void append_escaped(std::string& out, std::string_view value);

// Appends `value` as a JSON number (its decimal digits).
void append_u64(std::string& out, std::uint64_t value);

}  // namespace velmora::json
