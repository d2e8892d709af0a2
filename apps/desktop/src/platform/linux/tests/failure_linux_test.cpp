/*
 * Checks that `failure_text` gives, for each `Failure` kind, the Linux system message together
 * with its errno number.
 */
#include <gtest/gtest.h>

#include "platform/failure.h"

namespace velmora::platform {
namespace {

// The kinds the contracts promise read on Linux as the errno values that stand for them.
TEST(FailureText, EachKindIsTheLinuxErrorForIt) {
  // Each case pairs a kind with the exact text expected, including the "(os error N)" suffix.
  const struct {
    Failure kind;
    const char* text;
  } cases[] = {
      {Failure::NotFound, "No such file or directory (os error 2)"},
      {Failure::AlreadyExists, "File exists (os error 17)"},
      {Failure::NotAFolder, "Not a directory (os error 20)"},
      {Failure::IsAFolder, "Is a directory (os error 21)"},
      {Failure::NotAFile, "No such device or address (os error 6)"},
      {Failure::InvalidName, "Invalid argument (os error 22)"},
      {Failure::NameTooLong, "File name too long (os error 36)"},
      {Failure::TooManyLinks, "Too many levels of symbolic links (os error 40)"},
      {Failure::LeavesFolder, "Invalid cross-device link (os error 18)"},
      {Failure::PeerGone, "Broken pipe (os error 32)"},
      {Failure::TimedOut, "Connection timed out (os error 110)"},
  };
  // Compares the whole string, so both the message wording and the errno number must match.
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.kind), c.text);
}

}  // namespace
}  // namespace velmora::platform
