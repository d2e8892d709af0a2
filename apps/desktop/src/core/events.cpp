/*
 * Checks event names and passes on only the events whose names pass. is_valid_event_name walks the
 * name one UTF-8 code point at a time, and emit_event rejects a bad name before the sink ever sees
 * it.
 */
#include "core/events.h"

#include <locale>

#include "velmora/utf8.h"

namespace velmora {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    // A byte sequence that does not decode at this position fails the whole name.
    const auto decoded = decode_utf8_at(name, pos);
    if (!decoded) return false;
    const char32_t cp = decoded->value;
    pos += decoded->length;
    if (cp == U'-' || cp == U'/' || cp == U':' || cp == U'_') continue;
    // In ASCII only letters and digits pass, so a space or "." returns false here.
    if (cp < 0x80) {
      if ((cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9')) continue;
      return false;
    }
    // Beyond ASCII: letters and digits of any script, by the Unicode tables of the C library.
    if (!unicode_ctype().is(std::ctype_base::alnum, static_cast<wchar_t>(cp))) return false;
  }
  return true;
}

bool emit_event(EventSink& sink, std::string_view name, std::string payload_json) {
  // Nothing is handed to the sink for a rejected name.
  if (!is_valid_event_name(name)) return false;
  return sink.deliver_event(name, std::move(payload_json));
}

}  // namespace velmora
