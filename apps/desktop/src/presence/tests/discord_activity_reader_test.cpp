/*
 * Checks get_activity_arg on whole JSON arguments. Accepted object and array forms are compared
 * member by member, and refusals are compared to the exact message.
 */
#include "presence/discord_activity_reader.h"

#include <gtest/gtest.h>

namespace velmora::presence {
namespace {

// Compares all nine members, so a failure names the input text but not which member differed.
bool same(const DiscordActivity& a, const DiscordActivity& b) {
  return a.state == b.state && a.details == b.details && a.large_image == b.large_image &&
         a.large_text == b.large_text && a.small_image == b.small_image && a.small_text == b.small_text &&
         a.start_time == b.start_time && a.party_current == b.party_current && a.party_max == b.party_max;
}

TEST(ActivityArgument, AcceptsObjectsByKeyAndArraysOfNine) {
  struct Case {
    const char* json;
    DiscordActivity expected;
  };
  // Key matching is case-sensitive, so "State" is ignored. Null means absent. An empty string
  // stays present, although the writer later drops it. Unknown nested values are skipped. The i64
  // minimum is spelled as -9223372036854775807 - 1 because 9223372036854775808 does not fit before
  // negation.
  const Case cases[] = {
      {"{}", {}},
      {R"({"state":"In Launcher","State":"x"})", {.state = "In Launcher"}},
      {R"({"state":null,"details":"Browsing Servers"})", {.details = "Browsing Servers"}},
      {R"({"state":"","unknown":{"deep":[1,2,{"x":null}]}})", {.state = ""}},
      {R"({"start_time":-9223372036854775808,"party_current":0,"party_max":4294967295})",
       {.start_time = -9223372036854775807LL - 1, .party_current = 0, .party_max = 4294967295u}},
      {R"(["In Launcher",null,null,null,null,null,null,null,null])", {.state = "In Launcher"}},
      {R"(["s","d","li","lt","si","st",1700000000,2,10])",
       {.state = "s",
        .details = "d",
        .large_image = "li",
        .large_text = "lt",
        .small_image = "si",
        .small_text = "st",
        .start_time = 1700000000,
        .party_current = 2,
        .party_max = 10}},
  };
  for (const auto& c : cases) {
    // The default command and key apply, and each const char* becomes a present value.
    auto activity = get_activity_arg(c.json);
    ASSERT_TRUE(activity) << c.json << ": " << activity.error();
    EXPECT_TRUE(same(*activity, c.expected)) << c.json;
  }
}

TEST(ActivityArgument, RefusalsNameTheCommandTheKeyAndTheFault) {
  const std::string prefix = "invalid args `activity` for command `update_discord_presence`: ";
  struct Case {
    std::optional<std::string_view> json;
    const char* cause;
  };
  // The refusals cover a wrong type, a float for i64, u32 limits just past both ends, a repeated
  // key, an array of eight, a top-level null or string, and a missing key.
  const Case cases[] = {
      {R"({"state":5})", "invalid type: integer `5`, expected a string"},
      {R"({"start_time":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"party_max":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"party_max":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"state":"a","state":"b"})", "duplicate field `state`"},
      {"[null,null,null,null,null,null,null,null]",
       "invalid length 8, expected struct DiscordActivity with 9 elements"},
      {"null", "invalid type: null, expected struct DiscordActivity"},
      {R"("In Launcher")", R"(invalid type: string "In Launcher", expected struct DiscordActivity)"},
      {std::nullopt, "command update_discord_presence missing required key activity"},
  };
  for (const auto& c : cases) {
    auto activity = get_activity_arg(c.json);
    // ASSERT stops the loop before error() would be compared for an input that was wrongly
    // accepted.
    ASSERT_FALSE(activity) << c.json.value_or("(missing)");
    EXPECT_EQ(activity.error(), prefix + c.cause);
  }
}

}  // namespace
}  // namespace velmora::presence
