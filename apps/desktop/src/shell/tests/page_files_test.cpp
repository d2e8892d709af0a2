#include "shell/page_files.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/app_context.h"

namespace velmora::shell {
namespace {

const char* const kKeys[] = {
    "/index.html",
    "/assets/index-C_NjSlzw.js",
    "/assets/index-e-ECvtrt.js",
    "/assets/index-oRHsMxAg.css",
    "/assets/velmora_logo-BVoU8kPy.png",
    "/assets/hero_banner-DtpzfYIY.gif",
    "/favicon.png",
    "/favicon.ico",
};

// The file the build embedded under `key`, read from the folder it came from.
std::string source_file(std::string_view key) {
  std::ifstream in(std::string(VELMORA_EMBEDDED_PAGE_FILES_DIR) + std::string(key), std::ios::binary);
  EXPECT_TRUE(in) << key;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageFiles, EveryStoredStreamDecodesToItsFile) {
  ASSERT_EQ(embedded_assets().size(), std::size(kKeys));
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    const auto& asset = embedded_assets()[i];
    EXPECT_EQ(asset.key, kKeys[i]);
    // Each row is one complete stream that ends itself: a one-shot decode of exactly its bytes works.
    std::string expected = source_file(asset.key);
    std::vector<std::uint8_t> out(expected.size() + 16);
    std::size_t out_size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(asset.data.size(), asset.data.data(), &out_size, out.data()),
              BROTLI_DECODER_RESULT_SUCCESS)
        << asset.key;
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out_size)), expected);
    EXPECT_EQ(get_embedded_asset(asset.key), expected) << asset.key;
  }
}

TEST(PageFiles, KeysMatchExactlyAndCaseSensitively) {
  EXPECT_TRUE(get_embedded_asset("/index.html"));
  for (const char* key :
       {"/INDEX.html", "index.html", "/index.html/", "//index.html", "/index.htm", "", "/"}) {
    EXPECT_EQ(get_embedded_asset(key), std::nullopt) << key;
  }
}

TEST(PageFiles, EachCallDecodesIntoANewBuffer) {
  auto first = get_embedded_asset("/favicon.ico");
  ASSERT_TRUE(first);
  first->assign("changed");
  EXPECT_EQ(get_embedded_asset("/favicon.ico"), source_file("/favicon.ico"));
}

TEST(PageFiles, RequestsResolveToFilesWithTheirContentType) {
  struct Case {
    const char* url;
    const char* key;  // the file served
    const char* content_type;
  };
  const std::vector<Case> cases = {
      {"velmora://localhost/", "/index.html", "text/html"},
      {"velmora://localhost", "/index.html", "text/html"},
      {"velmora://localhost/index.html", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"velmora://localhost/assets/index-C_NjSlzw.js?v=2#top", "/assets/index-C_NjSlzw.js",
       "text/javascript"},
      {"velmora://localhost/assets/index-C_NjSlzw.js#a?b", "/assets/index-C_NjSlzw.js", "text/javascript"},
      {"velmora://localhost/assets/index-e-ECvtrt.js", "/assets/index-e-ECvtrt.js", "text/javascript"},
      {"velmora://localhost/assets/index-oRHsMxAg.css", "/assets/index-oRHsMxAg.css", "text/css"},
      {"velmora://localhost/assets/velmora_logo-BVoU8kPy.png", "/assets/velmora_logo-BVoU8kPy.png",
       "image/png"},
      {"velmora://localhost/assets/hero_banner-DtpzfYIY.gif", "/assets/hero_banner-DtpzfYIY.gif",
       "image/gif"},
      {"velmora://localhost/favicon.png", "/favicon.png", "image/png"},
      {"velmora://localhost/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      // Separators: a trailing "/" is dropped once, "\" separates, repeated separators count once.
      {"velmora://localhost/favicon.ico/", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"velmora://localhost/assets\\index-oRHsMxAg.css", "/assets/index-oRHsMxAg.css", "text/css"},
      {"velmora://localhost//assets///index-oRHsMxAg.css", "/assets/index-oRHsMxAg.css", "text/css"},
      {"velmora://localhost/\\assets/\\/index-oRHsMxAg.css", "/assets/index-oRHsMxAg.css", "text/css"},
      // Percent-encoding names the decoded path.
      {"velmora://localhost/assets%2Findex-oRHsMxAg.css", "/assets/index-oRHsMxAg.css", "text/css"},
      {"velmora://localhost/%61ssets/index-oRHsMxAg%2ecss", "/assets/index-oRHsMxAg.css", "text/css"},
      {"velmora://localhost/assets%5cindex-oRHsMxAg.css", "/assets/index-oRHsMxAg.css", "text/css"},
      // Fallbacks: path + ".html", path + "/index.html", then the page document.
      {"velmora://localhost/index", "/index.html", "text/html"},
      {"velmora://localhost/index/", "/index.html", "text/html"},
      {"velmora://localhost/assets/missing.png", "/index.html", "text/html"},
      {"velmora://localhost/settings/", "/index.html", "text/html"},
      {"velmora://localhost/assets/missing.js", "/index.html", "text/html"},
      {"velmora://localhost/FAVICON.ICO", "/index.html", "text/html"},
      {"velmora://localhost/Assets/index-oRHsMxAg.css", "/index.html", "text/html"},
      // Nothing climbs out: ".." is just a name that no file has.
      {"velmora://localhost/../../etc/passwd", "/index.html", "text/html"},
      {"velmora://localhost/assets/../favicon.ico", "/index.html", "text/html"},
      {"velmora://localhost/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
      {"velmora://localhost/%2e%2e%2fapps%2fdesktop%2fCMakeLists.txt", "/index.html", "text/html"},
      {"velmora://localhost/favicon.ico%00.png", "/index.html", "text/html"},
      {"velmora://localhost/%00", "/index.html", "text/html"},
      // Invalid percent-encoding and bytes that are not UTF-8.
      {"velmora://localhost/%zz", "/index.html", "text/html"},
      {"velmora://localhost/%", "/index.html", "text/html"},
      {"velmora://localhost/%ff%fe.css", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const PageFileResponse response = resolve_page_file(c.url);
    EXPECT_EQ(response.body, source_file(c.key));
    EXPECT_EQ(response.content_type, c.content_type);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", c.content_type}, {"Access-Control-Allow-Origin", std::string(APP_ORIGIN)}};
    EXPECT_EQ(response.headers, headers);
  }
}

}  // namespace
}  // namespace velmora::shell
