/*
 * Forwards the net namespace's lossy_utf8 overloads, for byte spans and string views, to
 * velmora::lossy_utf8.
 */
#include "net/http_client.h"
#include "velmora/lossy_utf8.h"

namespace velmora::net {

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  return velmora::lossy_utf8(bytes);
}

std::string lossy_utf8(std::string_view bytes) {
  return velmora::lossy_utf8(bytes);
}

}  // namespace velmora::net
