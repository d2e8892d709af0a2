// File and text helpers of the game-folder commands: whole-file reads and writes whose failures
// carry the system's error text, presence tests, folder creation, and the text rules the settings
// readers share (UTF-8 validity, white-space trimming, ASCII case).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/result.h"
#include "velmora/utf8.h"

namespace velmora::game {

// The system reads a path only up to its first NUL, so such a path would name another file or
// folder than the one given: the helpers below refuse it ("Invalid argument (os error 22)") and
// count it as absent.
bool holds_nul(const std::filesystem::path& path);

// Creates or truncates the file and writes `bytes` as its whole content.
Status<> write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file as raw bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole content when it can be read and is valid UTF-8; nullopt otherwise (missing, a folder,
// unreadable, not UTF-8).
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The metadata query for the path, following links, succeeds.
bool is_present(const std::filesystem::path& path);

// Creates the folder and every missing parent. An existing folder is success; an existing file in
// the way fails with the system's text. The empty path is success.
Status<> create_folders(const std::filesystem::path& path);

// `text` without the Unicode white-space characters at both ends (a carriage return included).
std::string_view trim_white_space(std::string_view text);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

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
