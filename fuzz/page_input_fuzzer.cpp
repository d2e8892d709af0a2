// What the page can send: any request address resolves to one of the page files with a known
// content type, and any arguments text splits into members whose values the argument readers either
// take or refuse with the argument message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "page_file_table.h"
#include "shell/command_args.h"
#include "shell/page_files.h"
#include "velmora/json/object_members.h"

namespace {

bool is_page_file(const std::string& body) {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> decoded;
    for (const auto& asset : velmora::shell::embedded_assets()) {
      decoded.push_back(velmora::shell::get_embedded_asset(asset.key).value());
    }
    return decoded;
  }();
  return std::find(files.begin(), files.end(), body) != files.end();
}

// One of the content types the page build gave its files.
bool is_known_type(std::string_view type) {
  return std::any_of(std::begin(velmora::page_files::ALL), std::end(velmora::page_files::ALL),
                     [&](const auto& file) { return file.content_type == type; });
}

template <class T>
void check_refusal(const velmora::Result<T>& read, std::string_view key) {
  if (read) return;
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `fuzz`: ";
  if (!read.error().starts_with(prefix)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto response = velmora::shell::resolve_page_file(text);
  if (!is_known_type(response.content_type) || !is_page_file(response.body)) std::abort();

  const auto args = velmora::json::ObjectMembers::split(text);
  for (const std::string_view key : {"gamePath", "port", "settings", "manifestUrl"}) {
    check_refusal(velmora::shell::get_string_arg(args, "fuzz", key), key);
    check_refusal(velmora::shell::get_optional_string_arg(args, "fuzz", key), key);
    check_refusal(velmora::shell::get_port_arg(args, "fuzz", key), key);
    check_refusal(velmora::shell::get_settings_arg(args, "fuzz", key), key);
  }
  return 0;
}
