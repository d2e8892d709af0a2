// The text mappings on Windows. Windows 10 (1903) and later carry ICU as a system library,
// "icu.dll" in the system folder: it is loaded at run time and gives the same answers as the ICU
// the Linux build links (UTS #46 and the root locale's full lower-casing; see system_icu.h). Where
// it is missing (older systems, Wine), the Windows API answers instead: IdnToAscii for host names
// and LCMapStringEx of the invariant locale for lower-casing, which follow the system's own tables
// (IDNA2008 on Windows, IDNA2003 under Wine; simple one-to-one case mappings), so some answers
// differ from Unicode's full ones: the contract tests list those cases.
#include <windows.h>

#include <limits>

#include "platform/unicode_text.h"
#include "platform/windows/system_icu.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace {

template <typename Function>
Function entry(HMODULE module, const char* name) {
  // The entry's type is the one ICU documents for that name (system_icu.h).
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The system's ICU, loaded once; an entry is empty when the library or the entry is missing.
const system_icu::Entries& system_icu_entries() {
  static const system_icu::Entries entries = [] {
    system_icu::Entries found;
    // From the system folder only, never from the program's folder or the current one.
    HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return found;
    const auto open = entry<system_icu::OpenUts46>(module, "uidna_openUTS46");
    const auto name_to_ascii = entry<system_icu::NameToAsciiUtf8>(module, "uidna_nameToASCII_UTF8");
    if (open != nullptr && name_to_ascii != nullptr) {
      system_icu::UErrorCode status = system_icu::U_ZERO_ERROR;
      const system_icu::UIDNA* uts46 = open(system_icu::UTS46_OPTIONS, &status);
      if (!system_icu::failed(status) && uts46 != nullptr) {
        found.uts46 = uts46;
        found.name_to_ascii = name_to_ascii;
      }
    }
    found.to_lower = entry<system_icu::StrToLower>(module, "u_strToLower");
    return found;
  }();
  return entries;
}

}  // namespace

std::optional<std::string> host_to_ascii(std::string_view domain) {
  if (const auto& icu = system_icu_entries(); icu.uts46 != nullptr)
    return system_icu::host_to_ascii(icu, domain);
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) return std::nullopt;
  const std::wstring wide = windows::widen(domain);
  if (wide.empty()) return std::string();
  // Without IDN_USE_STD3_ASCII_RULES: "_" and the other ASCII of STD3 stay allowed.
  const int length = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), out.data(), length) != length)
    return std::nullopt;
  return windows::narrow(out);
}

std::string lower_case(std::string_view utf8) {
  const std::wstring wide = windows::widen(utf8);
  if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2))
    return std::string(utf8);
  if (const auto& icu = system_icu_entries(); icu.to_lower != nullptr) {
    // wchar_t is a UTF-16 unit on Windows, as ICU's UChar.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
    if (const auto lowered = system_icu::lower_case(icu, units)) {
      return windows::narrow(
          std::wstring_view(reinterpret_cast<const wchar_t*>(lowered->data()), lowered->size()));
    }
  }
  // Linguistic casing: the letters' Unicode mappings ("İ" to "i", the Kelvin sign to "k"), which the
  // file system's casing leaves alone.
  constexpr DWORD FLAGS = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, FLAGS, wide.data(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
  if (length <= 0) return std::string(utf8);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, FLAGS, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                nullptr, nullptr, 0);
  return windows::narrow(out);
}

}  // namespace velmora::platform
