// Raw bytes (a downloaded body, a file's content) seen as the text that holds the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmora {

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace velmora
