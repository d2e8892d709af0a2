/*
 * Assembles the application context: fixed product and package texts, the version and identifier
 * from settings, one default main window, default security, the page-global API switched on, a
 * copy of the main window's rights, and the embedded assets.
 */
#include "shell/app_context.h"

#include "velmora/settings.h"

namespace velmora::shell {

AppContext build_app_context() {
  AppContext context;
  context.product_name = "GTA Velmora Launcher";
  context.version = std::string(settings::APP_VERSION);
  context.identifier = std::string(settings::APP_IDENTIFIER);
  context.windows.push_back(MainWindowConfig{});
  context.security = SecurityConfig{};
  context.global_page_api = true;
  context.access_rights = main_window_capability();
  context.assets = embedded_assets();
  context.package = PackageInfo{
      .name = "GTA Velmora Launcher",
      .version = std::string(settings::APP_VERSION),
      .description = "GTA: Velmora Windows Launcher Core",
      .package_name = "velmora-desktop",
      .authors = "Velmora Roleplay developers",
  };
  return context;
}

}  // namespace velmora::shell
