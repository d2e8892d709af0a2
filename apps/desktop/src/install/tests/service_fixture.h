// The content service stand-in on loopback behind the built-in addresses, with a scratch folder
// holding its release folder, its TLS files and the command's private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/scratch_folder.h"
#include "velmora/content_service/loopback.h"

namespace velmora::testing {

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(release());
    std::filesystem::create_directories(scratch / "tls");
    std::filesystem::create_directories(temp());
    // The temp folder's permissions are replaced outright with owner read, write and execute only,
    // so other users cannot reach it.
    std::filesystem::permissions(temp(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // The loopback service is given the release and tls folders just created; if it fails to
    // start, the assertion ends SetUp with its error text and loopback_ stays null.
    auto started = content_service::LoopbackService::start(release(), scratch / "tls");
    ASSERT_TRUE(started) << started.error();
    loopback_ = std::move(*started);
  }

  // Dereferences loopback_, so it is only usable after SetUp has started the service.
  content_service::ContentService& service() { return loopback_->service(); }
  [[nodiscard]] std::filesystem::path release() const { return scratch / "release"; }
  [[nodiscard]] std::filesystem::path temp() const { return scratch / "temp"; }

  // Reads in binary mode, so the bytes come back without newline translation.
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Creates the missing parent folders first, so a file can be written at any depth under the
  // scratch folder.
  static void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  ScratchFolder scratch;

 private:
  std::unique_ptr<content_service::LoopbackService> loopback_;
};

}  // namespace velmora::testing
