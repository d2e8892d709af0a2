// The scratch folders the tests of the files service work in, shared by the contract tests and
// the tests of one backend.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/tests/backend_variants.h"
#include "support/scratch_folder.h"

namespace velmora::platform::testing {

namespace fs = std::filesystem;

// A scratch folder laid out with whatever can stand in a path's way: a file, a folder, a link to
// each, a dangling link and a loop of links.
//
// Links are made the backend's way (backend_variants.h). Where the system makes none (Wine 8 makes
// no symbolic links, junctions or other reparse points at all), the cases that go through a missing
// link are passed over and the test reports them as skipped with the system's reason; the cases
// keep their expectations for every system that has links.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put("file", "x");
    fs::create_directory(at("folder"));
    link(LinkKind::ToFolder, at("folder"), "folder-link");
    link(LinkKind::ToFile, at("file"), "file-link");
    link(LinkKind::ToFile, at("nowhere"), "dangling");
    link(LinkKind::ToFile, "loop", "loop");
  }

  [[nodiscard]] fs::path at(const std::string& relative) const { return scratch_ / relative; }

  // Makes the link `relative` (to `target`), or notes that the system made none.
  void link(LinkKind kind, const fs::path& target, const std::string& relative) {
    if (auto refused = make_link(kind, target, at(relative))) {
      missing_links_.insert(fs::path(relative).filename().string());
      no_links_reason_ = *refused;
    } else {
      made_links_.push_back(at(relative));
    }
  }

  // The links go first, each as a link, before the scratch folder is emptied.
  void TearDown() override {
    for (const auto& made : made_links_) remove_link(made);
  }

  // The path goes through a link that the system could not make: its case is passed over.
  [[nodiscard]] bool passes_missing_link(const fs::path& path) const {
    for (const auto& part : path) {
      if (missing_links_.contains(part.string())) return true;
    }
    return false;
  }

  // Passes over the case `what` when `path` goes through a missing link; true when it did.
  bool pass_over(const std::string& what, const fs::path& path) {
    if (!passes_missing_link(path)) return false;
    passed_over_.push_back(what);
    return true;
  }

  [[nodiscard]] std::size_t missing_link_count() const { return missing_links_.size(); }

  // Ends the test as skipped when cases were passed over, naming them and the system's reason.
  void report_passed_over() {
    if (passed_over_.empty()) return;
    std::ostringstream names;
    for (const auto& what : passed_over_) names << " [" << what << "]";
    GTEST_SKIP() << "cases needing a link the system could not make (" << no_links_reason_
                 << "):" << names.str();
  }

  // Skips the whole test when the system could not make the links it is about.
  [[nodiscard]] bool skip_without_links() const { return !missing_links_.empty(); }
  [[nodiscard]] const std::string& no_links_reason() const { return no_links_reason_; }

  // The path cut short at a NUL would be `at(before)`, a name the caller never gave.
  [[nodiscard]] std::string with_nul(const std::string& before) const {
    return at(before).string() + std::string("\0", 1) + "after";
  }

  void put(const std::string& relative, const std::string& content) const {
    std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << relative;
  }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  velmora::testing::ScratchFolder scratch_;

 private:
  std::vector<fs::path> made_links_;
  std::set<std::string, std::less<>> missing_links_;
  std::string no_links_reason_;
  std::vector<std::string> passed_over_;
};

// A game folder laid out for the contained operations: links that stay inside and links that
// lead out, and a folder outside that must never change. Each test runs once for every way the
// backend has of resolving a contained path (backend_variants.h).
class ContainedFilesTest : public FilesTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    use_contained_path_resolution(GetParam());
    FilesTest::SetUp();
    fs::create_directories(at("outside/secrets"));
    put("outside/secret.txt", "outside");
    put("outside/secrets/a.txt", "outside");
    fs::create_directories(at("game/real/deep"));
    put("game/real/file.txt", "inside");
    link(LinkKind::ToFolder, "real", "game/alias");                   // stays inside
    link(LinkKind::ToFolder, "real/deep/../..", "game/up-and-back");  // the game folder again
    link(LinkKind::ToFile, "../file.txt", "game/real/deep/back");     // stays inside, through ".."
    link(LinkKind::ToFolder, at("outside"), "game/absolute-out");
    link(LinkKind::ToFolder, "../outside", "game/relative-out");
    link(LinkKind::ToFile, "real/../../outside/secret.txt", "game/file-out");
    link(LinkKind::ToFile, "loop-b", "game/loop-a");
    link(LinkKind::ToFile, "loop-a", "game/loop-b");
    link(LinkKind::Junction, at("outside"), "game/junction-out");  // a junction on Windows
    link(LinkKind::ToFolder, at("game"), "game-link");
  }
  void TearDown() override {
    use_contained_path_resolution(contained_path_resolutions().front());
    FilesTest::TearDown();
  }

  [[nodiscard]] ContainedPath in_game(std::string inside) const { return {at("game"), std::move(inside)}; }

  // Everything under "outside", with contents, to compare before and after.
  [[nodiscard]] std::vector<std::string> outside_state() const {
    std::vector<std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(at("outside"))) {
      state.push_back(entry.path().string() + "=" + (entry.is_regular_file() ? contents(entry.path()) : "/"));
    }
    std::sort(state.begin(), state.end());
    return state;
  }
};

}  // namespace velmora::platform::testing
