/*
 * Reads the main window's rights once from the built-in JSON table and answers two checks against
 * them. check_shell_access asks whether a shell operation may run for a given window label and
 * page origin. check_open_url asks whether a URL may be opened, optionally with a named program.
 * Operations are stored as "group.operation" names and sorted, which lets the access check use a
 * binary search. The URL scope is a list of wildcard patterns that wildcard_match tests against
 * the whole URL. address_to_open percent-encodes an address before the link opener hands it on.
 */
#include "shell/access_rights.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/link_opener.h"
#include "shell/builtin_tables.h"
#include "velmora/ascii.h"
#include "velmora/json/reader.h"

namespace velmora::shell {

namespace {

std::vector<std::string> read_strings(json::Reader& r) {
  return r.read_list<std::string>([](json::Reader& item) { return item.read_string(); });
}

// Keys other than the five listed are skipped. The "operations" member is a map of group to names:
// {"event":["listen","emit"]} becomes "event.listen" and "event.emit".
Capability read_capability(json::Reader& r) {
  Capability capability;
  r.read_map([&](json::Reader& member, std::string key) {
    if (key == "identifier") {
      capability.identifier = member.read_string();
    } else if (key == "windows") {
      capability.windows = read_strings(member);
    } else if (key == "origins") {
      capability.origins = read_strings(member);
    } else if (key == "operations") {
      member.read_map([&](json::Reader& group_reader, std::string group) {
        for (auto& operation : read_strings(group_reader)) {
          capability.operations.push_back(group + "." + operation);
        }
      });
    } else if (key == "opener_url_scope") {
      capability.url_scope = read_strings(member);
    } else {
      member.skip_value();
    }
  });
  // check_shell_access finds operations with std::binary_search, so this sort must happen before
  // the record is returned.
  std::sort(capability.operations.begin(), capability.operations.end());
  return capability;
}

Capability load_main_window_capability() {
  auto parsed = json::parse(MAIN_WINDOW_CAPABILITY_JSON, read_capability);
  if (!parsed) std::abort();  // the built-in table is checked by the tests; it cannot fail at run time
  return std::move(parsed.value());
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const Capability& main_window_capability() {
  // A function-local static is initialised on the first call only, and C++ makes that
  // initialisation thread-safe; later calls share the same record.
  static const Capability capability = load_main_window_capability();
  return capability;
}

bool is_shell_operation(std::string_view name) {
  return name.find('.') != std::string_view::npos;
}

std::optional<std::string> check_shell_access(std::string_view operation, std::string_view window_label,
                                              std::string_view page_origin) {
  const Capability& rights = main_window_capability();
  // Correct only because read_capability sorted the operations with the same ordering used here.
  const bool granted = std::binary_search(rights.operations.begin(), rights.operations.end(), operation);
  // All three tests must pass, and membership is exact: an empty windows or origins list grants
  // nothing.
  if (granted && contains(rights.windows, window_label) && contains(rights.origins, page_origin)) {
    return std::nullopt;
  }
  return "Command " + std::string(operation) + " not allowed by ACL";
}

std::string address_to_open(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass unchanged, so UTF-8 text stays as is. An encoded byte becomes
    // '%' followed by the UPPER_HEX_DIGITS entries for its high and low nibbles; a blank (0x20)
    // uses the entries for 2 and 0.
    if (byte <= 0x20 || byte == 0x7f || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += UPPER_HEX_DIGITS[byte >> 4U];
      out += UPPER_HEX_DIGITS[byte & 0x0FU];
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Worked trace, pattern "a*c" against "abbc": 'a' matches; '*' records star=1 and star_text=1; 'c'
// fails against 'b' twice, and each failure restarts after the star with one more text character;
// 'c' then matches 'c' and the text ends with p at 3.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy match with backtracking to the last "*": linear in practice, no recursion.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> check_open_url(std::string_view url,
                                          std::optional<std::string_view> with_program) {
  // With an empty url_scope nothing is in scope, and every URL is refused.
  bool in_scope = false;
  for (const auto& pattern : main_window_capability().url_scope) {
    if (wildcard_match(pattern, url)) {
      in_scope = true;
      break;
    }
  }
  // A named program must be one of the few browsers: the page never names one, and any other
  // program (a path, a name on the search path) would run with an address of the page's choice.
  if (in_scope && (!with_program || platform::browser_named(*with_program))) return std::nullopt;
  std::string message = "Not allowed to open url " + std::string(url);
  // The program name is appended only when one was passed, even if the URL itself was out of
  // scope.
  if (with_program) message += " with " + std::string(*with_program);
  return message;
}

}  // namespace velmora::shell
