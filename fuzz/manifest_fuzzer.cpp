// Any text either reads as a manifest or gives a positioned message; a manifest that reads has a
// compact form that reads back to the same compact form, and is found in a text exactly when the
// text is it. Read as it would arrive, in pieces, the "files" entries read ahead and taken by the
// whole reading give exactly the plain reading's answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/manifest/arriving_files.h"
#include "velmora/manifest/manifest.h"
#include "velmora/manifest/signature.h"

namespace {

using velmora::manifest::LauncherManifest;

// The whole reading given the list that `text` arriving in pieces of `step` bytes gave ahead, when
// it gave one; the plain reading otherwise.
velmora::Result<LauncherManifest> read_with_list_ahead(std::string_view text, std::size_t step) {
  velmora::manifest::ArrivingFiles arriving;
  std::vector<velmora::manifest::ManifestFile> entries;
  for (std::size_t size = 0;; size = std::min(text.size(), size + step)) {
    arriving.read(text.substr(0, size),
                  [&](velmora::manifest::ManifestFile&& file) { entries.push_back(std::move(file)); });
    if (size == text.size()) break;
  }
  const auto list = arriving.read_list();
  if (!list) return velmora::manifest::parse_manifest_json(text);
  return velmora::manifest::parse_manifest_json(text, {list->begin, list->end, std::move(entries)});
}

bool same_answer(const velmora::Result<LauncherManifest>& a, const velmora::Result<LauncherManifest>& b) {
  if (a.ok() != b.ok()) return false;
  if (!a.ok()) return a.error() == b.error();
  const auto compact_a = velmora::manifest::serialize_launcher_manifest(*a);
  const auto compact_b = velmora::manifest::serialize_launcher_manifest(*b);
  return compact_a.ok() && compact_b.ok() && *compact_a == *compact_b && a->signature == b->signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = velmora::manifest::parse_manifest_json(text);
  // The fetch reads ahead only from a body that it reads as it came (UTF-8, no byte order mark);
  // the reading of other bytes is covered all the same.
  for (const std::size_t step : {std::size_t{1} + size % 61, std::size_t{4096}}) {
    if (!same_answer(read_with_list_ahead(text, step), manifest)) std::abort();
  }
  if (!manifest) {
    if (manifest.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  auto compact = velmora::manifest::serialize_launcher_manifest(*manifest);
  if (!compact) std::abort();
  // The compact form is found in a text exactly when the text is it.
  if (!velmora::manifest::is_compact_form(*compact, *manifest)) std::abort();
  if (velmora::manifest::is_compact_form(text, *manifest) != (text == *compact)) std::abort();
  auto again = velmora::manifest::parse_manifest_json(*compact);
  if (!again) std::abort();
  auto compact_again = velmora::manifest::serialize_launcher_manifest(*again);
  if (!compact_again || *compact_again != *compact) std::abort();
  for (const auto& file : manifest->files) velmora::manifest::is_safe_manifest_path(file.path);
  (void)velmora::manifest::verify_manifest_signature(
      *manifest, "6f3b1c0a3a1df5a5b8d54e3cbdbf3f1d3ad0b2e0a5bfcb3c51f0f6c7e1e0a9d4");
  return 0;
}
