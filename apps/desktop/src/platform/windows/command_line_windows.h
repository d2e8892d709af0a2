// The command line of a new Windows process: one text that the child's C runtime (and
// CommandLineToArgvW) splits back into exactly the arguments given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::windows {

// Appends `arg` so that it reads back as one argument: as it is when it holds no blank and no
// quote, else in quotes with each quote escaped and the backslashes before a quote (or before the
// closing quote) doubled.
inline void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line.append(arg);
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

// The whole command line: the program name first (quoted when it holds a blank; a Windows file
// name holds no quote), then each argument.
inline std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::wstring line;
  if (program.find_first_of(L" \t") != std::wstring_view::npos || program.empty()) {
    line.push_back(L'"');
    line.append(program);
    line.push_back(L'"');
  } else {
    line.append(program);
  }
  for (const std::wstring& arg : args) {
    line.push_back(L' ');
    append_argument(line, arg);
  }
  return line;
}

}  // namespace velmora::platform::windows
