// Any text either reads as a cache or is refused; a cache that reads writes out a text that reads
// back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/delta_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = velmora::content::parse_file_cache(text);
  if (!store) return 0;
  auto again = velmora::content::parse_file_cache(velmora::content::serialize_file_cache(*store));
  if (!again || again->entries.size() != store->entries.size()) std::abort();
  for (const auto& [path, entry] : store->entries) {
    const auto* found = again->lookup(path);
    if (found == nullptr || !(*found == entry)) std::abort();
  }
  return 0;
}
