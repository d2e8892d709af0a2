// The text mappings through the Windows API: IdnToAscii for host names and LCMapStringEx of the
// invariant locale for lower-casing. Both follow the system's own tables (IDNA2008 on Windows,
// IDNA2003 under Wine; simple one-to-one case mappings), so some answers differ from Unicode's
// full ones: the contract tests list those cases.
#include <windows.h>

#include <limits>

#include "platform/unicode_text.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

std::optional<std::string> host_to_ascii(std::string_view domain) {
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
  if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::string(utf8);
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
