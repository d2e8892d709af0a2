// Links a test lays out in its scratch folders, made the backend's way (make_link: a Unix symbolic
// link under Wine, since MinGW-w64's C++ library makes none on Windows and Wine makes none itself)
// and removed as links, each by remove_link, when the object goes.
//
// Declare it after the scratch folders the links sit in, so that the links go first: emptying a
// folder with std::filesystem::remove_all under Wine follows the links Wine cannot tell from their
// targets. Measured, Wine 8.0 with MinGW-w64's libstdc++ 12: removing a link's name removes what it
// leads to (a file outside the folder is lost, the link stays), and a dangling Unix link is neither
// listed nor found; so when an entry that remove_all has listed is gone by its turn (the target of a
// link removed before it, or a link whose target went first), remove_all spins on it without end
// (busy, no return in 60 s).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/tests/backend_variants.h"

namespace velmora::platform::testing {

class TestLinks {
 public:
  TestLinks() = default;
  TestLinks(const TestLinks&) = delete;
  TestLinks& operator=(const TestLinks&) = delete;
  ~TestLinks() {
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) remove_link(*made);
  }

  // Makes the link `at` leading to `target` (as given: relative to the link's folder, or
  // absolute); where the system makes none, the test fails with the system's reason and false
  // comes back.
  bool make(LinkKind kind, const std::filesystem::path& target, const std::filesystem::path& at) {
    if (auto refused = make_link(kind, target, at)) {
      ADD_FAILURE() << "no link at " << at.string() << ": " << *refused;
      return false;
    }
    made_.push_back(at);
    return true;
  }

 private:
  std::vector<std::filesystem::path> made_;
};

}  // namespace velmora::platform::testing
