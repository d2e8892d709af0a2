/*
 * Installs the runtimes a pre-flight check reports missing, then answers a fresh check.
 * `install_missing_runtimes` checks once and calls `install` for DirectX and then VC++. `install`
 * picks a folder, has `download` fetch the installer into it and verifies the file against
 * `options.signature`. It then hands the file to `options.runner` and deletes it. Each
 * `RuntimeInstaller` bundles a URL, file name, silent-run arguments and the prefixes that turn
 * each step's failure into a readable text. The signature policy, runner, disk source, timeout and
 * folder all come from `InstallerOptions`, so tests can swap any of them.
 */
#include "runtimes/runtime_installers.h"

#include <string_view>
#include <system_error>

#include "net/http_client.h"
#include "platform/temp_folder.h"
#include "velmora/bytes_text.h"
#include "velmora/settings.h"

namespace velmora::runtimes {
namespace {

// One runtime's installer with its own texts.
struct RuntimeInstaller {
  std::string_view url;
  std::string_view file_name;
  // Each string reaches the installer as one separate argument; these are the flags that make each
  // setup run without prompts.
  std::vector<std::string> args;
  std::string_view download_error;   // + the client's error text
  std::string_view status_error;     // + the status
  std::string_view signature_error;  // + the reason the signature did not verify
  std::string_view start_error;      // + the system's error text
  std::string_view non_zero_exit;
};

// Built once on first use as a function-local static and shared by every install; the text fields
// view string literals, so they stay valid for the whole run.
const RuntimeInstaller& directx_installer() {
  static const RuntimeInstaller installer{
      settings::DIRECTX_WEB_SETUP_URL,
      "dxwebsetup.exe",
      {"/Q"},
      "DirectX download error: ",
      "DirectX CDN returned HTTP ",
      "DirectX installer signature check failed: ",
      "Failed to execute dxwebsetup: ",
      "DirectX setup returned non-zero status",
  };
  return installer;
}

const RuntimeInstaller& vcredist_installer() {
  static const RuntimeInstaller installer{
      settings::VCREDIST_X86_URL,           "vc_redist.x86.exe",
      {"/install", "/quiet", "/norestart"}, "VC++ redist download error: ",
      "VC++ redist CDN returned HTTP ",     "VC++ redist installer signature check failed: ",
      "Failed to execute vc_redist: ",      "VC++ redist setup returned non-zero status",
  };
  return installer;
}

// Builds a failure text such as "DirectX CDN returned HTTP " followed by the status text.
std::string with(std::string_view prefix, const std::string& text) {
  return std::string(prefix) + text;
}

// Downloads the installer into `folder`; answers its path.
Result<std::filesystem::path> download(const RuntimeInstaller& installer, const std::filesystem::path& folder,
                                       const InstallerOptions& options) {
  // A new client is made per download so it carries the caller's timeout; a failure to create it
  // is passed on without an installer prefix.
  auto client = net::HttpClient::create({.timeout = options.timeout});
  if (!client) return make_error(std::move(client).error());
  auto response = client->get(installer.url);
  if (!response) return make_error(with(installer.download_error, response.error()));
  // A non-success status stops here, before any file exists in the folder.
  if (!response->is_success())
    return make_error(with(installer.status_error, net::status_text(response->status())));
  auto body = response->bytes();
  if (!body) return make_error(std::move(body).error());
  // Executable for the owner alone: the platform starts it as a program.
  auto file = platform::create_private_file(folder, installer.file_name, platform::PrivateFileUse::Program);
  if (!file) return make_error(std::move(file).error());
  const std::string_view bytes = as_text(*body);
  if (auto written = file->write_all(bytes); !written) return make_error(std::move(written).error());
  // The file is closed before its path is answered, so the written bytes are flushed when the
  // signature check and the runner open it.
  if (auto closed = file->close(); !closed) return make_error(std::move(closed).error());
  return file->path();
}

// Uses the error_code overload so a failed deletion is ignored and cleanup never replaces the
// step's own result.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

Status<> install(const RuntimeInstaller& installer, const InstallerOptions& options) {
  std::filesystem::path folder;
  // A folder given in the options wins; otherwise a failure to find the user's temporary folder
  // ends the install before anything is downloaded.
  if (options.temp_folder) {
    folder = *options.temp_folder;
  } else {
    auto user_temp = platform::user_temp_folder();
    if (!user_temp) return make_error(std::move(user_temp).error());
    folder = *user_temp;
  }
  auto path = download(installer, folder, options);
  if (!path) return make_error(std::move(path).error());
  // Nothing downloaded runs unless Microsoft signed it.
  if (auto verified = platform::verify_code_signature(*path, options.signature); !verified) {
    remove_quietly(*path);
    return make_error(with(installer.signature_error, verified.error()));
  }
  auto ended = options.runner->run(*path, installer.args);
  if (!ended) return make_error(with(installer.start_error, ended.error()));
  // The installer is deleted once it has ended, whatever its exit status, and only then is that
  // status judged.
  remove_quietly(*path);
  if (!ended->success()) return make_error(std::string(installer.non_zero_exit));
  return ok_unit;
}

}  // namespace

// Only the exit status is answered; the child's output is discarded, so an installer that writes
// more than a pipe holds cannot block waiting for a reader.
Result<platform::ExitStatus> InstallerRunner::run(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args) const {
  platform::ProcessInvocation invocation;
  invocation.program = program.string();
  invocation.args = args;
  invocation.output = platform::ChildOutput::Discard;
  auto ended = platform::run_process(invocation);
  if (!ended) return make_error(std::move(ended).error());
  return ended->status;
}

const InstallerRunner& platform_installer_runner() {
  static const InstallerRunner runner;
  return runner;
}

// Reads the trust-anchor file path and the expected signer name from the settings each time it is
// called.
platform::CodeSignaturePolicy built_in_installer_policy() {
  return {std::filesystem::path(settings::INSTALLER_TRUST_ANCHORS_FILE),
          std::string(settings::INSTALLER_SIGNER)};
}

// Both runtimes are judged from the single check made before any install, so DirectX's installer
// cannot change whether VC++ is attempted. A DirectX failure returns before VC++ is tried. The
// answer is the second check, not the first with flags set.
Result<PreflightResult> install_missing_runtimes(const std::string& game_folder,
                                                 const InstallerOptions& options) {
  const PreflightResult first = run_preflight_checks(game_folder, *options.disk_space);
  if (!first.has_directx) {
    if (auto installed = install(directx_installer(), options); !installed)
      return make_error(installed.error());
  }
  if (!first.has_vcredist) {
    if (auto installed = install(vcredist_installer(), options); !installed)
      return make_error(installed.error());
  }
  return run_preflight_checks(game_folder, *options.disk_space);
}

// Takes the folder by value for the page command and uses default-built options: the built-in
// policy, the platform runner and disk source, and a 30-second timeout.
Result<PreflightResult> install_missing_runtimes(std::string game_folder) {
  return install_missing_runtimes(game_folder, InstallerOptions{});
}

}  // namespace velmora::runtimes
