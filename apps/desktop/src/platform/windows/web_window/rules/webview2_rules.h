// What the WebView2 window decides, as plain functions of text: the answer it hands the web view
// for a page file, whether a navigation may go on, which channel a posted message belongs to, the
// scripts it places in the page, and the settings it derives from the window options. Nothing here
// needs Windows or a web view runtime, so every platform builds and tests it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_window.h"

namespace velmora::platform::webview2 {

// A page file answer in the form CreateWebResourceResponse takes: status, reason phrase, the
// headers as one block ("Name: value" lines joined by CRLF), and the bytes.
struct ResourceAnswer {
  int status = 200;
  std::string reason;
  std::string headers;
  std::string body;
};
ResourceAnswer resource_answer(WebResource resource);

// The request filter that sends every request of the local origin to WebResourceRequested.
std::string resource_filter(std::string_view origin);

// Whether the page or a frame may go to `url`: only addresses of our own origin; every other
// origin, and "data:", "blob:", "file:", "about:" addresses, are refused.
bool navigation_allowed(std::string_view url, std::string_view origin);

// A message the page posted through chrome.webview.postMessage: "<channel>\n<text>", as the channel
// script below sends it. The index of the channel in `channels` and the text, or nothing when the
// message names no channel of the window.
struct RoutedMessage {
  std::size_t channel = 0;
  std::string text;
};
std::optional<RoutedMessage> route_web_message(std::string_view posted,
                                               const std::vector<MessageChannel>& channels);

// The first script of every page: window.webkit.messageHandlers.<name>.postMessage(text) for each
// channel, posting "<name>\n<text>" through WebView2's own channel (taken before any page script
// runs), in the top frame of our origin only.
std::string channel_script(const std::vector<MessageChannel>& channels, std::string_view origin);

// A user script as it is added with AddScriptToExecuteOnDocumentCreated: WebView2 runs such a
// script in every frame of every origin as the document is created, so it is wrapped to run only in
// the top frame of our origin, and a DocumentEnd script waits for the document to be parsed.
std::string installed_user_script(const UserScript& script, std::string_view origin);

// The folder handed to the runtime as its user data folder. The runtime keeps its data in the
// subfolder "EBWebView" of the folder it is given, so a data folder that already ends in
// "EBWebView" is handed over without that last component.
std::string user_data_folder(std::string_view data_folder);

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Colour&) const = default;
};
// "#rrggbb" (either case); nothing for any other text.
std::optional<Colour> parse_colour(std::string_view text);

}  // namespace velmora::platform::webview2
