#include <gtest/gtest.h>

#include "platform/failure.h"

namespace velmora::platform {
namespace {

// The kinds the contracts promise read on Linux as the errno values that stand for them.
TEST(FailureText, EachKindIsTheLinuxErrorForIt) {
  const struct {
    Failure kind;
    const char* text;
  } cases[] = {
      {Failure::LeavesFolder, "Invalid cross-device link (os error 18)"},
      {Failure::PeerGone, "Broken pipe (os error 32)"},
      {Failure::TimedOut, "Connection timed out (os error 110)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.kind), c.text);
}

}  // namespace
}  // namespace velmora::platform
