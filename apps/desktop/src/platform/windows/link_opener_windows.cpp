// <windows.h> first: the other system headers rely on its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/child_process.h"
#include "platform/link_opener.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

bool open_address(const std::string& address, const std::optional<std::string>& program) {
  if (address.find('\0') != std::string::npos) return false;
  if (program) {
    if (program->empty()) return false;
    // The named program gets the address as its one argument; it is not waited for.
    auto started = start_process(ProcessInvocation{
        .program = *program, .args = {address}, .input = ChildInput::Empty, .output = ChildOutput::Discard});
    return static_cast<bool>(started);
  }
  // The shell hands the address to the handler registered for its scheme (the default browser for
  // http and https). Values above 32 mean the handler was started.
  const std::wstring wide = windows::widen(address);
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return started > 32;
}

}  // namespace velmora::platform
