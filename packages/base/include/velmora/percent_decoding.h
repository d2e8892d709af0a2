// Percent-decoding of URL parts, byte by byte, as a browser's URL parser does.
#pragma once

#include <string>
#include <string_view>

#include "velmora/ascii.h"

namespace velmora {

// "%XX" becomes the byte XX; a "%" not followed by two hexadecimal digits stays as it is. The
// result is bytes, not necessarily UTF-8.
inline std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace velmora
