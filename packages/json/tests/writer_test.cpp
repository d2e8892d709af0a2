#include "velmora/json/writer.h"

#include <gtest/gtest.h>

#include "velmora/json/reader.h"

namespace velmora::json {
namespace {

TEST(JsonWriter, CompactMembersInOrderWithNullForAbsent) {
  Writer w;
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
  EXPECT_EQ(out, "\"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\b\\u0001\\u001f/\x7f\xc3\xa9\"");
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
