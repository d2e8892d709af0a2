// The content service as the content commands use it: the manifest fetch, the address of each game
// file and its download, and the status text of the progress events. Shared by the delta update and
// by verify and repair.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "platform/files.h"
#include "velmora/manifest/arriving_files.h"
#include "velmora/manifest/manifest.h"
#include "velmora/result.h"

namespace velmora::content {

// Client settings of the manifest fetch (also used by verify and repair for its downloads) and of
// the file downloads of a delta update.
net::ClientOptions manifest_client_options();
net::ClientOptions file_download_client_options();

// CONTENT_API_BASE_URL + "/v1/games/samp-dl/file/" + the manifest path exactly as written; always
// on the built-in base, whatever address the manifest came from. None for a path that the address
// parser would read otherwise than the game folder does, through a component it takes for a dot
// segment ("%2e", ".%2e", "%2e%2e" in any case, or one with tabs or line breaks inside), or whose
// address would not lie below "/v1/games/samp-dl/file/": such a path is never downloaded.
std::optional<std::string> game_file_url(std::string_view manifest_path);

// One game file fetched from its file address and written below the game folder (parent folders
// created first). A path without a file address is not requested. Nothing fails out loud: a failed request, a
// status outside 200-299 or a body that cannot be read leaves `received` false; a body whose digest differs
// from the entry's is not written; a failed write leaves `written` false.
struct FileDownload {
  bool received = false;
  std::uint64_t body_length = 0;
  bool written = false;
};
FileDownload download_game_file(net::HttpClient& client, std::string_view game_folder,
                                const manifest::ManifestFile& file);

// The fetch half of download_game_file: the body of the file's address when it came whole with a
// success status and is the file the manifest describes (`outcome` tells what was received).
std::optional<net::Bytes> fetch_game_file(net::HttpClient& client, const platform::ContainedPath& target,
                                          const manifest::ManifestFile& file, FileDownload& outcome);

// "{action} {path} ({i}/{n})", the status text of the progress events.
std::string progress_status(std::string_view action, std::string_view path, std::uint64_t i, std::uint64_t n);
// The same text appended to `out`.
void append_progress_status(std::string& out, std::string_view action, std::string_view path, std::uint64_t i,
                            std::uint64_t n);

// i of n as a whole percentage: the quotient first, then times 100, fraction dropped.
std::uint32_t progress_percentage(std::uint64_t i, std::uint64_t n);

struct FetchedManifest {
  manifest::LauncherManifest manifest;
  net::HttpClient client;  // the client that fetched it, reusable for further requests
  // The manifest's compact form (the text its signature covers) as the body held it, when the body
  // was that with the "signature" member added last; empty otherwise. Only ever a hint for the
  // signature check, which uses it only when it is exactly the compact form.
  net::Bytes compact_form;
};

// GET the manifest with a new client (10 s per request), status 200-299, parse. Errors:
// the client's own text, "Network error: {}", "Manifest server error: {}", the body's read error,
// "Manifest parse error: {}".
Result<FetchedManifest> fetch_manifest(std::string_view url);

// The same, handing the entries of the manifest's "files" to `arriving` as the body arrives: each
// time more of the body has come, the entries that are now whole in it (manifest::ArrivingFiles), in
// order, so that work on the files can begin before the whole body is in. Those entries are a foretaste only:
// the answer, and every error, are the same as fetch_manifest's. The entries handed over are valid during the
// call only. When the whole list came in this way, the whole body's reading takes those entries in place of
// reading the list again.
using ArrivingEntries = std::function<void(std::span<const manifest::ManifestFile>)>;
Result<FetchedManifest> fetch_manifest(std::string_view url, const ArrivingEntries& arriving);

}  // namespace velmora::content
