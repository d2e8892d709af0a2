/*
 * A cursor over JSON text: index_ moves forward as tokens are peeked and eaten, and each typed
 * read (string, number, boolean, null) consumes one value or throws a ReadError. Containers are
 * read by the caller in steps: begin_array or begin_object, then next_element or next_key with a
 * `first` flag the caller keeps, expect_colon after each key, and end_array or end_object. Errors
 * end in " at line L column C" unless the mode is Value. Strings come back as slices of the input
 * or decoded into decoded_, and skip_value and read_raw_value pass over whole values without
 * building them.
 */
#include "velmora/json/reader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "plain_bytes.h"
#include "text_forms.h"
#include "velmora/ascii.h"
#include "velmora/utf8.h"

namespace velmora::json {

namespace {

// Message texts of the errors readers see; each gets the position suffix unless the mode is Value.
constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
// A UTF-16 surrogate escape without its partner: "\ud800" not followed by "\udc00".."\udfff", or
// "\udc00".."\udfff" on its own. No text holds one, so it is refused.
constexpr std::string_view LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view LONE_TRAILING_SURROGATE = "lone trailing surrogate in hex escape";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";

bool is_whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// A number as the tokenizer read it: an unsigned integer, a negative integer, or a float.
struct Reader::Number {
  // kind tells which of u, i or f holds the value; f is filled only when parse_number converts.
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  // The "found" part of invalid type and invalid value messages, such as "integer `-5`" for a
  // Signed -5.
  std::string unexpected() const {
    switch (kind) {
      case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
      case Kind::Signed: return "integer `" + std::to_string(i) + "`";
      case Kind::Float: return "floating point `" + format_float(f) + "`";
    }
    return {};
  }
};

Reader::Reader(std::string_view text, Mode mode) : text_(text), mode_(mode) {}

// ---------------------------------------------------------------------------------------------
// Positions and errors

std::string Reader::position_suffix(std::size_t index) const {
  if (mode_ == Mode::Value) return {};
  const std::string_view before = text_.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < start_of_line; ++i) {
    if (text_[i] == '\n') ++line;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(index - start_of_line);
}

void Reader::skip_value_read_before(std::size_t end) {
  if (end <= next_value_offset() || end > text_.size())
    throw error_here("a value read before does not fit here");
  index_ = end;
}

ReadError Reader::error_here(std::string_view message) const {
  return ReadError(std::string(message) + position_suffix(index_));
}

ReadError Reader::error_at_peek(std::string_view message) const {
  // One past the peeked byte, so the column names that byte counting from 1; at the end of the
  // text it stays at the text's size.
  const std::size_t at = index_ + 1 < text_.size() ? index_ + 1 : text_.size();
  return ReadError(std::string(message) + position_suffix(at));
}

// ---------------------------------------------------------------------------------------------
// Tokens

std::optional<char> Reader::skip_whitespace() {
  while (index_ < text_.size() && is_whitespace(text_[index_])) ++index_;
  if (index_ == text_.size()) return std::nullopt;
  return text_[index_];
}

// The caller has eaten the first letter; the rest must follow exactly. "nul" at the end reads as
// EOF while parsing a value, "nulx" as expected ident.
void Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (index_ == text_.size()) throw error_here(EOF_VALUE);
    const char c = text_[index_++];
    if (c != expected) throw error_here(EXPECTED_IDENT);
  }
}

void Reader::finish() {
  // Only whitespace may follow the top value; any other byte is trailing characters.
  if (peek_token()) throw error_at_peek(TRAILING_CHARACTERS);
}

// ---------------------------------------------------------------------------------------------
// Strings

void Reader::parse_string_into(std::string& out) {
  // Runs without escapes are appended whole; only bytes of 0x80 and above call for the UTF-8
  // check (an escape always appends well-formed UTF-8).
  bool saw_high = false;
  // out may already hold text; only the bytes this call appends are checked for UTF-8.
  const std::size_t first_byte = out.size();
  for (;;) {
    const std::size_t start = index_;
    index_ = plain_run_end(text_, index_, saw_high);
    out.append(text_.data() + start, index_ - start);
    if (index_ == text_.size()) throw error_here(EOF_STRING);
    const char c = text_[index_];
    if (c == '"') {
      ++index_;
      // The UTF-8 check runs once, at the closing quote, over everything appended, so its error
      // position is just past the quote rather than at the bad byte.
      if (saw_high && !is_valid_utf8(std::string_view(out).substr(first_byte))) {
        throw error_here("invalid unicode code point");
      }
      return;
    }
    if (c != '\\') {
      // Stepping past the control byte makes the reported column point at it.
      ++index_;
      throw error_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++index_;
    if (index_ == text_.size()) throw error_here(EOF_STRING);
    const char escape = text_[index_++];
    switch (escape) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        const auto hex4 = [this]() -> char32_t {
          // Fewer than four bytes left: the cursor jumps to the end so the EOF error reports
          // there.
          if (text_.size() - index_ < 4) {
            index_ = text_.size();
            throw error_here(EOF_STRING);
          }
          char32_t value = 0;
          bool valid = true;
          // All four bytes are read before the check, so a bad digit is reported after the whole
          // escape; a bad digit adds 0 to a value the throw then discards.
          for (int k = 0; k < 4; ++k) {
            const int digit = hex_digit_value(text_[index_ + static_cast<std::size_t>(k)]);
            if (digit < 0) valid = false;
            value = (value << 4) | static_cast<char32_t>(digit < 0 ? 0 : digit);
          }
          index_ += 4;
          if (!valid) throw error_here(INVALID_ESCAPE);
          return value;
        };
        const char32_t first = hex4();
        if (first >= 0xDC00 && first <= 0xDFFF) throw error_here(LONE_TRAILING_SURROGATE);
        if (first >= 0xD800 && first <= 0xDBFF) {
          // Only the escape of a trailing surrogate may follow; anything else leaves this one alone.
          for (const char marker : {'\\', 'u'}) {
            if (index_ == text_.size()) throw error_here(EOF_STRING);
            if (text_[index_] != marker) throw error_here(LONE_LEADING_SURROGATE);
            ++index_;
          }
          const char32_t second = hex4();
          if (second < 0xDC00 || second > 0xDFFF) throw error_here(LONE_LEADING_SURROGATE);
          append_utf8(out, 0x10000 + (((first - 0xD800) << 10) | (second - 0xDC00)));
        } else {
          append_utf8(out, first);
        }
        break;
      }
      default: throw error_here(INVALID_ESCAPE);
    }
  }
}

std::string Reader::parse_string_body() {
  std::string out;
  parse_string_into(out);
  return out;
}

std::string_view Reader::parse_string_view() {
  bool saw_high = false;
  const std::size_t end = plain_run_end(text_, index_, saw_high);
  // A run that ends at the closing quote has no escapes, so the view can point into the text
  // itself and lives as long as it does.
  if (end < text_.size() && text_[end] == '"') {
    const std::string_view plain = text_.substr(index_, end - index_);
    if (!saw_high || is_valid_utf8(plain)) {
      index_ = end + 1;
      return plain;
    }
  }
  // Escapes, or a fault the long way reports with its position.
  decoded_.clear();
  // This view points into decoded_, which the next decoding call clears; it must be copied before
  // another string is read.
  parse_string_into(decoded_);
  return decoded_;
}

void Reader::skip_string_body() {
  for (;;) {
    bool saw_high = false;  // skipped strings are not checked for UTF-8
    index_ = plain_run_end(text_, index_, saw_high);
    if (index_ == text_.size()) throw error_here(EOF_STRING);
    const char c = text_[index_];
    if (c == '"') {
      ++index_;
      return;
    }
    if (c != '\\') throw error_here("control character (\\u0000-\\u001F) found while parsing a string");
    ++index_;
    if (index_ == text_.size()) throw error_here(EOF_STRING);
    const char escape = text_[index_++];
    switch (escape) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u': {
        if (text_.size() - index_ < 4) {
          index_ = text_.size();
          throw error_here(EOF_STRING);
        }
        bool valid = true;
        for (std::size_t k = 0; k < 4; ++k) valid = valid && hex_digit_value(text_[index_ + k]) >= 0;
        index_ += 4;
        if (!valid) throw error_here(INVALID_ESCAPE);
        break;
      }
      default: throw error_here(INVALID_ESCAPE);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers

Reader::Number Reader::parse_number(bool convert) {
  // The sign has been consumed by the caller when the text is negative: it looks back for it.
  const bool negative = index_ > 0 && text_[index_ - 1] == '-';
  // start includes the minus sign so from_chars sees the whole literal; the sign is found by
  // looking back, so the caller must eat '-' right before calling.
  const std::size_t start = negative ? index_ - 1 : index_;
  if (index_ == text_.size()) throw error_here(EOF_VALUE);
  const char first = text_[index_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A leading zero may not be followed by a digit: "01" is invalid number, reported at the
    // second digit.
    if (index_ < text_.size() && is_digit(text_[index_])) throw error_at_peek(INVALID_NUMBER);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (index_ < text_.size() && is_digit(text_[index_])) {
      const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
      // Overflow is detected before multiplying; later digits are still consumed and the number
      // becomes a float. For 18446744073709551616, the last digit 6 sees 1844674407370955161 >
      // (2^64 - 1 - 6) / 10 = 1844674407370955160.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    throw error_here(INVALID_NUMBER);
  }

  bool is_float = overflow;
  if (index_ < text_.size() && text_[index_] == '.') {
    is_float = true;
    ++index_;
    bool digits = false;
    while (index_ < text_.size() && is_digit(text_[index_])) {
      ++index_;
      digits = true;
    }
    // A dot needs at least one digit: "1.x" is invalid number, "1." at the end is EOF while
    // parsing a value.
    if (!digits) throw error_at_peek(index_ < text_.size() ? INVALID_NUMBER : EOF_VALUE);
  }
  if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
    is_float = true;
    ++index_;
    if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (index_ == text_.size()) throw error_here(EOF_VALUE);
    if (!is_digit(text_[index_++])) throw error_here(INVALID_NUMBER);
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
  }

  Number number;
  if (!is_float) {
    if (!negative) {
      number.kind = Number::Kind::Unsigned;
      number.u = significand;
      return number;
    }
    // Negative integers from -1 to -2^63 are Signed; -2^63 is set directly because negating 2^63
    // in int64 would overflow.
    if (significand != 0 &&
        significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      number.kind = Number::Kind::Signed;
      number.i = significand == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                     ? std::numeric_limits<std::int64_t>::min()
                     : -static_cast<std::int64_t>(significand);
      return number;
    }
    // "-0" and integers below the signed range are read as floats.
  }
  number.kind = Number::Kind::Float;
  // Without conversion the number is only classified and passed over, as skip_value needs.
  if (!convert) return number;
  const std::string_view digits = text_.substr(start, index_ - start);
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number.f);
  if (result.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused.
    bool tiny = false;
    // When from_chars reports out of range, an exponent with a minus sign is taken as underflow:
    // "1e-400" gives 0.0 and "-1e-400" gives -0.0, while "1e400" is refused. digits[e + 1] exists
    // because an exponent always has a digit.
    if (const auto e = digits.find_first_of("eE"); e != std::string_view::npos) tiny = digits[e + 1] == '-';
    if (!tiny) throw error_here("number out of range");
    number.f = negative ? -0.0 : 0.0;
  }
  return number;
}

std::uint64_t Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  const auto peek = peek_token();
  if (!peek) throw error_at_peek(EOF_VALUE);
  // A value that cannot start a number is consumed by invalid_type_of_next to say what it was.
  if (*peek != '-' && !is_digit(*peek)) throw invalid_type_of_next(expected);
  // The minus is eaten here because parse_number finds it by looking back.
  if (*peek == '-') eat();
  const Number n = parse_number();
  switch (n.kind) {
    case Number::Kind::Unsigned:
      // For u16, 70000 gives "invalid value: integer `70000`, expected u16"; a negative integer is
      // always an invalid value, a float an invalid type.
      if (n.u > max)
        throw error_here("invalid value: " + n.unexpected() + ", expected " + std::string(expected));
      return n.u;
    case Number::Kind::Signed:
      throw error_here("invalid value: " + n.unexpected() + ", expected " + std::string(expected));
    case Number::Kind::Float: break;
  }
  throw error_here("invalid type: " + n.unexpected() + ", expected " + std::string(expected));
}

std::int64_t Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
  const auto peek = peek_token();
  if (!peek) throw error_at_peek(EOF_VALUE);
  if (*peek != '-' && !is_digit(*peek)) throw invalid_type_of_next(expected);
  if (*peek == '-') eat();
  const Number n = parse_number();
  const auto out_of_range = [&] {
    return error_here("invalid value: " + n.unexpected() + ", expected " + std::string(expected));
  };
  switch (n.kind) {
    case Number::Kind::Unsigned:
      // Unsigned values only need the upper bound; Signed ones are always negative and are checked
      // against both.
      if (n.u > static_cast<std::uint64_t>(max)) throw out_of_range();
      return static_cast<std::int64_t>(n.u);
    case Number::Kind::Signed:
      if (n.i < min || n.i > max) throw out_of_range();
      return n.i;
    case Number::Kind::Float: break;
  }
  throw error_here("invalid type: " + n.unexpected() + ", expected " + std::string(expected));
}

std::uint64_t Reader::read_u64() {
  return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
}
std::uint32_t Reader::read_u32() {
  // The cast keeps every bit because read_unsigned already refused values above the u32 maximum.
  return static_cast<std::uint32_t>(read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32"));
}
std::uint16_t Reader::read_u16() {
  return static_cast<std::uint16_t>(read_unsigned(std::numeric_limits<std::uint16_t>::max(), "u16"));
}
std::int64_t Reader::read_i64() {
  return read_signed(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                     "i64");
}
// ---------------------------------------------------------------------------------------------
// Values

ReadError Reader::invalid_type_of_next(std::string_view expected) {
  // Consumes a scalar so the position lands after it; brackets are not consumed and are reported
  // as sequence or map.
  const auto peek = peek_token();
  std::string unexpected;
  const char next = peek.value_or('\0');
  if (is_digit(next)) {
    const std::string number = parse_number().unexpected();
    return error_here("invalid type: " + number + ", expected " + std::string(expected));
  }
  switch (next) {
    case 'n':
      eat();
      // A misspelt literal throws parse_ident's own error instead of invalid type.
      parse_ident("ull");
      unexpected = "null";
      break;
    case 't':
      eat();
      parse_ident("rue");
      unexpected = "boolean `true`";
      break;
    case 'f':
      eat();
      parse_ident("alse");
      unexpected = "boolean `false`";
      break;
    case '-':
      eat();
      unexpected = parse_number().unexpected();
      break;
    case '"':
      eat();
      unexpected = "string " + debug_quoted(parse_string_body());
      break;
    case '[': unexpected = "sequence"; break;
    case '{': unexpected = "map"; break;
    // Any other byte, or the end of the text read as '\0', is expected value.
    default: return error_at_peek(EXPECTED_VALUE);
  }
  return error_here("invalid type: " + unexpected + ", expected " + std::string(expected));
}

std::string Reader::read_string(std::string_view expected) {
  open_value('"', expected);
  return parse_string_body();
}

std::string_view Reader::read_string_view(std::string_view expected) {
  open_value('"', expected);
  return parse_string_view();
}

bool Reader::read_bool() {
  const auto peek = peek_token();
  if (!peek) throw error_at_peek(EOF_VALUE);
  if (*peek == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (*peek == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  throw invalid_type_of_next("a boolean");
}

bool Reader::consume_null() {
  const auto peek = peek_token();
  // Nothing is consumed unless the next token is 'n', including at the end of the text, so the
  // caller can go on to read the value itself.
  if (peek != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

void Reader::read_unit() {
  const auto peek = peek_token();
  if (!peek) throw error_at_peek(EOF_VALUE);
  if (*peek != 'n') throw invalid_type_of_next("unit");
  eat();
  parse_ident("ull");
}

void Reader::begin_array() {
  // Eats the bracket unchecked; the caller must have peeked '[' or '{' first.
  eat();
}
void Reader::begin_object() {
  eat();
}

// The caller sets first to true before the loop. Returns false at ']' without eating it, for
// end_array. "[1 2]" gives expected `,` or `]`, "[1,]" trailing comma; a comma before the first
// element passes here and fails when the element is read.
bool Reader::next_element(bool& first) {
  auto peek = peek_token();
  if (peek == ']') return false;
  if (peek == ',' && !first) {
    eat();
    peek = peek_token();
  } else if (peek) {
    if (!first) throw error_at_peek("expected `,` or `]`");
    first = false;
  } else {
    throw error_at_peek(EOF_LIST);
  }
  if (peek == ']') throw error_at_peek(TRAILING_COMMA);
  if (!peek) throw error_at_peek(EOF_VALUE);
  return true;
}

// Same protocol as next_element for objects, returning the key; the caller then calls
// expect_colon. The key view may point into decoded_, so it must be used before the next string is
// read.
std::optional<std::string_view> Reader::next_key(bool& first) {
  auto peek = peek_token();
  if (peek == '}') return std::nullopt;
  if (peek == ',' && !first) {
    eat();
    peek = peek_token();
  } else if (peek) {
    if (!first) throw error_at_peek("expected `,` or `}`");
    first = false;
  } else {
    throw error_at_peek(EOF_OBJECT);
  }
  if (peek == '"') {
    eat();
    return parse_string_view();
  }
  if (peek == '}') throw error_at_peek(TRAILING_COMMA);
  if (peek) throw error_at_peek("key must be a string");
  throw error_at_peek(EOF_VALUE);
}

void Reader::expect_colon() {
  const auto peek = peek_token();
  if (peek == ':') {
    eat();
    return;
  }
  if (peek) throw error_at_peek("expected `:`");
  throw error_at_peek(EOF_OBJECT);
}

// Closes an array whose wanted elements have all been read: a further comma means more elements
// follow, reported as trailing characters, or trailing comma when ']' comes right after.
void Reader::end_array() {
  const auto peek = peek_token();
  if (peek == ']') {
    eat();
    return;
  }
  if (peek == ',') {
    eat();
    if (peek_token() == ']') throw error_at_peek(TRAILING_COMMA);
    throw error_at_peek(TRAILING_CHARACTERS);
  }
  if (peek) throw error_at_peek(TRAILING_CHARACTERS);
  throw error_at_peek(EOF_LIST);
}

void Reader::end_object() {
  const auto peek = peek_token();
  if (peek == '}') {
    eat();
    return;
  }
  // A comma here, with or without a key after it, is reported as trailing comma.
  if (peek == ',') throw error_at_peek(TRAILING_COMMA);
  if (peek) throw error_at_peek(TRAILING_CHARACTERS);
  throw error_at_peek(EOF_OBJECT);
}

void Reader::open_value(char open, std::string_view expected) {
  const auto peek = peek_token();
  if (!peek) throw error_at_peek(EOF_VALUE);
  if (*peek != open) throw invalid_type_of_next(expected);
  eat();
}

// Walks one value of any depth with an explicit stack, so deep nesting cannot exhaust the call
// stack.
std::string_view Reader::read_raw_value() {
  // Skipping whitespace first makes the slice start at the value's first byte; it ends right after
  // its last, without decoding.
  peek_token();
  const std::size_t start = index_;
  skip_value();
  return text_.substr(start, index_ - start);
}

// Each pass reads one scalar or opens one container, closes every container that ends there, then
// reads the next key and colon inside an object. For "[1,{}]": '[' opens, 1 is read, the comma
// moves on, '{' opens and '}' closes it, then ']' closes the array and the walk returns.
void Reader::skip_value() {
  std::string stack;  // the open containers, '[' or '{'
  for (;;) {
    const auto peek = peek_token();
    if (!peek) throw error_at_peek(EOF_VALUE);
    std::optional<char> opened;
    if (is_digit(*peek)) {
      parse_number(false);
    } else {
      switch (*peek) {
        case 'n':
          eat();
          parse_ident("ull");
          break;
        case 't':
          eat();
          parse_ident("rue");
          break;
        case 'f':
          eat();
          parse_ident("alse");
          break;
        case '-':
          eat();
          parse_number(false);
          break;
        case '"':
          eat();
          skip_string_body();
          break;
        case '[':
        case '{':
          eat();
          opened = *peek;
          break;
        // Also reached after a comma before ']' or '}', so "[1,]" gives expected value here where
        // next_element says trailing comma.
        default: throw error_at_peek(EXPECTED_VALUE);
      }
    }

    // Right after an opening bracket only the matching close or a first element may follow, so a
    // comma is refused; frame is the innermost open container.
    bool accept_comma = true;
    char frame = 0;
    if (opened) {
      accept_comma = false;
      frame = *opened;
    } else if (stack.empty()) {
      return;
    } else {
      frame = stack.back();
      stack.pop_back();
    }

    // Close every container that ends here; stop at the next element or key.
    for (;;) {
      const auto next = peek_token();
      if (next == ',' && accept_comma) {
        eat();
        break;
      }
      const bool closes = (next == ']' && frame == '[') || (next == '}' && frame == '{');
      if (!closes) {
        if (!next) throw error_at_peek(frame == '[' ? EOF_LIST : EOF_OBJECT);
        if (accept_comma) throw error_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        // Just opened and not closed: the first element or key follows.
        break;
      }
      eat();
      if (stack.empty()) return;
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    }

    // Object members need a key and colon before their value; keys are skipped, so duplicates are
    // not noticed here.
    if (frame == '{') {
      const auto key = peek_token();
      if (!key) throw error_at_peek(EOF_OBJECT);
      if (*key != '"') throw error_at_peek("key must be a string");
      eat();
      skip_string_body();
      const auto colon = peek_token();
      if (!colon) throw error_at_peek(EOF_OBJECT);
      if (*colon != ':') throw error_at_peek("expected `:`");
      eat();
    }
    stack.push_back(frame);
  }
}

}  // namespace velmora::json
