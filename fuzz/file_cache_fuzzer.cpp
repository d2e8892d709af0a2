// Any text either reads as a cache or is refused; a cache that reads writes out a text that reads
// back to the same entries, and one read as the unchanged written form writes out that very text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/file_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = velmora::content::parse_file_cache(text);
  if (!store) return 0;
  const std::string written = velmora::content::serialize_file_cache(*store);
  if (store->entries.same_as_read() && written != text) std::abort();
  auto again = velmora::content::parse_file_cache(written);
  if (!again || again->entries.size() != store->entries.size()) std::abort();
  for (const auto& [path, entry] : store->entries) {
    const auto* found = again->lookup(path);
    if (found == nullptr || !(*found == entry)) std::abort();
  }
  return 0;
}
