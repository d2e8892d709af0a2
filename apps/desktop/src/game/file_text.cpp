#include "game/file_text.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

#include "velmora/os_error.h"
#include "velmora/utf8.h"

namespace velmora::game {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::FILE* open_file(const fs::path& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// An error code of 0 would read "Success"; fall back to a generic I/O error in that case.
std::string failure_text() {
  return os_error_text(errno != 0 ? errno : EIO);
}

// The code point at `pos` of valid UTF-8 text, and its length in bytes.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto decoded = decode_utf8_at(text, pos);
  length = decoded ? decoded->length : 1;
  return decoded ? decoded->value : static_cast<char32_t>(static_cast<std::uint8_t>(text[pos]));
}

char lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool holds_nul(const fs::path& path) {
  return path.native().find('\0') != fs::path::string_type::npos;
}

Status<> write_file(const fs::path& path, std::string_view bytes) {
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  errno = 0;
  FilePtr file(open_file(path, "wb"));
  if (!file) return make_error(failure_text());
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return make_error(failure_text());
  }
  errno = 0;
  if (std::fclose(file.release()) != 0) return make_error(failure_text());
  return ok_unit;
}

Result<std::string> read_file(const fs::path& path) {
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  errno = 0;
  FilePtr file(open_file(path, "rb"));
  if (!file) return make_error(failure_text());
  std::string content;
  std::array<char, 65536> buffer{};
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    content.append(buffer.data(), got);
    if (got < buffer.size()) {
      if (std::ferror(file.get()) != 0) return make_error(failure_text());
      break;
    }
  }
  return content;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  auto content = read_file(path);
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  return std::move(content).value();
}

bool is_present(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

Status<> create_folders(const fs::path& path) {
  if (path.empty()) return ok_unit;
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  // The folder test must not throw: a name too long or a loop of links fails its query too, and
  // the creation's own error is the one to report then.
  const auto is_folder = [&] {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
  };
  std::error_code error;
  fs::create_directory(path, error);
  if (!error || is_folder()) return ok_unit;
  if (error != std::errc::no_such_file_or_directory) return make_error(os_error_text(error));
  const fs::path parent = path.parent_path();
  if (parent == path) return make_error(os_error_text(error));
  if (auto made = create_folders(parent); !made) return made;
  fs::create_directory(path, error);
  if (!error || is_folder()) return ok_unit;
  return make_error(os_error_text(error));
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_white_space(code_point_at(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0u) == 0x80u) --start;
    if (!is_white_space(code_point_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_char(c);
  return out;
}

}  // namespace velmora::game
