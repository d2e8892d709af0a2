// A scratch folder of the test's own holding a game folder ("game"), with small helpers to lay out
// files and read them back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "support/scratch_folder.h"

namespace velmora::testing {

class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(game_); }

  std::string game() const { return game_.string(); }
  std::filesystem::path at(std::string_view relative) const { return game_ / relative; }

  static void write(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void put(std::string_view relative, std::string_view content) const { write(at(relative), content); }

  static std::string read(const std::filesystem::path& path) {
    auto content = platform::read_whole_file(path);
    return content ? std::move(content).value() : std::string("<unreadable>");
  }

  // Sets the modification time (whole seconds) without touching the content.
  static void set_mtime(const std::filesystem::path& path, std::int64_t seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    std::error_code error;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(time), error);
    ASSERT_FALSE(error) << error.message();
  }

  ScratchFolder scratch_;
  std::filesystem::path root_ = scratch_.path();
  std::filesystem::path game_ = root_ / "game";
};

}  // namespace velmora::testing
