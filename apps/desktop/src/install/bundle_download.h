// Installing the game from scratch: the game bundle (one archive of the whole game folder) is
// streamed into the user's private temporary folder, unpacked into the game folder by the system
// `tar` and deleted again, with "download-progress" events for the page along the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "velmora/json/writer.h"
#include "velmora/result.h"

namespace velmora::install {

// Payload of "download-progress".
struct DownloadProgress {
  std::uint32_t progress = 0;  // percent, 0 to 100
  std::string status;
};

void write_json(json::Writer& writer, const DownloadProgress& progress);

inline constexpr std::string_view DOWNLOAD_PROGRESS_EVENT = "download-progress";
inline constexpr std::string_view BUNDLE_ARCHIVE_FILE_NAME = "velmora_game_bundle.tar.gz";

// The percentage shown while the body arrives: 50 when the server announced no length (or 0),
// otherwise received / announced in whole percent, rounded down and never above 99, so 100 is
// left for the finished installation.
std::uint32_t download_percent(std::uint64_t received, std::uint64_t announced);

struct BundleDownloadOptions {
  // Folder of the temporary archive; the user's private temporary folder when not given.
  std::optional<std::filesystem::path> temp_folder = std::nullopt;
  // Folders searched for `tar`; the launcher's PATH when not given.
  std::optional<std::vector<std::filesystem::path>> tar_search_folders = std::nullopt;
};

// Downloads the bundle from `bundle_url` (the built-in address when not given) and unpacks it into
// `game_folder`, which is created when missing.
Status<std::string> download_game(EventSink& events, std::string game_folder,
                                  std::optional<std::string> bundle_url,
                                  const BundleDownloadOptions& options = {});

}  // namespace velmora::install
