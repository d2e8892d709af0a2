// Whether the Windows build's tests run under Wine, for the few cases where Wine answers otherwise
// than Windows: the case then says so and keeps both answers in view.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::testing {

inline bool under_wine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace velmora::testing
