/*
 * Checks the activity JSON builder and the IPC framing helpers against exact expected text and
 * bytes. The table test compares the whole output string, so key order, left-out members and
 * escaping all show up as mismatches. The frame tests fix the 8-byte little-endian header that
 * carries the opcode and the length ahead of the payload. The last test checks the handshake text
 * built from the built-in client id.
 */
#include "presence/discord_activity.h"

#include <gtest/gtest.h>
#include <velmora/settings.h>

#include "presence/discord_ipc.h"

namespace velmora::presence {
namespace {

// The expected strings show keys in alphabetical order at every level. A party appears only when
// both counts are set. An empty string leaves its key out, while blanks are sent. 4294967295, the
// largest 32-bit unsigned value, and the smallest 64-bit start time both pass through unchanged.
TEST(ActivityObject, WritesSetMembersInKeyOrderAndLeavesOutTheRest) {
  struct Case {
    const char* name;
    DiscordActivity activity;
    const char* json;
  };
  const Case cases[] = {
      {"nothing set", {}, "{}"},
      {"empty state, details set",
       {.state = "", .details = "Browsing Servers"},
       R"({"details":"Browsing Servers"})"},
      {"blanks are sent", {.state = "  "}, R"({"state":"  "})"},
      {"only large_text", {.large_text = "Velmora"}, R"({"assets":{"large_text":"Velmora"}})"},
      {"empty assets leave no assets", {.large_image = "", .small_text = ""}, "{}"},
      {"party_current without party_max", {.party_current = 3}, "{}"},
      {"party_max without party_current", {.party_max = 3}, "{}"},
      {"both counts zero",
       {.party_current = 0, .party_max = 0},
       R"({"party":{"id":"velmora-party","size":[0,0]}})"},
      {"counts unchecked",
       {.party_current = 4294967295u, .party_max = 1},
       R"({"party":{"id":"velmora-party","size":[4294967295,1]}})"},
      {"start_time zero", {.start_time = 0}, R"({"timestamps":{"start":0}})"},
      {"start_time negative",
       {.start_time = -9223372036854775807LL - 1},
       R"({"timestamps":{"start":-9223372036854775808}})"},
      {"texts as held", {.details = "Grove \"St\" \\ ü\n"}, R"({"details":"Grove \"St\" \\ ü\n"})"},
      {"everything",
       {.state = "In Launcher",
        .details = "Playing",
        .large_image = "logo",
        .large_text = "Velmora",
        .small_image = "dot",
        .small_text = "online",
        .start_time = 1700000000,
        .party_current = 12,
        .party_max = 300},
       R"({"assets":{"large_image":"logo","large_text":"Velmora","small_image":"dot","small_text":"online"},)"
       R"("details":"Playing","party":{"id":"velmora-party","size":[12,300]},"state":"In Launcher",)"
       R"("timestamps":{"start":1700000000}})"},
  };
  // The case name goes into the failure message, so a mismatch names the row that broke.
  for (const auto& c : cases) EXPECT_EQ(build_activity_json(c.activity), c.json) << c.name;
}

TEST(IpcFrame, IsALittleEndianHeaderFollowedByThePayload) {
  // Opcode 1 and length 2 each take four bytes, lowest first: 01 00 00 00 02 00 00 00, then the
  // payload bytes.
  EXPECT_EQ(encode_frame(1, "ab"), (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));
  EXPECT_EQ(encode_frame(0, ""), (std::vector<std::uint8_t>(8, 0)));
  // An opcode with four distinct bytes and a multi-byte length show the byte order in both fields:
  // 0x01020304 becomes 04 03 02 01, and 0x1234 becomes 34 12 00 00.
  const auto long_frame = encode_frame(0x01020304, std::string(0x1234, 'x'));
  EXPECT_EQ(std::vector<std::uint8_t>(long_frame.begin(), long_frame.begin() + 8),
            (std::vector<std::uint8_t>{4, 3, 2, 1, 0x34, 0x12, 0, 0}));
  EXPECT_EQ(long_frame.size(), 8u + 0x1234u);
}

TEST(IpcFrame, HandshakeOfTheBuiltInIdIs41Bytes) {
  // The 41-byte total depends on a 19-character id. The text {"client_id":" takes 14 characters
  // and ","v":1} takes 8, so 14 + 19 + 8 = 41.
  ASSERT_EQ(settings::DISCORD_CLIENT_ID.size(), 19u);
  const std::string payload = handshake_payload(settings::DISCORD_CLIENT_ID);
  EXPECT_EQ(payload, R"({"client_id":")" + std::string(settings::DISCORD_CLIENT_ID) + R"(","v":1})");
  EXPECT_EQ(payload.size(), 41u);
}

}  // namespace
}  // namespace velmora::presence
