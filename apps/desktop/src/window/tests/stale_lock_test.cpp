// The web view's stale lock at start-up, by the lock-path code's own input (the environment of the
// process): the same cases on Linux and under Wine, which sets "LOCALAPPDATA" for every program it
// starts, so that only here can the variable be taken away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/environment.h"
#include "support/scratch_folder.h"
#include "velmora/path_text.h"
#include "window/application.h"

namespace velmora::window {
namespace {

namespace fs = std::filesystem;

TEST(StaleWebViewLock, LiesInTheDataFolderUnderLocalAppData) {
  testing::ScratchFolder local;
  const testing::ScopedEnv env("LOCALAPPDATA", path_utf8(local.path()));
  EXPECT_EQ(stale_webview_lock_path(), local / "com.velmora.launcher" / "EBWebView" / "lockfile");
}

TEST(StaleWebViewLock, NothingWithoutLocalAppData) {
  const testing::ScopedEnv env("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(stale_webview_lock_path(), std::nullopt);
  delete_stale_webview_lock();  // nothing to delete, nothing fails
}

TEST(StaleWebViewLock, AFileIsDeletedAFolderStays) {
  testing::ScratchFolder local;
  const testing::ScopedEnv env("LOCALAPPDATA", path_utf8(local.path()));
  const fs::path lock = local / "com.velmora.launcher" / "EBWebView" / "lockfile";
  fs::create_directories(lock.parent_path());
  std::ofstream(lock) << "stale";
  delete_stale_webview_lock();
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(fs::is_directory(lock.parent_path())) << "only the lock goes";

  fs::create_directory(lock);
  std::ofstream(lock / "inside") << "kept";
  delete_stale_webview_lock();
  EXPECT_TRUE(fs::exists(lock / "inside"));
}

}  // namespace
}  // namespace velmora::window
