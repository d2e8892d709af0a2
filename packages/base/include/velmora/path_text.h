// Paths compared as text, in the form Windows or a POSIX system writes them, whatever system runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/ascii.h"

namespace velmora {

// A path as UTF-8 text, for the libraries that take a file name as `char` text (OpenSSL, libcurl)
// and for checks on its text. A path holds UTF-16 on Windows and is converted here; on Linux its
// bytes are taken as they are.
inline std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The path that UTF-8 text names, on every system (a narrow text would be read in the system's
// code page on Windows).
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::u8string(text.begin(), text.end());
}

// The components of a path: an optional drive ("c:", lower-cased), an optional root ("/"), then
// the names, without empty and "." ones. "\" and "/" both separate.
inline std::vector<std::string> path_components(std::string_view path) {
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  std::vector<std::string> parts;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    parts.push_back(ascii_lower(path.substr(0, 2)));
    path.remove_prefix(2);
  }
  if (!path.empty() && is_separator(path.front())) parts.emplace_back("/");
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view name = path.substr(0, end);
    if (!name.empty() && name != ".") parts.emplace_back(name);
    path.remove_prefix(end < path.size() ? end + 1 : end);
  }
  return parts;
}

// True when `path` begins with all the components of `folder`, in order: "/mnt" holds "/mnt/games"
// but not "/mnt2". Repeated and trailing separators and "." components make no difference; a
// drive letter compares without regard to case, every other component exactly (".." included, as
// written).
inline bool path_lies_under(std::string_view path, std::string_view folder) {
  const auto parts = path_components(path);
  const auto base = path_components(folder);
  if (base.size() > parts.size()) return false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (parts[i] != base[i]) return false;
  }
  return true;
}

}  // namespace velmora
