/*
 * Checks for and applies launcher updates. The configuration document is fetched over HTTP and
 * read leniently into a LauncherConfig, with built-in defaults for keys that are missing or not
 * strings. It is then compared with the running version to tell whether an update exists and
 * whether it is mandatory. Applying an update downloads the installer body, checks it against an
 * optional SHA-256 digest, and writes it to a private file in the temporary folder; the answer is
 * that file's path. fetch_body serves both paths, so they report request failures and non-success
 * statuses with the same texts.
 */
#include "install/launcher_update.h"

#include <utility>

#include "net/http_client.h"
#include "platform/temp_folder.h"
#include "velmora/bytes_text.h"
#include "velmora/digest.h"
#include "velmora/json/reader.h"
#include "velmora/settings.h"

namespace velmora::install {

namespace {

// These defaults apply when the configuration lacks a key or gives a non-string value. With
// "1.0.0" as the minimum, is_mandatory holds only for a current version that sorts below "1.0.0"
// byte by byte.
constexpr std::string_view DEFAULT_MIN_LAUNCHER_VERSION = "1.0.0";
constexpr std::string_view DEFAULT_LATEST_LAUNCHER_VERSION = "1.0.0-beta";
constexpr std::string_view DECODE_ERROR = "error decoding response body";
constexpr std::string_view HASH_MISMATCH =
    "Update hash mismatch; aborting and keeping current version (auto-rollback)";

std::string server_returned(unsigned status) {
  return "Server returned " + net::status_text(status);
}

// GET `url` with a new client and read the whole body of a success answer. Request and body
// failures are the client's own texts; any other status is "Server returned {}".
Result<net::Bytes> fetch_body(const net::ClientOptions& options, const std::string& url) {
  auto client = net::HttpClient::create(options);
  if (!client) return make_error(std::move(client.error()));
  auto response = client->get(url);
  if (!response) return make_error(std::move(response.error()));
  if (!response->is_success()) return make_error(server_returned(response->status()));
  return response->bytes();
}

// Reads the value of one configuration key: its text when it is a string, otherwise none (the value
// is skipped whatever it is).
std::optional<std::string> string_or_none(json::Reader& reader) {
  // A string is read; any other value (number, null, array, object) is consumed whole, so the map
  // reader continues at the next key.
  if (reader.peek_token() == '"') return reader.read_string();
  reader.skip_value();
  return std::nullopt;
}

}  // namespace

Result<LauncherConfig> parse_launcher_config(std::string_view text) {
  std::optional<std::string> min_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::optional<std::string> release_notes;
  // JSON text is UTF-8 throughout, also inside the values that are skipped unread.
  if (net::lossy_utf8(text) != text) return make_error(std::string(DECODE_ERROR));
  // A top-level value that is not an object is skipped rather than refused, so such text yields a
  // config made entirely of defaults.
  auto parsed = json::parse(text, [&](json::Reader& reader) {
    if (reader.peek_token() != '{') {
      reader.skip_value();
      return 0;
    }
    // Keys match exactly and each match overwrites, so a repeated key keeps its last value; a
    // later non-string value resets it to none.
    reader.read_map([&](json::Reader& value, const std::string& key) {
      if (key == "min_launcher_version") {
        min_version = string_or_none(value);
      } else if (key == "latest_launcher_version") {
        latest_version = string_or_none(value);
      } else if (key == "download_url") {
        download_url = string_or_none(value);
      } else if (key == "release_notes") {
        release_notes = string_or_none(value);
      } else {
        value.skip_value();
      }
    });
    return 0;
  });
  // Any rejection by the reader is reported with the single decode text, not the reader's own
  // message.
  if (!parsed) return make_error(std::string(DECODE_ERROR));
  return LauncherConfig{
      .min_launcher_version = min_version.value_or(std::string(DEFAULT_MIN_LAUNCHER_VERSION)),
      .latest_launcher_version = latest_version.value_or(std::string(DEFAULT_LATEST_LAUNCHER_VERSION)),
      .download_url = download_url.value_or(std::string(settings::DEFAULT_LAUNCHER_DOWNLOAD_URL)),
      .release_notes = std::move(release_notes),
  };
}

LauncherUpdateInfo launcher_update_info(const LauncherConfig& config) {
  // has_update is any difference, so a config naming an older version still reports an update.
  // is_mandatory compares bytes, not numbers: with minimum "1.10.0" and current "1.9.0", '1' sorts
  // below '9', so no update is mandatory.
  const std::string_view current = settings::CURRENT_LAUNCHER_VERSION;
  // std::string_view compares with char_traits<char>, whose ordering is that of unsigned char.
  return LauncherUpdateInfo{
      .current_version = std::string(current),
      .latest_version = config.latest_launcher_version,
      .has_update = std::string_view(config.latest_launcher_version) != current,
      .is_mandatory = std::string_view(config.min_launcher_version) > current,
      .download_url = config.download_url,
      .release_notes = config.release_notes,
  };
}

void write_json(json::Writer& writer, const LauncherUpdateInfo& info) {
  writer.begin_object();
  writer.key("current_version").string(info.current_version);
  writer.key("latest_version").string(info.latest_version);
  writer.key("has_update").boolean(info.has_update);
  writer.key("is_mandatory").boolean(info.is_mandatory);
  writer.key("download_url").string(info.download_url);
  // Absent release notes are written as JSON null.
  writer.key("release_notes").string_or_null(info.release_notes);
  writer.end_object();
}

Result<LauncherUpdateInfo> check_launcher_update(std::optional<std::string> config_url,
                                                 const LauncherCheckOptions& options) {
  const std::string url = config_url ? std::move(*config_url) : std::string(settings::DEFAULT_CONFIG_URL);
  // Only the check passes a time-out; the installer download in apply_launcher_update uses default
  // client options.
  auto body = fetch_body({.timeout = options.timeout}, url);
  if (!body) return make_error(std::move(body.error()));
  auto config = parse_launcher_config(as_text(*body));
  if (!config) return make_error(std::move(config.error()));
  return launcher_update_info(*config);
}

Result<std::string> apply_launcher_update(std::string download_url,
                                          std::optional<std::string> expected_sha256,
                                          const LauncherApplyOptions& options) {
  // An error page is no installer: a status outside 200 to 299 is refused before anything is read
  // or written.
  auto body = fetch_body({}, download_url);
  if (!body) return make_error(std::move(body.error()));

  // Without an expected digest the body is kept unchecked. The comparison is exact string
  // equality, so the expected text must match sha256_hex's letter case. On a mismatch, nothing has
  // been written yet.
  if (expected_sha256 && digest::sha256_hex(as_text(*body)) != *expected_sha256) {
    return make_error(std::string(HASH_MISMATCH));
  }

  auto folder = options.temp_folder ? Result<std::filesystem::path>(*options.temp_folder)
                                    : platform::user_temp_folder();
  if (!folder) return make_error(std::move(folder.error()));
  auto file = platform::create_private_file(*folder, LAUNCHER_INSTALLER_FILE_NAME);
  if (!file) return make_error(std::move(file.error()));
  if (auto written = file->write_all(as_text(*body)); !written) return make_error(std::move(written.error()));
  if (auto closed = file->close(); !closed) return make_error(std::move(closed.error()));
  // The path of the closed installer is returned; nothing here removes the file afterwards.
  return file->path().string();
}

}  // namespace velmora::install
