// Keeping the launcher itself current: the check against the content service's configuration and
// the download of the newest installer into the user's private temporary folder. Neither command
// runs the installer or touches the running launcher.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/json/writer.h"
#include "velmora/result.h"

namespace velmora::install {

// What the configuration endpoint says about launcher versions, each value already defaulted.
struct LauncherConfig {
  std::string min_launcher_version;
  std::string latest_launcher_version;
  std::string download_url;
  std::optional<std::string> release_notes;
};

// Reads the configuration document as a loose JSON value: a key counts only when its value is a
// string (the last one when repeated); anything else, and any document that is not an object,
// leaves the default. Fails only when the text is not JSON.
Result<LauncherConfig> parse_launcher_config(std::string_view text);

// The answer of check_launcher_update, in the order the page receives its keys.
struct LauncherUpdateInfo {
  std::string current_version;
  std::string latest_version;
  bool has_update = false;
  bool is_mandatory = false;
  std::string download_url;
  std::optional<std::string> release_notes;
};

void write_json(json::Writer& writer, const LauncherUpdateInfo& info);

// The version rules: plain byte comparisons, no parsing. An update exists whenever the latest
// version is written differently from this launcher's; the update is mandatory when the minimum
// sorts after this launcher's version byte by byte.
LauncherUpdateInfo launcher_update_info(const LauncherConfig& config);

struct LauncherCheckOptions {
  // Total time for the configuration request.
  std::chrono::milliseconds timeout{5000};
};

// Asks the configuration endpoint (`config_url`, or the built-in one) which launcher versions
// exist.
Result<LauncherUpdateInfo> check_launcher_update(std::optional<std::string> config_url,
                                                 const LauncherCheckOptions& options = {});

struct LauncherApplyOptions {
  // Folder the installer is saved in; the user's private temporary folder when not given.
  std::optional<std::filesystem::path> temp_folder = std::nullopt;
};

inline constexpr std::string_view LAUNCHER_INSTALLER_FILE_NAME = "velmora_launcher_update.exe";

// Downloads the installer from `download_url`, checks its SHA-256 digest against `expected_sha256`
// (64 lowercase hexadecimal characters, compared exactly) when given, saves it as
// "velmora_launcher_update.exe" in the temporary folder and answers the saved file's full path.
Result<std::string> apply_launcher_update(std::string download_url,
                                          std::optional<std::string> expected_sha256,
                                          const LauncherApplyOptions& options = {});

}  // namespace velmora::install
