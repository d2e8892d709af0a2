// Which answers the text mappings of platform/unicode_text.h give in this process, for tests whose
// expectations depend on them.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::testing {

// True where the Windows backend answers through the Windows API (IdnToAscii, LCMapStringEx)
// because the system carries no ICU of its own (before Windows 10 1903; Wine). Everywhere else the
// answers are ICU's. Tests list the answers that differ next to their cases.
inline bool text_mappings_by_windows_api() {
#ifdef _WIN32
  static const bool without_icu = [] {
    HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (icu != nullptr) FreeLibrary(icu);
    return icu == nullptr;
  }();
  return without_icu;
#else
  return false;
#endif
}

}  // namespace velmora::testing
