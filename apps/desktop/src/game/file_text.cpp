/*
 * Reads a settings file as UTF-8 text and trims Unicode white space from both ends of a view.
 * Trimming decodes forward from the front, and from the back it steps over continuation bytes to
 * find the last code point.
 */
#include "game/file_text.h"

#include <cstdint>
#include <utility>

#include "platform/files.h"
#include "velmora/utf8.h"

namespace velmora::game {

namespace fs = std::filesystem;

namespace {

// The code point at `pos` of valid UTF-8 text, and its length in bytes.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto decoded = decode_utf8_at(text, pos);
  // A byte that does not decode counts as a one-byte code point, so trimming still advances.
  length = decoded ? decoded->length : 1;
  return decoded ? decoded->value : static_cast<char32_t>(static_cast<std::uint8_t>(text[pos]));
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::optional<std::string> read_text_file(const platform::ContainedPath& path) {
  auto content = platform::read_whole_file(path);
  // A failed read and text that is not UTF-8 both give nullopt, with no way to tell them apart.
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  return std::move(content).value();
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_white_space(code_point_at(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0u) == 0x80u) --start;
    if (!is_white_space(code_point_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace velmora::game
