// The scratch folders the tests of the files service work in, shared by the contract tests and
// the tests of one backend.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/tests/backend_variants.h"
#include "support/scratch_folder.h"

namespace velmora::platform::testing {

namespace fs = std::filesystem;

// A scratch folder laid out with whatever can stand in a path's way: a file, a folder, a link to
// each, a dangling link and a loop of links.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put("file", "x");
    fs::create_directory(at("folder"));
    fs::create_directory_symlink(at("folder"), at("folder-link"));
    fs::create_symlink(at("file"), at("file-link"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    fs::create_symlink("loop", at("loop"));
  }

  [[nodiscard]] fs::path at(const std::string& relative) const { return scratch_ / relative; }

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
    fs::create_directory_symlink("real", at("game/alias"));                   // stays inside
    fs::create_directory_symlink("real/deep/../..", at("game/up-and-back"));  // the game folder again
    fs::create_symlink("../file.txt", at("game/real/deep/back"));             // stays inside, through ".."
    fs::create_directory_symlink(at("outside"), at("game/absolute-out"));
    fs::create_directory_symlink("../outside", at("game/relative-out"));
    fs::create_symlink("real/../../outside/secret.txt", at("game/file-out"));
    fs::create_symlink("loop-b", at("game/loop-a"));
    fs::create_symlink("loop-a", at("game/loop-b"));
    fs::create_directory_symlink(at("game"), at("game-link"));
  }
  void TearDown() override { use_contained_path_resolution(contained_path_resolutions().front()); }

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
