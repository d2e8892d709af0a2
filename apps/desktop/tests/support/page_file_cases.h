// The page file requests every answer to the web view is checked against: the address asked for,
// the page file served and its content type. The shell's resolver and each web view backend's
// answer use the same table.
#pragma once

namespace velmora::testing {

struct PageFileRequest {
  const char* url;
  const char* key;  // the file served
  const char* content_type;
};

inline constexpr PageFileRequest PAGE_FILE_REQUESTS[] = {
    {"velmora://localhost/", "/index.html", "text/html"},
    {"velmora://localhost", "/index.html", "text/html"},
    {"velmora://localhost/index.html", "/index.html", "text/html"},
    {"/index.html", "/index.html", "text/html"},
    {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
    {"/x://localhost/favicon.ico", "/index.html", "text/html"},
    {"velmora://localhost/assets/index-C_NjSlzw.js?v=2#top", "/assets/index-C_NjSlzw.js", "text/javascript"},
    {"velmora://localhost/assets/index-C_NjSlzw.js#a?b", "/assets/index-C_NjSlzw.js", "text/javascript"},
    {"velmora://localhost/assets/index-e-ECvtrt.js", "/assets/index-e-ECvtrt.js", "text/javascript"},
    {"velmora://localhost/assets/index-oRHsMxAg.css", "/assets/index-oRHsMxAg.css", "text/css"},
    {"velmora://localhost/assets/velmora_logo-BVoU8kPy.png", "/assets/velmora_logo-BVoU8kPy.png",
     "image/png"},
    {"velmora://localhost/assets/hero_banner-DtpzfYIY.gif", "/assets/hero_banner-DtpzfYIY.gif", "image/gif"},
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

}  // namespace velmora::testing
