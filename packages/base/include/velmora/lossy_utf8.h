// Lossy UTF-8 reading: each maximal invalid subsequence becomes one U+FFFD, as the Unicode
// standard's recommended practice and the usual lossy decoders do.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/utf8.h"

namespace velmora {

namespace lossy_utf8_detail {
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
inline bool byte_in(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}
}  // namespace lossy_utf8_detail

inline std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Well-formed stretches are copied whole when they end; only a replaced subsequence is written
  // on its own. ASCII is skipped eight bytes at a time.
  std::size_t run = 0;
  std::size_t i = 0;
  const auto flush = [&](std::size_t end) {
    text.append(reinterpret_cast<const char*>(bytes.data()) + run, end - run);
  };
  while (i < bytes.size()) {
    if (bytes.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t needed = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    bool lead_valid = true;
    if (lossy_utf8_detail::byte_in(lead, 0xC2, 0xDF)) {
      needed = 1;
    } else if (lead == 0xE0) {
      needed = 2, low = 0xA0;
    } else if (lossy_utf8_detail::byte_in(lead, 0xE1, 0xEC) || lossy_utf8_detail::byte_in(lead, 0xEE, 0xEF)) {
      needed = 2;
    } else if (lead == 0xED) {
      needed = 2, high = 0x9F;
    } else if (lead == 0xF0) {
      needed = 3, low = 0x90;
    } else if (lossy_utf8_detail::byte_in(lead, 0xF1, 0xF3)) {
      needed = 3;
    } else if (lead == 0xF4) {
      needed = 3, high = 0x8F;
    } else {
      lead_valid = false;
    }
    std::size_t j = i + 1;
    bool valid = lead_valid;
    for (std::size_t k = 0; valid && k < needed; ++k, ++j) {
      const std::uint8_t lo = k == 0 ? low : std::uint8_t{0x80};
      const std::uint8_t hi = k == 0 ? high : std::uint8_t{0xBF};
      if (j >= bytes.size() || !lossy_utf8_detail::byte_in(bytes[j], lo, hi)) {
        valid = false;
        break;  // the byte at j is not part of the subsequence
      }
    }
    if (!valid) {
      // The bytes read so far form one maximal invalid subsequence.
      flush(i);
      text.append(lossy_utf8_detail::REPLACEMENT_CHARACTER);
      run = j;
    }
    i = j;
  }
  flush(bytes.size());
  return text;
}

inline std::string lossy_utf8(std::string_view bytes) {
  return lossy_utf8(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The same for bytes that already are a string of their own: when they are valid UTF-8 (the usual
// case) they are the text, handed back without a copy.
inline std::string lossy_utf8(std::string&& bytes) {
  if (is_valid_utf8(bytes)) return std::move(bytes);
  return lossy_utf8(std::string_view(bytes));
}

}  // namespace velmora
