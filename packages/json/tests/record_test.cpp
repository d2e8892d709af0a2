/*
 * Tests read_record and read_unit_variant on a three-field Sample record, whose fields are
 * Required, Optional and Defaulted, and on a record of 70 fields. Each test parses text and
 * compares either the filled record or the whole error message, in text mode and, where a message
 * is given, in value mode.
 */
#include "velmora/json/record.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velmora::json {
namespace {

// A record with one field of each presence, in this declaration order.
struct Sample {
  std::string name;
  std::optional<std::uint64_t> size;
  std::string colour;
};

// Each Field pairs a key and a presence with a callback that writes into s. Only colour has a
// default setter, and it sets "red".
Sample read_sample(Reader& r) {
  Sample s;
  read_record(r, "Sample",
              {
                  {"name", Presence::Required, [&](Reader& in) { s.name = in.read_string(); }},
                  {"size", Presence::Optional,
                   [&](Reader& in) { s.size = in.read_optional([](Reader& v) { return v.read_u64(); }); }},
                  {"colour", Presence::Defaulted, [&](Reader& in) { s.colour = in.read_string(); },
                   [&] { s.colour = "red"; }},
              });
  return s;
}

TEST(JsonRecords, ObjectAndArrayFormsReadAlike) {
  // All four texts must give the same Sample: an object with keys out of order and an unknown
  // nested member skipped, an array of two with colour defaulted, an array of three, and an object
  // holding only name.
  for (const char* text : {R"({"colour":"red","size":null,"name":"n","extra":{"deep":[1,{"x":null}]}})",
                           R"(["n",null])", R"(["n",null,"red"])", R"({"name":"n"})"}) {
    auto s = parse(text, read_sample);
    ASSERT_TRUE(s.ok()) << text << ": " << s.error();
    EXPECT_EQ(s->name, "n");
    EXPECT_FALSE(s->size.has_value());
    EXPECT_EQ(s->colour, "red");
  }
}

TEST(JsonRecords, RecordMessagesInTextAndValueModes) {
  struct Case {
    const char* text;
    const char* text_message;
    const char* value_message;
  };
  // A null value_message means the case is checked only in text mode. The five-element case
  // differs by mode: text mode stops at the first surplus element, column 12, while value mode
  // counts all five.
  const Case cases[] = {
      {"{}", "missing field `name` at line 1 column 2", "missing field `name`"},
      {R"({"name":"a", "name" :"b"})", "duplicate field `name` at line 1 column 20", nullptr},
      {R"({"name":"a","colour":null})", "invalid type: null, expected a string at line 1 column 25",
       "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct Sample with 3 elements at line 1 column 2",
       "invalid length 0, expected struct Sample with 3 elements"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 3 elements at line 1 column 5",
       "invalid length 1, expected struct Sample with 3 elements"},
      {R"(["a",1,"b",2,3])", "trailing characters at line 1 column 12",
       "invalid length 5, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1",
       "invalid type: integer `5`, expected struct Sample"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3",
       "invalid type: string \"x\", expected struct Sample"},
      {R"({"name":"a","unknown":[1,}})", "expected value at line 1 column 26", nullptr},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11", nullptr},
  };
  for (const auto& c : cases) {
    auto text = parse(c.text, read_sample);
    ASSERT_FALSE(text.ok()) << c.text;
    EXPECT_EQ(text.error(), c.text_message) << c.text;
    if (c.value_message == nullptr) continue;
    auto value = parse(c.text, read_sample, Mode::Value);
    ASSERT_FALSE(value.ok()) << c.text;
    EXPECT_EQ(value.error(), c.value_message) << c.text;
  }
}

TEST(JsonRecords, KeysInAnyOrderAndSpelledWithEscapes) {
  for (const char* text : {R"({"colour":"red","name":"n"})", R"({"size":null,"colour":"red","name":"n"})",
                           R"({"n\u0061me":"n","c\u006flour":"red"})"}) {
    auto s = parse(text, read_sample);
    ASSERT_TRUE(s.ok()) << text << ": " << s.error();
    EXPECT_EQ(s->name, "n");
    EXPECT_EQ(s->colour, "red");
  }
  // The duplicate is found by decoded name and reported at the end of the second key, column 23.
  EXPECT_EQ(parse(R"({"name":"a","n\u0061me":"b"})", read_sample).error(),
            "duplicate field `name` at line 1 column 23");
  // colour repeated after another field is still caught, because the search that restarts after
  // the last match wraps back to earlier fields.
  EXPECT_EQ(parse(R"({"colour":"a","name":"b","colour":"c"})", read_sample).error(),
            "duplicate field `colour` at line 1 column 33");
}

TEST(JsonRecords, RecordsOfManyFields) {
  // More fields than one machine word has bits: the ones past it are tracked as well.
  constexpr std::size_t COUNT = 70;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < COUNT; ++i) keys.push_back("f" + std::to_string(i));
  std::vector<std::uint64_t> values(COUNT, 0);
  std::vector<Field> fields;
  for (std::size_t i = 0; i < COUNT; ++i) {
    fields.push_back({keys[i], Presence::Required, [&values, i](Reader& r) { values[i] = r.read_u64(); }});
  }
  const auto read_all = [&](Reader& r) {
    read_record(r, "Wide", fields);
    return 0;
  };
  // Keys are written from f69 down to f0, so every lookup after the first wraps around from the
  // field read last.
  std::string text = "{";
  for (std::size_t i = COUNT; i-- > 0;)
    text += "\"" + keys[i] + "\":" + std::to_string(i) + (i > 0 ? "," : "}");
  ASSERT_TRUE(parse(text, read_all).ok());
  EXPECT_EQ(values[0], 0u);
  EXPECT_EQ(values[69], 69u);
  // f69 lies past the 64 bits of the word, so this duplicate is caught through the vector.
  EXPECT_EQ(parse(R"({"f0":0,"f69":1,"f69":2})", read_all).error(),
            "duplicate field `f69` at line 1 column 21");
  // f69 is the first member. Erasing from index 1 through the first comma removes "f69":69, and
  // leaves f68 first.
  text.erase(1, text.find(',') + 1 - 1);  // without "f69"
  // The missing field is reported after the closing brace is read, so the column equals the text
  // length.
  EXPECT_EQ(parse(text, read_all).error(),
            "missing field `f69` at line 1 column " + std::to_string(text.size()));
}

TEST(JsonRecords, UnitVariantsAsStringOrSingleKeyObject) {
  static constexpr std::array<std::string_view, 3> kinds = {"check", "res", "delete"};
  const auto read_kind = [](Reader& r) { return read_unit_variant(r, kinds); };
  struct Case {
    const char* text;
    std::optional<std::size_t> index;
    const char* message;
  };
  // Names match exactly, so "Check" fails and the message lists all three names. The object form
  // needs exactly one key with a null value. A number, null or array fails before any name is
  // read.
  const Case cases[] = {
      {R"("res")", 1, nullptr},
      {R"( { "delete" : null } )", 2, nullptr},
      {R"("Check")", std::nullopt,
       "unknown variant `Check`, expected one of `check`, `res`, `delete` at line 1 column 7"},
      {R"({"check":1})", std::nullopt, "invalid type: integer `1`, expected unit at line 1 column 10"},
      {R"({"check":null,"res":null})", std::nullopt, "expected value at line 1 column 13"},
      {"null", std::nullopt, "expected value at line 1 column 1"},
      {"3", std::nullopt, "expected value at line 1 column 1"},
      {"[\"check\"]", std::nullopt, "expected value at line 1 column 1"},
  };
  // A decoded NUL stays in the message, and the position after it too.
  auto nul = parse(R"("re\u0000s")", read_kind);
  ASSERT_FALSE(nul.ok());
  // The string is built with an explicit length because the message contains a NUL byte, where the
  // C-string constructor would stop. Column 11 is the end of the 11-character literal.
  EXPECT_EQ(nul.error(),
            std::string(
                "unknown variant `re\0s`, expected one of `check`, `res`, `delete` at line 1 column 11", 84));
  for (const auto& c : cases) {
    auto result = parse(c.text, read_kind);
    if (c.index) {
      ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
      EXPECT_EQ(*result, *c.index);
    } else {
      ASSERT_FALSE(result.ok()) << c.text;
      EXPECT_EQ(result.error(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace velmora::json
