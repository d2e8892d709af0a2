// The page file requests every answer to the web view is checked against: the address asked for,
// the page file served and its content type. The shell's resolver and each web view backend's
// answer use the same table. The files are named by the page build's table (page_file_table.h);
// the addresses are made from their keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "page_file_table.h"

namespace velmora::testing {

struct PageFileRequest {
  std::string url;
  std::string_view key;  // the file served
  std::string_view content_type;
};

inline std::vector<PageFileRequest> page_file_requests() {
  using page_files::PageFile;
  namespace files = page_files;
  const std::string origin = "velmora://localhost";
  const auto serves = [](std::string url, const PageFile& file) {
    return PageFileRequest{std::move(url), file.key, file.content_type};
  };
  const auto key = [](const PageFile& file) { return std::string(file.key); };
  // A file in a folder ("/assets/x.css"): the folder without its leading "/", and the file's name.
  const std::string css = key(files::STYLESHEET);
  const std::string folder = css.substr(1, css.rfind('/') - 1);
  const std::string name = css.substr(css.rfind('/') + 1);
  const auto hex = [](char c) {
    static constexpr std::string_view DIGITS = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    return std::string{'%', DIGITS[byte >> 4U], DIGITS[byte & 0xFU]};
  };
  // The folder with its first letter percent-encoded, the name with its last "." so.
  const std::string folder_encoded = hex(folder.front()) + folder.substr(1);
  const std::string name_encoded = name.substr(0, name.rfind('.')) + "%2e" + name.substr(name.rfind('.') + 1);
  std::string folder_capitalised = folder;
  folder_capitalised.front() = static_cast<char>(folder.front() - 'a' + 'A');
  std::string ico_upper = key(files::ICON_ICO);
  for (char& c : ico_upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const auto document = [&](std::string url) { return serves(std::move(url), files::DOCUMENT); };

  return {
      document(origin + "/"),
      document(origin),
      document(origin + key(files::DOCUMENT)),
      document(key(files::DOCUMENT)),
      serves(key(files::ICON_ICO), files::ICON_ICO),
      document("/x://localhost" + key(files::ICON_ICO)),
      serves(origin + key(files::MAIN_SCRIPT) + "?v=2#top", files::MAIN_SCRIPT),
      serves(origin + key(files::MAIN_SCRIPT) + "#a?b", files::MAIN_SCRIPT),
      serves(origin + key(files::OPENER_SCRIPT), files::OPENER_SCRIPT),
      serves(origin + key(files::STYLESHEET), files::STYLESHEET),
      serves(origin + key(files::LOGO), files::LOGO),
      serves(origin + key(files::BACKDROP), files::BACKDROP),
      serves(origin + key(files::ICON_PNG), files::ICON_PNG),
      serves(origin + key(files::ICON_ICO), files::ICON_ICO),
      // Separators: a trailing "/" is dropped once, "\" separates, repeated separators count once.
      serves(origin + key(files::ICON_ICO) + "/", files::ICON_ICO),
      serves(origin + "/" + folder + "\\" + name, files::STYLESHEET),
      serves(origin + "//" + folder + "///" + name, files::STYLESHEET),
      serves(origin + "/\\" + folder + "/\\/" + name, files::STYLESHEET),
      // Percent-encoding names the decoded path.
      serves(origin + "/" + folder + "%2F" + name, files::STYLESHEET),
      serves(origin + "/" + folder_encoded + "/" + name_encoded, files::STYLESHEET),
      serves(origin + "/" + folder + "%5c" + name, files::STYLESHEET),
      // Fallbacks: path + ".html", path + "/index.html", then the page document.
      document(origin + "/index"),
      document(origin + "/index/"),
      document(origin + "/" + folder + "/missing.png"),
      document(origin + "/settings/"),
      document(origin + "/" + folder + "/missing.js"),
      document(origin + ico_upper),
      document(origin + "/" + folder_capitalised + "/" + name),
      // Nothing climbs out: ".." is just a name that no file has.
      document(origin + "/../../etc/passwd"),
      document(origin + "/" + folder + "/.." + key(files::ICON_ICO)),
      document(origin + "/%2e%2e/%2e%2e/etc/passwd"),
      document(origin + "/%2e%2e%2fapps%2fdesktop%2fCMakeLists.txt"),
      document(origin + key(files::ICON_ICO) + "%00.png"),
      document(origin + "/%00"),
      // Invalid percent-encoding and bytes that are not UTF-8.
      document(origin + "/%zz"),
      document(origin + "/%"),
      document(origin + "/%ff%fe.css"),
  };
}

}  // namespace velmora::testing
