// <windows.h> first: the other system headers rely on its types.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <array>

#include "platform/process_list.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace {

// The full path of a process's program file, when the system tells it for this process.
std::optional<std::string> executable_of(DWORD pid) {
  windows::OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return std::nullopt;
  std::array<wchar_t, 32768> path{};
  auto length = static_cast<DWORD>(path.size());
  if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &length) == 0) return std::nullopt;
  return windows::narrow(std::wstring_view(path.data(), length));
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> processes;
  windows::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != 0;
       more = Process32NextW(snapshot.get(), &entry)) {
    processes.push_back(ProcessEntry{entry.th32ProcessID, windows::narrow(entry.szExeFile),
                                     executable_of(entry.th32ProcessID)});
  }
  return processes;
}

bool kill_process(std::uint32_t pid) {
  windows::OwnedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process.valid()) return false;
  // A process that has already ended (its object kept by a handle still open somewhere) is not
  // killed again.
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return false;
  // TerminateProcess only starts the end; the process has ended when its handle is signalled.
  if (TerminateProcess(process.get(), 1) == 0) return false;
  return WaitForSingleObject(process.get(), 5000) == WAIT_OBJECT_0;
}

}  // namespace velmora::platform
