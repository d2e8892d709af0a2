// A pull reader for JSON text whose messages match the launcher's stored and exchanged formats:
// a syntax or type message followed, for text, by " at line L column C" (line from 1, column in
// bytes). Records (objects read by key, or arrays of their fields) go through read_record in
// record.h.
//
// Every read_* consumes one whole value or throws ReadError, whose message() is the final message.
// Use parse() to turn a reading function into a Result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/result.h"

namespace velmora::json {

// Text: a document read from a file or the network; messages carry the position.
// Value: a value taken out of an already parsed document (a command argument); messages carry no
// position, and a record given as a too long array says so by its length.
enum class Mode { Text, Value };

// The full message is kept as a string: a decoded text quoted in it may hold a NUL character,
// which what()'s C string would cut short.
class ReadError : public std::exception {
 public:
  explicit ReadError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

class Reader {
 public:
  explicit Reader(std::string_view text, Mode mode = Mode::Text);

  Mode mode() const { return mode_; }
  // Bytes of the text not consumed yet.
  std::size_t remaining() const { return text_.size() - index_; }
  // Where in the text the next value starts (white space skipped), or the text's end.
  std::size_t next_value_offset() {
    peek_token();
    return index_;
  }
  // Moves on to `end` as if the value starting at next_value_offset() had been read: for a caller
  // that has already read that value, ending at `end`, from the same bytes with the same reading.
  void skip_value_read_before(std::size_t end);

  // Scalars. `expected` names the wanted type in "invalid type" messages ("a string", "u64").
  std::string read_string(std::string_view expected = "a string");
  // The same string without a copy of its own: a view of the text when the string holds no
  // escape, otherwise of a buffer the reader reuses; valid until the reader's next read.
  std::string_view read_string_view(std::string_view expected = "a string");
  bool read_bool();
  std::uint64_t read_u64();
  std::uint32_t read_u32();
  std::uint16_t read_u16();
  std::int64_t read_i64();

  // JSON null stands for an absent value; anything else is read by `inner`.
  template <class F>
  auto read_optional(F&& inner) -> std::optional<std::invoke_result_t<F&, Reader&>> {
    if (consume_null()) return std::nullopt;
    return inner(*this);
  }

  // A JSON array; `element` is called once per element and must consume it.
  template <class F>
  void read_sequence(F&& element, std::string_view expected = "a sequence") {
    open_value('[', expected);
    bool first = true;
    while (next_element(first)) element(*this);
    end_array();
  }

  template <class T, class F>
  std::vector<T> read_list(F&& element) {
    std::vector<T> out;
    read_sequence([&](Reader& r) { out.push_back(element(r)); });
    return out;
  }

  // A JSON object read as a map; `entry` gets the decoded key (a std::string) and must consume the
  // value.
  template <class F>
  void read_map(F&& entry, std::string_view expected = "a map") {
    open_value('{', expected);
    bool first = true;
    while (auto key = next_key(first)) {
      std::string owned(*key);
      expect_colon();
      entry(*this, std::move(owned));
    }
    end_object();
  }

  // A unit value (JSON null) for `expected` "unit".
  void read_unit();

  // Consumes and validates one value of any kind and depth.
  void skip_value();

  // Consumes one value like skip_value and returns its text as written (without the white space
  // around it).
  std::string_view read_raw_value();

  // Consumes "null" when it comes next (after whitespace) and says so; leaves anything else.
  bool consume_null();

  // After the top-level value: only whitespace may follow.
  void finish();

  // --- building blocks for records and enumerations (record.h) ---
  // Skips whitespace; returns the next byte without consuming it, or nullopt at the end.
  std::optional<char> peek_token() {
    // Compact text has no whitespace between tokens: that case needs no loop.
    if (index_ < text_.size() && static_cast<unsigned char>(text_[index_]) > ' ') return text_[index_];
    return skip_whitespace();
  }
  void eat() { ++index_; }  // consumes the byte peek_token() returned

  // Errors at the reader's position: `error_here` points at what was consumed, `error_at_peek` at
  // the byte that comes next. They return the exception for the caller to throw.
  ReadError error_here(std::string_view message) const;
  ReadError error_at_peek(std::string_view message) const;
  // The "invalid type" error for whatever value comes next (consuming scalars), for `expected`.
  ReadError invalid_type_of_next(std::string_view expected);

  // Object and array walking, with the reader's syntax messages.
  // begin_*: the '[' or '{' has been peeked; these consume it.
  void begin_array();
  void begin_object();
  // Next element of an array: true when one follows (positioned at it), false at ']' (not consumed).
  bool next_element(bool& first);
  // Next key of an object: the decoded key, or nullopt at '}' (not consumed). The view is valid
  // until the reader's next read (as read_string_view's).
  std::optional<std::string_view> next_key(bool& first);
  void expect_colon();
  // Closing brackets after the walk, with the reader's messages for what stands there instead.
  void end_array();
  void end_object();

 private:
  friend class RecordAccess;
  std::optional<char> skip_whitespace();  // peek_token's loop
  // After the opening quote: the decoded string, appended to `out` or returned.
  void parse_string_into(std::string& out);
  std::string parse_string_body();
  std::string_view parse_string_view();
  void skip_string_body();
  // Peeks the value that comes next and consumes `open` ('"', '[' or '{'), the byte that starts
  // the kind of value wanted; anything else is an error for `expected`.
  void open_value(char open, std::string_view expected);
  void parse_ident(std::string_view rest);
  struct Number;
  // With `convert` false a float's value is not computed (a skipped value is only validated).
  Number parse_number(bool convert = true);
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);
  std::int64_t read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
  std::string position_suffix(std::size_t index) const;

  std::string_view text_;
  std::size_t index_ = 0;
  Mode mode_;
  std::string decoded_;  // a string with escapes, decoded for parse_string_view
};

// Reads one complete document with `read` and checks that nothing but whitespace follows.
template <class F>
auto parse(std::string_view text, F&& read, Mode mode = Mode::Text)
    -> Result<std::invoke_result_t<F&, Reader&>, std::string> {
  Reader reader(text, mode);
  try {
    auto value = read(reader);
    reader.finish();
    return value;
  } catch (const ReadError& error) {
    return make_error(error.message());
  }
}

}  // namespace velmora::json
