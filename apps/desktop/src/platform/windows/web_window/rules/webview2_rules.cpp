/*
 * Turns what the WebView2 window decides into plain functions of text. A served page file becomes
 * a status, a reason and one CRLF-joined header block. A navigation is judged by comparing the
 * address's origin with ours. A posted message is split at its first newline and matched by name
 * against the window's channel list, which yields the channel's index. The page scripts are built
 * as source text, each guarded by the same top-frame, same-origin condition. The channel script
 * and route_web_message share the newline separator, so the two must change together; nothing here
 * keeps state between calls.
 */
#include "platform/windows/web_window/rules/webview2_rules.h"

#include <utility>

#include "velmora/ascii.h"
#include "velmora/json/writer.h"
#include "velmora/url_origin.h"

namespace velmora::platform::webview2 {

namespace {

// Only the first newline separates the channel name from the text, so the text itself may hold
// further newlines.
constexpr char CHANNEL_SEPARATOR = '\n';

// A JavaScript string literal holding exactly `text` (a JSON string is one in the engines WebView2
// runs).
std::string js_literal(std::string_view text) {
  std::string out;
  json::append_escaped(out, text);
  return out;
}

// The condition under which a page script runs: the top frame, showing our origin.
std::string our_page_condition(std::string_view origin) {
  // A subframe fails the first test and a page of another origin fails the second, so the guarded
  // code runs only in the top frame of our origin.
  return "window.top === window && window.location.origin === " + js_literal(origin);
}

}  // namespace

// Headers keep their order. A Content-Type among them, matched in any case, wins over
// resource.content_type; otherwise the content type is put first.
ResourceAnswer resource_answer(WebResource resource) {
  ResourceAnswer answer;
  // The status stays at the struct's default of 200.
  answer.reason = "OK";
  bool has_content_type = false;
  for (const auto& [name, value] : resource.headers) {
    if (equals_ignore_ascii_case(name, "Content-Type")) has_content_type = true;
    if (!answer.headers.empty()) answer.headers += "\r\n";
    answer.headers += name + ": " + value;
  }
  if (!has_content_type && !resource.content_type.empty()) {
    // Prepended, with a CRLF only when other headers follow: text/css with one allow-origin header
    // "o" gives "Content-Type: text/css\r\nAccess-Control-Allow-Origin: o".
    answer.headers =
        "Content-Type: " + resource.content_type + (answer.headers.empty() ? "" : "\r\n") + answer.headers;
  }
  answer.body = std::move(resource.body);
  return answer;
}

std::string resource_filter(std::string_view origin) {
  return std::string(origin) + "/*";
}

bool navigation_allowed(std::string_view url, std::string_view origin) {
  // An empty origin refuses every address, even one whose own origin would also come out empty.
  return !origin.empty() && url_origin(url) == origin;
}

std::optional<RoutedMessage> route_web_message(std::string_view posted,
                                               const std::vector<MessageChannel>& channels) {
  const auto separator = posted.find(CHANNEL_SEPARATOR);
  // A message with no newline names no channel and is dropped.
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view name = posted.substr(0, separator);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // The first channel whose name equals the text before the newline exactly, case included;
    // "\nx" gives an empty name.
    if (channels[i].name == name) return RoutedMessage{i, std::string(posted.substr(separator + 1))};
  }
  return std::nullopt;
}

std::string channel_script(const std::vector<MessageChannel>& channels, std::string_view origin) {
  std::string names;
  for (const auto& channel : channels) {
    if (!names.empty()) names += ", ";
    // Produces the names as a JavaScript list body, e.g. "a", "b".
    names += js_literal(channel.name);
  }
  // Runs before any page script: what it takes (the post function, String, the object functions)
  // cannot have been replaced yet, and the handlers it makes are frozen.
  return "(function () {\n"
         "  \"use strict\";\n"
         "  const webview = window.chrome && window.chrome.webview;\n"
         "  if (!(" +
         our_page_condition(origin) +
         ") || !webview) return;\n"
         "  const post = webview.postMessage.bind(webview);\n"
         "  const text = String;\n"
         "  const freeze = Object.freeze;\n"
         "  const handlers = Object.create(null);\n"
         "  for (const name of [" +
         names +
         "]) {\n"
         "    handlers[name] = freeze({ postMessage: function (message) { post(name + \"\\n\" + "
         "text(message)); } });\n"
         "  }\n"
         "  Object.defineProperty(window, \"webkit\", { value: freeze({ messageHandlers: freeze(handlers) }) "
         "});\n"
         "})();\n";
}

std::string installed_user_script(const UserScript& script, std::string_view origin) {
  std::string body = script.source;
  if (script.time == ScriptTime::DocumentEnd) {
    // A DocumentEnd script is deferred to a one-time DOMContentLoaded listener, inside the origin
    // guard.
    body = "document.addEventListener(\"DOMContentLoaded\", function () {\n" + body + "\n}, { once: true });";
  }
  return "if (" + our_page_condition(origin) + ") {\n" + body + "\n}\n";
}

std::string user_data_folder(std::string_view data_folder) {
  constexpr std::string_view RUNTIME_SUBFOLDER = "EBWebView";
  std::string_view folder = data_folder;
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  // The length test keeps a bare "EBWebView" unchanged, and the separator test below keeps
  // "NotEBWebView".
  if (folder.size() > RUNTIME_SUBFOLDER.size() && folder.ends_with(RUNTIME_SUBFOLDER)) {
    const char before = folder[folder.size() - RUNTIME_SUBFOLDER.size() - 1];
    if (before == '\\' || before == '/') {
      return std::string(folder.substr(0, folder.size() - RUNTIME_SUBFOLDER.size() - 1));
    }
  }
  // Without the suffix, the text is returned as it was given, trailing separators included.
  return std::string(data_folder);
}

std::optional<Colour> parse_colour(std::string_view text) {
  // Only exactly "#" plus six digits is accepted; "#03060" and "#03060a0" fail here.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t parts[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit_value(text[1 + 2 * i]);
    const int low = hex_digit_value(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    // "#03060a" gives 0x03 = 3, 0x06 = 6 and 0x0a = 0 * 16 + 10 = 10.
    parts[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Colour{parts[0], parts[1], parts[2]};
}

}  // namespace velmora::platform::webview2
