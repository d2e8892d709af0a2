// How the reader words values inside its messages.
#pragma once

#include <string>
#include <string_view>

namespace velmora::json {

// A float as the message shows it: shortest digits that read back the same, positional for
// ordinary magnitudes ("1.0", "1.5", "-0.0", "0.0001") and with an exponent beyond them
// ("1.8446744073709552e19", "1e-7").
std::string format_float(double value);

// A string between double quotes with \" \\ \n \r \t \0 and other control characters as \u{x}.
std::string debug_quoted(std::string_view text);

}  // namespace velmora::json
