// The origin of an address as the window compares it: "<scheme>://<authority>".
#pragma once

#include <string_view>

namespace velmora {

// "<scheme>://<authority>" of an absolute address (everything before the first "/", "?" or "#"
// after "://"); empty when the address has no "://". Addresses without an authority ("data:",
// "blob:<origin>/...", "about:blank") never equal an origin of the form above.
constexpr std::string_view url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path_start);
}

}  // namespace velmora
