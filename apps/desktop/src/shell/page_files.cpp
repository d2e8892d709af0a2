/*
 * Serves the page's files from Brotli streams built into the executable. resolve_page_file drops
 * the query and fragment, takes the URL's path, percent-decodes it and tries four candidates in
 * turn: the path, the path plus ".html", the path's "index.html", then "index.html" itself. Each
 * candidate is normalised by to_key and looked up by get_embedded_asset. The content type comes
 * from the decoded bytes' signature when one is recognised, otherwise from the requested path's
 * extension, with HTML as the default. Every lookup decodes the stream again into a new buffer.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "shell/app_context.h"
#include "velmora/lossy_utf8.h"
#include "velmora/percent_decoding.h"

namespace velmora::shell {

namespace {

// Decodes one whole stream straight into the answer's buffer, which grows as the stream needs.
std::optional<std::string> decode_brotli(std::span<const unsigned char> data) {
  // The decoder is owned by a unique_ptr with the library's destroy function, so each return below
  // frees it.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // The first buffer is twice the stream's size but at least 1024 bytes. A 300-byte stream starts
  // with 1024 bytes and grows to 2048, then 4096, while the decoder asks for more room.
  std::string out(std::max<std::size_t>(2 * data.size(), 1024), '\0');
  std::size_t written = 0;
  const std::uint8_t* next_in = data.data();
  std::size_t available_in = data.size();
  for (;;) {
    // next_out is recomputed on each pass because the resize below may move the buffer. The bytes
    // already written survive the resize.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    std::size_t available_out = out.size() - written;
    const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    // The decoder lowered available_out by what it wrote, so this is the total produced so far.
    written = out.size() - available_out;
    if (status == BROTLI_DECODER_RESULT_SUCCESS) {
      out.resize(written);
      return out;
    }
    if (status != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // error or cut short
    out.resize(2 * out.size());
  }
}

// The path's bytes after percent-decoding, read as UTF-8 with ill-formed parts as U+FFFD.
std::string decode_path(std::string_view path) {
  // Decoding happens before to_key splits the path, so an encoded "/" or "\" also separates parts.
  return lossy_utf8(percent_decode(path));
}

// The request's path: what follows "scheme://authority", or the text itself when it is a bare path.
std::string_view url_path(std::string_view url) {
  if (url.starts_with('/')) return url;
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  const auto path_start = url.find('/', scheme_end + 3);
  return path_start == std::string_view::npos ? std::string_view{} : url.substr(path_start);
}

// "/" followed by the path's parts; "/" and "\" both separate and repeated separators count once.
std::string to_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // Running to start == size handles the last part. For "a//b", parts are added at "a" and "b",
  // the empty run between the separators adds nothing, and the key is "/a/b". An empty or
  // all-separator path yields "/".
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    if (end > start) {
      key += '/';
      key.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only the text is lowered, so every prefix must be written in lower case, as all OPENINGS
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// An HTML document: after leading white space, a doctype, a comment or one of the usual opening
// tags, followed by a space or ">" (compared without regard to case).
bool looks_like_html(std::string_view body) {
  const auto first = body.find_first_not_of(" \t\n\r\f");
  if (first == std::string_view::npos) return false;
  body.remove_prefix(first);
  static constexpr std::array<std::string_view, 17> OPENINGS = {
      "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
      "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
  for (const auto opening : OPENINGS) {
    if (!starts_with_ignoring_case(body, opening)) continue;
    // A following character must exist and be a space or ">". For "<body>", "<b" fails on "o" and
    // the loop goes on to "<body", which passes. "<br/>" matches nothing.
    if (body.size() > opening.size() && (body[opening.size()] == ' ' || body[opening.size()] == '>'))
      return true;
  }
  return false;
}

std::optional<std::string_view> type_by_signature(std::string_view body) {
  using namespace std::string_view_literals;
  if (body.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (body.starts_with("GIF87a"sv) || body.starts_with("GIF89a"sv)) return "image/gif";
  if (body.starts_with("\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (looks_like_html(body)) return "text/html";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  const auto name_start = path.find_last_of("/\\");
  const auto name = name_start == std::string_view::npos ? path : path.substr(name_start + 1);
  // Only the last dot of the final name counts: "x.tar.gz" gives "gz", which falls to the HTML
  // default. "/a.b/c" has no extension.
  const auto dot = name.rfind('.');
  const auto extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (extension == "js") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "html") return "text/html";
  if (extension == "ico") return "image/vnd.microsoft.icon";
  return "text/html";
}

}  // namespace

std::optional<std::string> get_embedded_asset(std::string_view key) {
  for (const auto& asset : embedded_assets()) {
    // The first asset with this key wins. A stream that fails to decode also gives nullopt, so
    // resolve_page_file moves on to its next candidate.
    if (asset.key == key) return decode_brotli(asset.data);
  }
  return std::nullopt;
}

PageFileResponse resolve_page_file(std::string_view request_url) {
  const auto cut = request_url.find_first_of("?#");
  std::string_view raw_path = url_path(request_url.substr(0, cut));
  // One trailing slash is dropped, so "/docs/" becomes "docs" and its candidates include
  // "docs/index.html".
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string path = decode_path(raw_path);
  // The origin alone has an empty path and is given the page document. Otherwise one leading slash
  // is erased, so that appended suffixes and "index.html" join cleanly.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  std::optional<std::string> body;
  // For "assets/x.js" the keys tried are "/assets/x.js", "/assets/x.js.html",
  // "/assets/x.js/index.html" and "/index.html", stopping at the first that decodes.
  for (const auto& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    body = get_embedded_asset(to_key(candidate));
    if (body) break;
  }
  if (!body) body.emplace();  // the page document always exists; an empty answer if it ever did not

  PageFileResponse response;
  // The extension is taken from the requested path, not from the candidate that matched. A missing
  // "/a.css" that falls back to the document is typed by the document's bytes when they look like
  // HTML, and as "text/css" otherwise.
  response.content_type = std::string(type_by_signature(*body).value_or(type_by_extension(path)));
  response.body = std::move(*body);
  response.headers = {{"Content-Type", response.content_type},
                      {"Access-Control-Allow-Origin", std::string(APP_ORIGIN)}};
  return response;
}

}  // namespace velmora::shell
