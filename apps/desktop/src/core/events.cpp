#include "core/events.h"

#include <cstdint>
#include <locale>
#include <stdexcept>

namespace velmora {

namespace {

// Decodes one UTF-8 sequence at `pos`; returns false on a malformed one.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  std::size_t length = 0;
  if (lead < 0x80) {
    out = lead;
    length = 1;
  } else if ((lead & 0xE0) == 0xC0) {
    out = lead & 0x1Fu;
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    out = lead & 0x0Fu;
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    out = lead & 0x07u;
    length = 4;
  } else {
    return false;
  }
  if (pos + length > text.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return false;
    out = (out << 6) | (next & 0x3Fu);
  }
  pos += length;
  return true;
}

const std::locale& unicode_locale() {
  static const std::locale locale = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return locale;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    char32_t cp = 0;
    if (!next_code_point(name, pos, cp)) return false;
    if (cp == U'-' || cp == U'/' || cp == U':' || cp == U'_') continue;
    if (cp < 0x80) {
      if ((cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9')) continue;
      return false;
    }
    // Beyond ASCII: letters and digits of any script, by the Unicode tables of the C library.
    if (!std::isalnum(static_cast<wchar_t>(cp), unicode_locale())) return false;
  }
  return true;
}

bool emit_event(EventSink& sink, std::string_view name, std::string payload_json) {
  if (!is_valid_event_name(name)) return false;
  return sink.deliver_event(name, std::move(payload_json));
}

}  // namespace velmora
