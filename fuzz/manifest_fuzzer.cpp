// Any text either reads as a manifest or gives a positioned message; a manifest that reads has a
// compact form that reads back to the same compact form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/manifest/manifest.h"
#include "velmora/manifest/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = velmora::manifest::parse_manifest_json(text);
  if (!manifest) {
    if (manifest.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  auto compact = velmora::manifest::serialize_launcher_manifest(*manifest);
  if (!compact) std::abort();
  auto again = velmora::manifest::parse_manifest_json(*compact);
  if (!again) std::abort();
  auto compact_again = velmora::manifest::serialize_launcher_manifest(*again);
  if (!compact_again || *compact_again != *compact) std::abort();
  for (const auto& file : manifest->files) velmora::manifest::is_safe_manifest_path(file.path);
  (void)velmora::manifest::verify_manifest_signature(
      *manifest, "6f3b1c0a3a1df5a5b8d54e3cbdbf3f1d3ad0b2e0a5bfcb3c51f0f6c7e1e0a9d4");
  return 0;
}
