/*
 * Tests Reader through parse, which runs a callback over the text and returns either the
 * callback's result or an error message. Most checks compare whole messages. In the default text
 * mode, each message ends with " at line L column C", and columns restart from 1 on each line.
 * Mode::Value leaves the position out. The cases cover string escapes and UTF-8, the
 * word-at-a-time scan of plain runs, integer widths and number forms, skipping nested values, and
 * maps and sequences.
 */
#include "velmora/json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::json {
namespace {

// Returns the error message, or "<no error>" when the read succeeds, so both outcomes compare as
// plain strings.
template <class F>
std::string error_of(std::string_view text, F&& read, Mode mode = Mode::Text) {
  auto result = parse(text, std::forward<F>(read), mode);
  return result.ok() ? std::string("<no error>") : result.error();
}

std::string read_as_string(std::string_view text) {
  return error_of(text, [](Reader& r) { return r.read_string(); });
}

TEST(JsonStrings, DecodesEveryEscapeAndSurrogatePair) {
  auto value = parse(R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")",
                     [](Reader& r) { return r.read_string(); });
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, "a\"b\\c/d\b\f\n\r\tA\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST(JsonStrings, MalformedStringsGiveTheReadersMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each column is where the reader stood when it failed, for example column 3 for the control
  // byte in "a\x01", the third character. A leading byte-order mark is not skipped, so it fails
  // with expected value at column 1.
  const Case cases[] = {
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\n")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud800\ud800")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xef\xbb\xbf\"a\"", "expected value at line 1 column 1"},
      {"\"a\" \"b\"", "trailing characters at line 1 column 5"},
      {"\n\n  5", "invalid type: integer `5`, expected a string at line 3 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_as_string(c.text), c.message) << c.text;
}

// Plain runs are looked at eight bytes at a time: whatever ends a run (an escape, a control
// character, a byte that breaks UTF-8, the closing quote) is placed at every offset of the first
// words, and after a run that fills several words, with the message and position it always had.
TEST(JsonStrings, RunsEndAtEveryOffsetWithTheSameResult) {
  // Lengths up to 40 place the stopping byte at each offset across five eight-byte words. With a
  // run of length L, the opening quote is column 1 and the run fills columns 2 to L+1, so a
  // control byte sits at L+2. An invalid byte followed by a second run is reported at 2L+3, the
  // closing quote.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'x');
    const std::string column = std::to_string(length + 3);
    const auto read = [](const std::string& text) {
      auto result = parse(text, [](Reader& r) { return r.read_string(); });
      return result.ok() ? "=" + *result : result.error();
    };
    EXPECT_EQ(read("\"" + plain + "\\n" + plain + "\""), "=" + plain + "\n" + plain) << length;
    EXPECT_EQ(read("\"" + plain + "\xc3\xa9\""), "=" + plain + "\xc3\xa9") << length;
    EXPECT_EQ(read("\"" + plain + "\x01\""),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(length + 2))
        << length;
    EXPECT_EQ(read("\"" + plain + "\xff" + plain + "\""),
              "invalid unicode code point at line 1 column " + std::to_string(2 * length + 3))
        << length;
    // A byte that does not belong to the string does not make it wrong.
    EXPECT_EQ(read("\"" + plain + "\"\xff"), "trailing characters at line 1 column " + column) << length;
    EXPECT_EQ(read("\"" + plain), "EOF while parsing a string at line 1 column " + std::to_string(length + 1))
        << length;
    // Columns restart on the second line: the 5 after the closing quote and a space is at L+4.
    EXPECT_EQ(read("\n\"" + plain + "\" 5"),
              "trailing characters at line 2 column " + std::to_string(length + 4))
        << length;
  }
}

// read_string_view yields the text for plain and escaped strings alike. The second check shows
// that an incomplete UTF-8 sequence before the closing quote fails at that quote, column 5.
TEST(JsonStrings, ViewsOfPlainAndEscapedStrings) {
  auto views = parse(R"(["plain","esc\u0061ped","\u00e9t\u00e9",""])", [](Reader& r) {
    std::vector<std::string> seen;
    r.read_sequence([&](Reader& e) { seen.emplace_back(e.read_string_view()); });
    return seen;
  });
  ASSERT_TRUE(views.ok()) << views.error();
  EXPECT_EQ(*views, (std::vector<std::string>{"plain", "escaped", "\xc3\xa9t\xc3\xa9", ""}));
  EXPECT_EQ(error_of("[\"a\xc3\"]",
                     [](Reader& r) {
                       r.read_sequence([](Reader& e) { e.read_string_view(); });
                       return 0;
                     }),
            "invalid unicode code point at line 1 column 5");
}

TEST(JsonStrings, TrailingWhitespaceIsFine) {
  auto value = parse("\"x\" \r\n\t ", [](Reader& r) { return r.read_string(); });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "x");
}

TEST(JsonNumbers, RangesAndTypesForEachIntegerWidth) {
  struct Case {
    const char* text;
    const char* expected_error;  // nullptr: reads fine
  };
  // A value past the u64 range is read as a float and rejected as a type, while -1 is an integer
  // out of range and rejected as a value. -0 counts as a float. Floats print the way format_float
  // lays them out, so 1e15 is positional and 1e16 uses an exponent. The column is the last
  // character of the number.
  const Case u64_cases[] = {
      {"0", nullptr},
      {"18446744073709551615", nullptr},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"1e15", "invalid type: floating point `1000000000000000.0`, expected u64 at line 1 column 4"},
      {"1e16", "invalid type: floating point `1e16`, expected u64 at line 1 column 4"},
      {"12.5e-6", "invalid type: floating point `0.0000125`, expected u64 at line 1 column 7"},
      {"1e-7", "invalid type: floating point `1e-7`, expected u64 at line 1 column 4"},
      {"-1.25e20", "invalid type: floating point `-1.25e20`, expected u64 at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected u64 at line 1 column 0"},
      {"{}", "invalid type: map, expected u64 at line 1 column 0"},
  };
  for (const auto& c : u64_cases) {
    auto result = parse(c.text, [](Reader& r) { return r.read_u64(); });
    if (c.expected_error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.text << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.text;
      EXPECT_EQ(result.error(), c.expected_error) << c.text;
    }
  }
  // Narrower widths reject out-of-range integers with an invalid value message naming the width.
  EXPECT_EQ(error_of("4294967296", [](Reader& r) { return r.read_u32(); }),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(error_of("70000", [](Reader& r) { return r.read_u16(); }),
            "invalid value: integer `70000`, expected u16 at line 1 column 5");
  EXPECT_EQ(error_of("9223372036854775808", [](Reader& r) { return r.read_i64(); }),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  // The most negative i64 reads successfully, although its magnitude is one more than the positive
  // value rejected just above.
  auto min = parse("-9223372036854775808", [](Reader& r) { return r.read_i64(); });
  ASSERT_TRUE(min.ok());
  EXPECT_EQ(*min, INT64_MIN);
}

TEST(JsonValues, SkipValidatesAnyDepthWithoutRecursion) {
  // A hundred thousand nested arrays must skip without error.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(parse(deep, [](Reader& r) {
                r.skip_value();
                return 0;
              }).ok());

  const auto skip_error = [](std::string_view text) {
    return error_of(text, [](Reader& r) {
      r.skip_value();
      return 0;
    });
  };
  EXPECT_EQ(skip_error(R"({"a":[1,{"b":"\u00e9"},true,null,-2.5e3]})"), "<no error>");
  // Skipping accepts numbers outside double range, which read_u64 rejects as number out of range.
  EXPECT_EQ(skip_error("[1e400,-0.5e-999]"), "<no error>");
  EXPECT_EQ(skip_error("[1,]"), "expected value at line 1 column 4");
  EXPECT_EQ(skip_error("[1 2]"), "expected `,` or `]` at line 1 column 4");
  EXPECT_EQ(skip_error(R"({"a" 1})"), "expected `:` at line 1 column 6");
  EXPECT_EQ(skip_error("{1:2}"), "key must be a string at line 1 column 2");
  EXPECT_EQ(skip_error(R"({"a":1)"), "EOF while parsing an object at line 1 column 6");
  EXPECT_EQ(skip_error("[\"\x02\"]"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2");
  EXPECT_EQ(skip_error("[tru]"), "expected ident at line 1 column 5");
}

TEST(JsonValues, ValueModeOmitsThePosition) {
  // These are the same failures as in text mode, minus the position. String values are shown with
  // their escapes, as in "a\tb".
  EXPECT_EQ(error_of(
                "5", [](Reader& r) { return r.read_string(); }, Mode::Value),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of(
                "null", [](Reader& r) { return r.read_string(); }, Mode::Value),
            "invalid type: null, expected a string");
  EXPECT_EQ(error_of(
                "\"a\\tb\"", [](Reader& r) { return r.read_u64(); }, Mode::Value),
            "invalid type: string \"a\\tb\", expected u64");
}

TEST(JsonValues, MapsAndSequences) {
  // read_map hands each key to the callback along with a reader positioned at its value. "x12y"
  // shows that keys and elements arrive in source order and that an empty array adds nothing.
  auto map = parse(R"( { "x" : [1, 2] , "y":[] } )", [](Reader& r) {
    std::string seen;
    r.read_map([&](Reader& inner, std::string key) {
      seen += key;
      inner.read_sequence([&](Reader& e) { seen += std::to_string(e.read_u64()); });
    });
    return seen;
  });
  ASSERT_TRUE(map.ok()) << map.error();
  EXPECT_EQ(*map, "x12y");
  // A comma before a closing bracket or brace gets its own message here, whereas skip_value
  // reports [1,] as expected value.
  EXPECT_EQ(error_of("[1,2,]",
                     [](Reader& r) {
                       r.read_sequence([](Reader& e) { e.read_u64(); });
                       return 0;
                     }),
            "trailing comma at line 1 column 6");
  EXPECT_EQ(error_of(R"({"a":1,})",
                     [](Reader& r) {
                       r.read_map([](Reader& e, std::string) { e.read_u64(); });
                       return 0;
                     }),
            "trailing comma at line 1 column 8");
}

}  // namespace
}  // namespace velmora::json
