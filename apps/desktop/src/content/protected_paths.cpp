#include "content/protected_paths.h"

#include "platform/unicode_text.h"
#include "velmora/utf8.h"

namespace velmora::content {

namespace {

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

std::string unicode_to_lower(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  // Runs of well-formed UTF-8 are lower-cased as wholes; a byte that is not UTF-8 is copied as it
  // is and, being neither cased nor case-ignorable, ends a word for the final-sigma rule, exactly
  // as the end of a run does.
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t run_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto decoded = decode_utf8_at(text, pos)) {
      pos += decoded->length;
      continue;
    }
    out += platform::lower_case(text.substr(run_start, pos - run_start));
    out.push_back(text[pos]);
    run_start = ++pos;
  }
  out += platform::lower_case(text.substr(run_start));
  return out;
}

bool is_protected_path(std::string_view path, std::span<const std::string> protected_prefixes) {
  const std::string normalized = unicode_to_lower(with_forward_slashes(path));
  for (const std::string_view prefix : BUILTIN_PROTECTED_PREFIXES) {
    if (normalized.starts_with(prefix)) return true;
  }
  for (const std::string& entry : protected_prefixes) {
    const std::string slashed = with_forward_slashes(entry);
    std::string_view trimmed = slashed;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (trimmed.empty()) continue;
    if (normalized.starts_with(unicode_to_lower(trimmed))) return true;
  }
  return false;
}

}  // namespace velmora::content
