#include <windows.h>

#include "platform/thread_with_stack.h"
#include "platform/windows/windows_text.h"

// In kernel32 since Windows 10 1607, not yet declared by MinGW-w64's headers.
extern "C" HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace velmora::platform {

namespace {

struct Job {
  const std::function<void()>* run;
  std::wstring name;
};

DWORD WINAPI run_job(LPVOID data) {
  const auto* job = static_cast<Job*>(data);
  SetThreadDescription(GetCurrentThread(), job->name.c_str());
  (*job->run)();
  return 0;
}

}  // namespace

Status<> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                  const std::function<void()>& job) {
  Job work{&job, windows::widen(name)};
  // The size is the stack's reservation, not only what is committed at the start.
  windows::OwnedHandle thread(
      CreateThread(nullptr, stack_bytes, &run_job, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread.valid()) return make_error(windows::last_error_text());
  WaitForSingleObject(thread.get(), INFINITE);
  return ok_unit;
}

}  // namespace velmora::platform
