// Installing the missing runtimes: Microsoft's installer of each runtime that the pre-flight check
// finds missing is downloaded into the user's temporary folder, its Authenticode signature is
// checked, and it runs silently and is deleted; the answer is a fresh pre-flight result.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/code_signature.h"
#include "runtimes/preflight.h"
#include "velmora/result.h"

namespace velmora::runtimes {

// Starts a downloaded installer and waits for it to end.
class InstallerRunner {
 public:
  virtual ~InstallerRunner() = default;
  // Runs `program` with `args` (each one argument) in the launcher's current folder, with empty
  // standard input and its output discarded. Fails with the system's error text when the program
  // cannot be started.
  virtual Result<platform::ExitStatus> run(const std::filesystem::path& program,
                                           const std::vector<std::string>& args) const;
};

const InstallerRunner& platform_installer_runner();

// The installers' signature policy of this build: the trusted roots and signer from the settings.
platform::CodeSignaturePolicy built_in_installer_policy();

struct InstallerOptions {
  platform::CodeSignaturePolicy signature = built_in_installer_policy();
  // Total time of one download request, its body included.
  std::chrono::milliseconds timeout{30'000};
  // Where the installers are saved; the user's temporary folder when not given.
  std::optional<std::filesystem::path> temp_folder;
  const InstallerRunner* runner = &platform_installer_runner();
  // Where the pre-flight checks before and after take their free-space figures.
  const DiskSpaceSource* disk_space = &platform_disk_space();
};

// Installs what the pre-flight check of `game_folder` finds missing, DirectX first; the first failure
// ends it with its text. Answers the pre-flight check made afterwards.
Result<PreflightResult> install_missing_runtimes(const std::string& game_folder,
                                                 const InstallerOptions& options);

// Page command (asynchronous): the above with the built-in options.
Result<PreflightResult> install_missing_runtimes(std::string game_folder);

}  // namespace velmora::runtimes
