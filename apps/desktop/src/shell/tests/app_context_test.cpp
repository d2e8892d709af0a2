/*
 * Checks the fixed values build_app_context returns: the app's identity, a single "main" window of
 * 1024 by 640 that is centred, not resizable and undecorated, the security switches, eight assets
 * and the package details.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

TEST(AppContext, HoldsTheApplicationsIdentityOneWindowAndItsRights) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.product_name, "GTA Velmora Launcher");
  EXPECT_EQ(context.version, "1.0.0");
  EXPECT_EQ(context.identifier, "com.velmora.launcher");
  ASSERT_EQ(context.windows.size(), 1u);
  const MainWindowConfig& window = context.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.title, "GTA: Velmora Launcher");
  EXPECT_EQ(window.inner_width, 1024);
  EXPECT_EQ(window.inner_height, 640);
  EXPECT_TRUE(window.centered);
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.decorations);
  EXPECT_EQ(context.security.content_security_policy, std::nullopt);
  EXPECT_FALSE(context.security.isolation_layer);
  EXPECT_FALSE(context.security.file_access_protocol);
  EXPECT_TRUE(context.global_page_api);
  // Only windows and operations are compared with main_window_capability; the origins list is not
  // compared here.
  EXPECT_EQ(context.access_rights.windows, main_window_capability().windows);
  EXPECT_EQ(context.access_rights.operations, main_window_capability().operations);
  EXPECT_EQ(context.assets.size(), 8u);
  EXPECT_EQ(context.package.name, "GTA Velmora Launcher");
  EXPECT_EQ(context.package.version, "1.0.0");
  EXPECT_EQ(context.package.description, "GTA: Velmora Windows Launcher Core");
  EXPECT_EQ(context.package.package_name, "velmora-desktop");
}

}  // namespace
}  // namespace velmora::shell
