// The page's eight files, stored in the executable as Brotli streams keyed by URL path, and the
// answer to the web view's requests for the page's origin. Nothing is read from disk.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::shell {

struct EmbeddedAsset {
  std::string_view key;                 // URL path, beginning with "/"
  std::span<const unsigned char> data;  // one complete Brotli stream
};

// The fixed table of the eight page files, in the order of the page build's table
// (apps/desktop/web/tools/build.mjs, which also writes this function's definition).
std::span<const EmbeddedAsset> embedded_assets();

// The decoded bytes of the file with exactly this key (case-sensitive), decoded into a new buffer
// on every call; nullopt when no file has the key.
std::optional<std::string> get_embedded_asset(std::string_view key);

struct PageFileResponse {
  std::string body;
  std::string content_type;
  // "Content-Type" and "Access-Control-Allow-Origin", in that order; nothing else.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Resolves a request URL of the page's origin ("velmora://localhost/assets/x.js?v=1", or a bare
// path "/index.html") to a page file; unknown paths fall back to the page document.
PageFileResponse resolve_page_file(std::string_view request_url);

}  // namespace velmora::shell
