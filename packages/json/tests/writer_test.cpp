/*
 * Tests Writer and append_escaped: compact output from chained calls, exactly which bytes get
 * escaped, every byte value at many offsets, and that written text parses back to the same string.
 */
#include "velmora/json/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "velmora/json/reader.h"

namespace velmora::json {
namespace {

TEST(JsonWriter, CompactMembersInOrderWithNullForAbsent) {
  Writer w;
  // The expected text has no whitespace, a comma before every member but the first, and null for
  // the absent optional string.
  w.begin_object()
      .key("needs_update")
      .boolean(true)
      .key("total")
      .u64(18446744073709551615ULL)
      .key("delta")
      .i64(-3)
      .key("missing")
      .strings({"a", "b\\c"})
      .key("note")
      .string_or_null(std::nullopt)
      .key("empty")
      .begin_array()
      .end_array()
      .key("nested")
      .begin_object()
      .key("x")
      .null()
      .end_object()
      .end_object();
  EXPECT_EQ(
      w.text(),
      R"({"needs_update":true,"total":18446744073709551615,"delta":-3,"missing":["a","b\\c"],"note":null,"empty":[],"nested":{"x":null}})");
}

TEST(JsonWriter, EscapesOnlyWhatTheSignedFormEscapes) {
  std::string out;
  append_escaped(out, "q\"b\\t\tn\nr\rf\fb\b\x01\x1f/\x7f\xc3\xa9");
  // Only the quote, the backslash and control bytes are escaped. The slash, 0x7F and the UTF-8
  // bytes of é pass through unchanged.
  EXPECT_EQ(out, "\"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\b\\u0001\\u001f/\x7f\xc3\xa9\"");
}

TEST(JsonWriter, EveryByteAtEveryOffsetOfTheFirstWords) {
  // Plain runs are copied eight bytes at a time: each byte value is placed after runs of every
  // length up to three words, with more plain text after it.
  const auto escaped_byte = [](unsigned char byte) -> std::string {
    switch (byte) {
      case '"': return "\\\"";
      case '\\': return "\\\\";
      case '\b': return "\\b";
      case '\t': return "\\t";
      case '\n': return "\\n";
      case '\f': return "\\f";
      case '\r': return "\\r";
      default: break;
    }
    if (byte >= 0x20) return std::string(1, static_cast<char>(byte));
    const char* digits = "0123456789abcdef";
    return std::string("\\u00") + digits[byte >> 4] + digits[byte & 0x0F];
  };
  // Lengths 0 to 24 put the byte at each offset of three eight-byte words, with "tail" after it so
  // the run that follows is copied too.
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string plain(length, 'p');
    for (int value = 0; value < 256; ++value) {
      const auto byte = static_cast<unsigned char>(value);
      std::string out;
      append_escaped(out, plain + static_cast<char>(byte) + "tail");
      EXPECT_EQ(out, "\"" + plain + escaped_byte(byte) + "tail\"") << length << " " << value;
    }
  }
}

TEST(JsonWriter, WhatItWritesReadsBack) {
  const std::string original = "any \"text\" \x01 \xf0\x9f\x98\x80 \\ /";
  Writer w;
  w.string(original);
  auto back = parse(w.text(), [](Reader& r) { return r.read_string(); });
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, original);
}

}  // namespace
}  // namespace velmora::json
