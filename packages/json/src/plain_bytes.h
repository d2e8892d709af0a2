// Finding where the plain part of a JSON string ends: at the first quote, backslash or control
// character below 0x20 (bytes of 0x80 and above never end it). Both the reader and the writer look
// for these bytes; runs without them are copied whole.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora::json {

inline bool is_string_stop(unsigned char byte) {
  return byte == '"' || byte == '\\' || byte < 0x20;
}

// The index of the first stop byte at or after `from` (the text's size when there is none); sets
// `saw_high` when a byte of 0x80 or above comes before it. Eight bytes are looked at together.
inline std::size_t plain_run_end(std::string_view text, std::size_t from, bool& saw_high) {
  constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t high = 0;
    while (text.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      // The high bit of each byte that is zero, below 0x20 or equal to a quote or backslash; only
      // the lowest one is exact (a borrow may mark bytes above it), and only it is used.
      const auto zero_bytes = [](std::uint64_t v) { return (v - EVERY_BYTE) & ~v & HIGH_BITS; };
      const std::uint64_t stops = ((word - EVERY_BYTE * 0x20) & ~word & HIGH_BITS) |
                                  zero_bytes(word ^ (EVERY_BYTE * '"')) |
                                  zero_bytes(word ^ (EVERY_BYTE * '\\'));
      if (stops != 0) {
        const auto offset = static_cast<unsigned>(std::countr_zero(stops)) / 8;
        if (offset > 0) high |= word & (~std::uint64_t{0} >> (64 - 8 * offset));
        if ((high & HIGH_BITS) != 0) saw_high = true;
        return i + offset;
      }
      high |= word;
      i += 8;
    }
    if ((high & HIGH_BITS) != 0) saw_high = true;
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (is_string_stop(byte)) break;
    if (byte >= 0x80) saw_high = true;
  }
  return i;
}

}  // namespace velmora::json
