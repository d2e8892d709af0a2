// The delta check: the game folder compared with a manifest through the local file cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/writer.h"
#include "velmora/manifest/manifest.h"

namespace velmora::content {

struct DeltaCheckResult {
  bool needs_update = false;
  std::uint64_t total_files = 0;
  std::uint64_t up_to_date_files = 0;
  std::vector<std::string> missing_files;
  std::vector<std::string> outdated_files;
  std::vector<std::string> delete_files;
  std::uint64_t total_download_bytes = 0;
  std::string manifest_version;

  friend bool operator==(const DeltaCheckResult&, const DeltaCheckResult&) = default;
};

void write_json(json::Writer& writer, const DeltaCheckResult& result);

// Compares the game folder with the manifest through the local file cache, which it rewrites.
// Never fails: every problem becomes a classification.
DeltaCheckResult compute_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest);

// The same comparison, also naming the manifest entry (index into `files`) behind each path of
// `missing_files` and `outdated_files`, in the same order.
struct DeltaPlan {
  DeltaCheckResult result;
  std::vector<std::size_t> missing_entries;
  std::vector<std::size_t> outdated_entries;
};
DeltaPlan plan_delta(std::string_view game_folder, const manifest::LauncherManifest& manifest);

}  // namespace velmora::content
