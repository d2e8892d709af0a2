// The page's rights to the shell's own operations ("<group>.<operation>", e.g. "event.listen").
// The application's commands (names without ".") are not subject to them. The granted list is kept
// as data in apps/desktop/config/main_window_capability.json and compiled in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;     // window labels the rights apply to (exact)
  std::vector<std::string> origins;     // page origins the rights apply to (exact)
  std::vector<std::string> operations;  // granted shell operations, sorted
  std::vector<std::string> url_scope;   // link opener: wildcard patterns ("*" = any text)
};

// The main window's rights, read once from the built-in table.
const Capability& main_window_capability();

// A name holding "." is a shell operation; any other name is one of the application's commands.
bool is_shell_operation(std::string_view name);

// nullopt when the operation is granted to this window and origin, else
// "Command <operation> not allowed by ACL" (also for operations the shell does not know).
std::optional<std::string> check_shell_access(std::string_view operation, std::string_view window_label,
                                              std::string_view page_origin);

// nullopt when a pattern of the link opener's scope matches the whole URL and the program, when one
// is named, is one of the browsers of platform::browser_named; else "Not allowed to open url <url>"
// (followed by " with <program>" when a program was named).
std::optional<std::string> check_open_url(std::string_view url,
                                          std::optional<std::string_view> with_program = std::nullopt);

// The address as the link opener hands it to the system: every control character, blank, '"', '<',
// '>', '`' and DEL percent-encoded, as a browser writes them in an address. A handler started
// through a command line with the address in its place (Windows puts it for "%1", quoted or not)
// then always receives it as one argument: no quote or blank of the address ends it there.
std::string address_to_open(std::string_view url);

// Whole-text wildcard match: "*" stands for any text, even an empty one; everything else is itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace velmora::shell
