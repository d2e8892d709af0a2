// Unicode text mappings whose answers the launcher depends on: a host name in the ASCII form that is
// sent, and lower-casing for comparisons. Both take and give UTF-8.
//
// The answers are Unicode's own, not a locale's: they must not vary with the machine's language or
// system. Every platform gives them through ICU (unicode_text_icu.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// A domain name in its ASCII form, as browsers read one (UTS #46 ToASCII, non-transitional, with
// the bidi and joiner checks, ASCII of STD3 allowed; label hyphens and DNS lengths not checked):
// mapped, normalised, each non-ASCII label in its "xn--" form. nullopt when the name is refused.
std::optional<std::string> host_to_ascii(std::string_view domain);

// The full default lower-case mapping of well-formed UTF-8 (final sigma by its context, "İ" to "i"
// and a combining dot above, every plane).
std::string lower_case(std::string_view utf8);

}  // namespace velmora::platform
