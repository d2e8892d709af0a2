// Text helpers of the game-folder commands: reading a settings file as text, and the text rules the
// settings readers share (UTF-8 validity, white-space trimming, ASCII case). The file operations
// themselves are the platform's (platform/files.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "velmora/utf8.h"

namespace velmora::game {

// The whole content when it can be read and is valid UTF-8; nullopt otherwise (missing, a folder,
// not a regular file, unreadable, not UTF-8, behind a link that leads out of the folder).
std::optional<std::string> read_text_file(const platform::ContainedPath& path);

// `text` without the Unicode white-space characters at both ends (a carriage return included).
std::string_view trim_white_space(std::string_view text);

// Calls `line` for each piece of `text` between line feeds; the last piece counts even without a
// final line feed (so a text ending with one gives a last, empty piece).
template <class F>
void for_each_line(std::string_view text, F&& line) {
  for (;;) {
    const std::size_t end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace velmora::game
