#include "content/content_service.h"

#include <chrono>
#include <span>
#include <utility>

#include "content/file_digest.h"
#include "content/game_paths.h"
#include "velmora/ascii.h"
#include "velmora/bytes_text.h"
#include "velmora/json/writer.h"
#include "velmora/lossy_utf8.h"
#include "velmora/settings.h"
#include "velmora/utf8.h"

namespace velmora::content {

namespace {

constexpr std::string_view FILE_PATH_PREFIX = "/v1/games/samp-dl/file/";
// The most of an announced manifest body that room for its entries is made for ahead.
constexpr std::uint64_t MOST_ROOM_FOR_ENTRIES = 64U << 20U;

// Whether the address parser would read `component` as a "." or ".." segment while the game folder
// reads it as a name: "%2e" in any letter case stands for a dot, tabs and line breaks are dropped,
// and the last component loses trailing spaces and controls with the end of the address. A plain
// "." means the same in both and passes.
bool is_hidden_dot_segment(std::string_view component, bool last) {
  if (component == ".") return false;
  std::string seen;
  for (const char c : component) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    seen += ascii_lower(c);
  }
  if (last) {
    while (!seen.empty() && static_cast<unsigned char>(seen.back()) <= 0x20) seen.pop_back();
  }
  return seen == "." || seen == ".." || seen == "%2e" || seen == ".%2e" || seen == "%2e." || seen == "%2e%2e";
}

}  // namespace

net::ClientOptions manifest_client_options() {
  return {std::chrono::seconds(10)};
}

net::ClientOptions file_download_client_options() {
  return {std::chrono::seconds(15)};
}

std::optional<std::string> game_file_url(std::string_view manifest_path) {
  std::size_t start = 0;
  while (start <= manifest_path.size()) {
    std::size_t end = manifest_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = manifest_path.size();
    if (is_hidden_dot_segment(manifest_path.substr(start, end - start), end == manifest_path.size()))
      return std::nullopt;
    start = end + 1;
  }
  std::string url(settings::CONTENT_API_BASE_URL);
  url += FILE_PATH_PREFIX;
  url += manifest_path;
  // The address as the client will send it must still lie below the file folder.
  static const auto folder =
      net::normalize_url(std::string(settings::CONTENT_API_BASE_URL) + std::string(FILE_PATH_PREFIX));
  const auto sent = net::normalize_url(url);
  if (!folder || !sent || !sent->starts_with(*folder)) return std::nullopt;
  return url;
}

std::string progress_status(std::string_view action, std::string_view path, std::uint64_t i,
                            std::uint64_t n) {
  std::string out;
  append_progress_status(out, action, path, i, n);
  return out;
}

void append_progress_status(std::string& out, std::string_view action, std::string_view path, std::uint64_t i,
                            std::uint64_t n) {
  out.append(action).append(" ").append(path).append(" (");
  json::append_u64(out, i);
  out.push_back('/');
  json::append_u64(out, n);
  out.push_back(')');
}

std::uint32_t progress_percentage(std::uint64_t i, std::uint64_t n) {
  if (n == 0) return 0;
  return static_cast<std::uint32_t>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
}

std::optional<net::Bytes> fetch_game_file(net::HttpClient& client, const platform::ContainedPath& target,
                                          const manifest::ManifestFile& file, FileDownload& outcome) {
  const auto url = game_file_url(file.path);
  if (!url) return std::nullopt;
  create_parent_folders(target);
  auto response = client.get(*url);
  if (!response || !response->is_success()) return std::nullopt;
  auto body = response->bytes();
  if (!body) return std::nullopt;
  outcome.received = true;
  outcome.body_length = body->size();
  // A body that is not the file the manifest describes is never written over the target: the
  // file stays missing or outdated instead of being replaced by something else.
  if (!body_matches(file, as_text(*body))) return std::nullopt;
  return std::move(body).value();
}

FileDownload download_game_file(net::HttpClient& client, std::string_view game_folder,
                                const manifest::ManifestFile& file) {
  FileDownload outcome;
  const auto target = join_game_path(game_folder, file.path);
  if (auto body = fetch_game_file(client, target, file, outcome)) {
    outcome.written = platform::write_whole_file(target, as_text(*body)).ok();
  }
  return outcome;
}

namespace {

// The text a manifest body is read as: the body itself, or, when the text reading would change it
// (a byte order mark, bytes that are not UTF-8), `changed` made from it.
std::string_view manifest_text(std::string_view body, std::string& changed) {
  if (!body.starts_with("\xEF\xBB\xBF") && is_valid_utf8(body)) return body;
  changed = lossy_utf8(body.starts_with("\xEF\xBB\xBF") ? body.substr(3) : body);
  return changed;
}

// The manifest read from `body`, read as it is when `text` is the body itself, and that body: kept as
// the manifest's compact form when it is that with the "signature" member added last (the way a
// manifest is signed), else left empty.
Result<FetchedManifest> parsed_manifest(Result<manifest::LauncherManifest> parsed, net::Bytes&& body,
                                        std::string_view text, net::HttpClient&& client) {
  if (!parsed) return make_error("Manifest parse error: " + parsed.error());
  FetchedManifest fetched{std::move(parsed).value(), std::move(client), {}};
  if (text.data() == as_text(body).data() && fetched.manifest.signature) {
    std::string member = R"(,"signature":)";
    json::append_escaped(member, *fetched.manifest.signature);
    member.push_back('}');
    if (text.ends_with(member)) {
      body.resize(body.size() - member.size());
      body.push_back('}');
      fetched.compact_form = std::move(body);
    }
  }
  return fetched;
}

// The body read once into its buffer, libcurl writing straight into it, and parsed where it lies.
Result<FetchedManifest> read_whole_manifest(net::Response& response, net::HttpClient&& client) {
  auto body = response.bytes();
  if (!body) return make_error(std::move(body).error());
  std::string changed;
  const std::string_view text = manifest_text(as_text(*body), changed);
  return parsed_manifest(manifest::parse_manifest_json(text), std::move(body).value(), text,
                         std::move(client));
}

// The body read whole as above, the entries that are whole in what has come handed over each time
// more has come. Those entries are kept: when the whole list came so and the body is read as it
// is, its reading takes them in place of the list.
Result<FetchedManifest> read_arriving_manifest(net::Response& response, const ArrivingEntries& arriving,
                                               net::HttpClient&& client) {
  manifest::ArrivingFiles files;
  std::vector<manifest::ManifestFile> entries;
  const manifest::ArrivingFiles::EntrySink collect = [&entries](manifest::ManifestFile&& file) {
    entries.push_back(std::move(file));
  };
  std::size_t handed = 0;
  auto body = response.bytes([&](std::span<const std::uint8_t> so_far) {
    files.read(as_text(so_far), collect);
    if (entries.size() == handed) return;
    // Room for the whole list once the first entries have come: a little more than the announced
    // body (as far as it is believed) would hold if it went on as it began, so that a long list is
    // not moved as it grows.
    if (handed == 0 && response.content_length() && *response.content_length() > so_far.size()) {
      const std::uint64_t length = std::min<std::uint64_t>(*response.content_length(), MOST_ROOM_FOR_ENTRIES);
      entries.reserve(static_cast<std::size_t>(length / so_far.size() + 2) * entries.size());
    }
    arriving(std::span(entries).subspan(handed));
    handed = entries.size();
  });
  if (!body) return make_error(std::move(body).error());
  std::string changed;
  const std::string_view text = manifest_text(as_text(*body), changed);
  const auto list = files.read_list();
  auto parsed = !list || text.data() != as_text(*body).data()
                    ? manifest::parse_manifest_json(text)
                    : manifest::parse_manifest_json(text, {list->begin, list->end, std::move(entries)});
  return parsed_manifest(std::move(parsed), std::move(body).value(), text, std::move(client));
}

// With `arriving` the body is read as it arrives, as read_arriving_manifest does.
Result<FetchedManifest> fetch_manifest_with(std::string_view url, const ArrivingEntries* arriving) {
  auto client = net::HttpClient::create(manifest_client_options());
  if (!client) return make_error(std::move(client).error());
  auto response = client->get(url);
  if (!response) return make_error("Network error: " + response.error());
  if (!response->is_success())
    return make_error("Manifest server error: " + net::status_text(response->status()));
  // The response reads through the client, which the answer then takes along.
  return arriving == nullptr ? read_whole_manifest(*response, std::move(client).value())
                             : read_arriving_manifest(*response, *arriving, std::move(client).value());
}

}  // namespace

Result<FetchedManifest> fetch_manifest(std::string_view url) {
  return fetch_manifest_with(url, nullptr);
}

Result<FetchedManifest> fetch_manifest(std::string_view url, const ArrivingEntries& arriving) {
  return fetch_manifest_with(url, &arriving);
}

}  // namespace velmora::content
