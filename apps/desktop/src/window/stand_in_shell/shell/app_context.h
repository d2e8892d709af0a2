// The application's built-in configuration: its identity, its one window, the page's security
// settings and access rights, the page files and the package information. Built once at start-up
// and read-only afterwards.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access_rights.h"
#include "shell/page_files.h"

namespace velmora::shell {

// The page's origin: the "velmora" scheme (secure, CORS-enabled) on the host "localhost".
inline constexpr std::string_view APP_ORIGIN = "velmora://localhost";
// The scheme alone, as the web view registers it.
inline constexpr std::string_view APP_SCHEME = "velmora";

// The one window. Settings not listed keep the window layer's defaults: created visible, takes the
// focus, can be minimized, maximized and closed, has a shadow, not transparent, not fullscreen,
// not always on top, shown in the taskbar, zoom hot keys off.
struct MainWindowConfig {
  std::string label = "main";
  std::string page = "index.html";  // of the embedded page files
  std::string title = "GTA: Velmora Launcher";
  int inner_width = 1024;  // logical pixels
  int inner_height = 640;
  bool centered = true;
  bool resizable = false;
  bool decorations = false;
  bool visible = true;
  bool focus = true;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // none: no policy header, page unchanged
  bool isolation_layer = false;
  bool file_access_protocol = false;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string authors;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<MainWindowConfig> windows;  // exactly one
  SecurityConfig security;
  bool global_page_api = true;  // the bridge's API object and the link opener's page API
  Capability access_rights;     // the main window's rights to the shell's own operations
  std::span<const EmbeddedAsset> assets;
  PackageInfo package;
};

AppContext build_app_context();

}  // namespace velmora::shell
