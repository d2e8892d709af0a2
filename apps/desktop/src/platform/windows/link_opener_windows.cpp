// <windows.h> first: the other system headers rely on its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/link_opener.h"
#include "platform/windows/command_line_windows.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace {

// The program file a browser installs under; the shell finds it through its "App Paths"
// registration, so no folder is named here.
const wchar_t* program_of(Browser browser) {
  switch (browser) {
    case Browser::Firefox: return L"firefox.exe";
    case Browser::Chrome: return L"chrome.exe";
    case Browser::Chromium: return L"chromium.exe";
    case Browser::Edge: return L"msedge.exe";
    case Browser::Brave: return L"brave.exe";
  }
  return nullptr;
}

}  // namespace

bool open_address(const std::string& address, std::optional<Browser> browser) {
  if (address.find('\0') != std::string::npos) return false;
  const std::wstring wide = windows::widen(address);
  // Without a browser the shell hands the address to the handler of its scheme (the default
  // browser for http and https); with one, the address is the browser's one argument. Values
  // above 32 mean the program was started.
  const wchar_t* file = wide.c_str();
  std::wstring parameters;
  if (browser) {
    file = program_of(*browser);
    if (file == nullptr) return false;
    windows::append_argument(parameters, wide);
  }
  const auto started = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", file, parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
  return started > 32;
}

}  // namespace velmora::platform
