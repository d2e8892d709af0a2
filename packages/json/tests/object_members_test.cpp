/*
 * Checks ObjectMembers::split, which maps each top-level key of one JSON object to the raw source
 * text of its value, and its find lookup.
 */
#include "velmora/json/object_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::json {
namespace {

TEST(ObjectMembers, EachKeyHoldsTheRawTextOfItsValue) {
  const auto members = ObjectMembers::split(
      R"( { "gamePath" : "C:\\Games\\GTA" , "port":7777,"settings":{"a":[1, 2]},"none":null,
            "list" : [ true , "x" ] , "k\u0065y":-1.5e3 } )");
  EXPECT_EQ(members.size(), 6u);
  // Values come back as their exact source text, escapes and inner spacing included, while
  // whitespace around a value is dropped. Keys match case-sensitively.
  EXPECT_EQ(members.find("gamePath"), R"("C:\\Games\\GTA")");
  EXPECT_EQ(members.find("port"), "7777");
  EXPECT_EQ(members.find("settings"), R"({"a":[1, 2]})");
  EXPECT_EQ(members.find("none"), "null");
  EXPECT_EQ(members.find("list"), R"([ true , "x" ])");
  EXPECT_EQ(members.find("key"), "-1.5e3");  // keys are compared decoded
  EXPECT_EQ(members.find("GamePath"), std::nullopt);
  EXPECT_EQ(members.find("missing"), std::nullopt);
}

TEST(ObjectMembers, ALaterDuplicateKeyWins) {
  EXPECT_EQ(ObjectMembers::split(R"({"a":1,"a":"two"})").find("a"), R"("two")");
}

TEST(ObjectMembers, AnythingButOneWellFormedObjectHasNoMembers) {
  const std::vector<std::string> texts = {
      "",
      "null",
      "[]",
      R"(["gamePath"])",
      R"("{\"gamePath\":1}")",
      "5",
      "true",
      R"({"gamePath":"a")",
      R"({"gamePath":"a"} x)",
      R"({"gamePath":})",
      R"({"gamePath":"a",})",
      "{} {}",
  };
  // Any text that is not exactly one complete object, with nothing after it, yields no members.
  // This includes a string whose content looks like an object.
  for (const auto& text : texts) {
    const auto members = ObjectMembers::split(text);
    EXPECT_EQ(members.size(), 0u) << text;
    EXPECT_EQ(members.find("gamePath"), std::nullopt) << text;
  }
  EXPECT_EQ(ObjectMembers::split("{}").size(), 0u);
}

}  // namespace
}  // namespace velmora::json
