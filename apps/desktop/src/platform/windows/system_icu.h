// The parts of ICU's stable C interface that the Windows backend takes from the system's ICU
// ("icu.dll", Windows 10 1903 and later, unversioned names), declared as ICU documents them, and
// the two mappings driven through them. Nothing here needs <windows.h>: the Linux build checks the
// declarations against ICU's own headers and runs the mappings through the ICU it links.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform::system_icu {

using UErrorCode = int;  // failures are the positive values
inline constexpr UErrorCode U_ZERO_ERROR = 0;
inline constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
inline bool failed(UErrorCode code) {
  return code > U_ZERO_ERROR;
}

struct UIDNA;
struct UIDNAInfo {
  std::int16_t size = static_cast<std::int16_t>(sizeof(UIDNAInfo));
  std::int8_t is_transitional_different = 0;
  std::int8_t reserved_b3 = 0;
  std::uint32_t errors = 0;
  std::int32_t reserved_i2 = 0;
  std::int32_t reserved_i3 = 0;
};

// UTS #46 as browsers apply it: the bidi and joiner checks, non-transitional both ways.
inline constexpr std::uint32_t UTS46_OPTIONS = 0x04 | 0x08 | 0x10 | 0x20;
// Errors that browsers do not count: empty labels, DNS lengths and label hyphens.
inline constexpr std::uint32_t IGNORED_IDNA_ERRORS = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20;

using OpenUts46 = UIDNA* (*)(std::uint32_t options, UErrorCode* status);
using NameToAsciiUtf8 = std::int32_t (*)(const UIDNA* idna, const char* name, std::int32_t length, char* dest,
                                         std::int32_t capacity, UIDNAInfo* info, UErrorCode* status);
using StrToLower = std::int32_t (*)(char16_t* dest, std::int32_t capacity, const char16_t* src,
                                    std::int32_t length, const char* locale, UErrorCode* status);

// The entries found, and the UTS #46 processor opened with UTS46_OPTIONS.
struct Entries {
  const UIDNA* uts46 = nullptr;
  NameToAsciiUtf8 name_to_ascii = nullptr;
  StrToLower to_lower = nullptr;
};

// The host name in its ASCII form, nullopt when refused. `icu.uts46` and `icu.name_to_ascii` set.
inline std::optional<std::string> host_to_ascii(const Entries& icu, std::string_view domain) {
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
    return std::nullopt;
  // The length is passed, so a NUL inside the name is converted (and refused later), never an end.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info;
  UErrorCode status = U_ZERO_ERROR;
  const auto convert = [&] {
    return icu.name_to_ascii(icu.uts46, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                             static_cast<std::int32_t>(out.size()), &info, &status);
  };
  std::int32_t length = convert();
  if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
    out.assign(static_cast<std::size_t>(length), '\0');
    info = UIDNAInfo();
    status = U_ZERO_ERROR;
    length = convert();
  }
  if (failed(status) || length < 0 || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The root locale's full lower-case mapping of UTF-16 text; nullopt when ICU fails.
// `icu.to_lower` set.
inline std::optional<std::u16string> lower_case(const Entries& icu, std::u16string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
    return std::nullopt;
  // The full mapping may lengthen the text ("İ" becomes two units); a second call gets the room.
  std::u16string out(text.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto convert = [&] {
    return icu.to_lower(out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                        static_cast<std::int32_t>(text.size()), "", &status);
  };
  std::int32_t length = convert();
  if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
    out.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = convert();
  }
  if (failed(status) || length < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace velmora::platform::system_icu
