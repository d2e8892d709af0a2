// Reads an http or https address the way a browser's URL parser does (WHATWG URL Standard, special
// schemes, no base address) and writes it back in the form libcurl sends as it stands.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "platform/unicode_text.h"
#include "velmora/ascii.h"
#include "velmora/percent_decoding.h"

namespace velmora::net {
namespace {

struct Failure {
  std::string reason;
};

// Which characters a part of the address percent-encodes besides C0 controls and non-ASCII.
enum class EncodeSet { kQuery, kPath, kUserinfo };

// Controls, DEL and every byte from 0x80 up are encoded, so each byte of a UTF-8 sequence is
// escaped on its own. The set adds its own characters, which is why "^" becomes "%5E" in a path
// but stays as it is in a query. "%" is in no set, so "%20" and even "%zz" pass through unchanged.
bool must_encode(unsigned char c, EncodeSet set) {
  if (c <= 0x1F || c >= 0x7F) return true;
  const auto one_of = [c](std::string_view chars) {
    return chars.find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (one_of(" \"#<>")) return true;
  switch (set) {
    case EncodeSet::kQuery: return c == '\'';  // the query of an http or https address
    case EncodeSet::kPath: return one_of("?^`{}");
    case EncodeSet::kUserinfo: return one_of("?^`{}/:;=@[\\]|");
  }
  return true;
}

// Each flagged byte becomes "%" and two uppercase hex digits, high nibble first: the UTF-8 bytes
// of "ü" give "%C3%BC".
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (must_encode(c, set)) {
      out += '%';
      out += UPPER_HEX_DIGITS[c >> 4U];
      out += UPPER_HEX_DIGITS[c & 0x0FU];
    } else {
      out += ch;
    }
  }
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_slash(char c) {
  return c == '/' || c == '\\';
}

// Always returns at least one part: "" gives one empty part and "a." gives "a" and "", so callers
// may take back() without checking.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part is refused, but "0x" alone reads as 0, and a lone "0" stays decimal. A digit
  // fails when it is negative or not below the radix, so "09" fails as octal and "1a" fails as
  // decimal; "010" is 8.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping keeps long digit strings from overflowing. 2^32 is still refused later, since no
    // position of an IPv4 address allows it.
    if (value > 0xFFFFFFFFULL) value = 0x100000000ULL;  // too large either way; keep it from growing
  }
  return value;
}

// True when the last label, after one trailing empty label is dropped, is all decimal digits or a
// valid 0x hex number. "127.1" and "0x7f.0.0.1" qualify; "h" and "." do not.
bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && parse_ipv4_number(last);
}

// All but the last number must be at most 255, and the last must fit the remaining bytes, below
// 2^(8*(5-n)). For "127.1", n is 2 and 1 is below 2^24; 127 is shifted into the top byte, giving
// 127.0.0.1.
std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t n = numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24U) & 0xFFU) + "." + std::to_string((address >> 16U) & 0xFFU) + "." +
         std::to_string((address >> 8U) & 0xFFU) + "." + std::to_string(address & 0xFFU);
}

// The dotted form of an IPv4 address that may end an IPv6 address: exactly four decimal numbers up
// to 255, without leading zeros.
bool read_ipv4_tail(std::string_view text, unsigned char* out) {
  int count = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (at > start && text[start] == '0') return false;
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      if (value > 255) return false;
      ++at;
    }
    if (at == start) return false;
    out[count++] = static_cast<unsigned char>(value);
    if (at == text.size()) return count == 4;
    if (text[at] != '.' || count == 4) return false;
    ++at;
  }
}

// The 16 bytes of an IPv6 address in its text form (RFC 4291 section 2.2): eight groups of one to
// four hexadecimal digits separated by ":", one run of zero groups written as "::", and the last
// two groups possibly in the dotted IPv4 form.
std::optional<std::array<unsigned char, 16>> read_ipv6(std::string_view text) {
  // Hex digits build a group of at most four. A ":" after digits stores the group's two bytes, and
  // a ":" with no digits before it marks the single "::" by recording the byte count so far. A
  // leading ":" is accepted only as "::", and its second colon is read as that mark.
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;          // bytes written so far
  std::optional<std::size_t> gap;  // where "::" stands, in bytes
  if (text.empty()) return std::nullopt;
  std::size_t at = 0;
  if (text[0] == ':') {
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    at = 1;
  }
  std::size_t group_start = at;
  unsigned value = 0;
  int digits = 0;
  while (at < text.size()) {
    const char c = text[at++];
    const int digit = hex_digit_value(c);
    if (digit >= 0) {
      if (digits == 4) return std::nullopt;
      value = (value << 4U) | static_cast<unsigned>(digit);
      ++digits;
      continue;
    }
    if (c == ':') {
      group_start = at;
      if (digits == 0) {
        if (gap) return std::nullopt;
        gap = filled;
        continue;
      }
      if (at == text.size() || filled + 2 > bytes.size()) return std::nullopt;
      bytes[filled++] = static_cast<unsigned char>(value >> 8U);
      bytes[filled++] = static_cast<unsigned char>(value & 0xFFU);
      value = 0;
      digits = 0;
      continue;
    }
    if (c == '.' && filled + 4 <= bytes.size() && read_ipv4_tail(text.substr(group_start), &bytes[filled])) {
      filled += 4;
      digits = 0;
      at = text.size();
      break;
    }
    return std::nullopt;
  }
  if (digits > 0) {
    if (filled + 2 > bytes.size()) return std::nullopt;
    bytes[filled++] = static_cast<unsigned char>(value >> 8U);
    bytes[filled++] = static_cast<unsigned char>(value & 0xFFU);
  }
  // Bytes written after the gap move to the end and the gap is zero-filled. For "1::2", the bytes
  // are 00 01 00 02 with the gap at 2, so 00 02 moves to bytes 14 and 15, giving 1:0:0:0:0:0:0:2.
  if (gap) {
    if (filled == bytes.size()) return std::nullopt;  // "::" must stand for at least one group
    const std::size_t moved = filled - *gap;
    std::copy_backward(bytes.begin() + *gap, bytes.begin() + filled, bytes.end());
    std::fill(bytes.begin() + *gap, bytes.end() - moved, 0);
    filled = bytes.size();
  }
  if (filled != bytes.size()) return std::nullopt;
  return bytes;
}

// "[...]" contents, written in the standard's compressed form.
std::optional<std::string> parse_ipv6(std::string_view inside) {
  const auto read = read_ipv6(inside);
  if (!read) return std::nullopt;
  const std::array<unsigned char, 16>& bytes = *read;
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8U) | bytes[2 * i + 1];
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8;
  // Starting at 1 and replacing only on a strictly longer run means a lone zero piece is never
  // compressed, and the first of equal runs wins. So "2001:db8:0:0:1:0:0:1" puts the "::" at
  // pieces 2 and 3.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // Only a leading run writes "::". Elsewhere the previous piece has already written its ":",
      // so one more is enough, and "1::2" and "1::" both come out right.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string piece;
    unsigned value = pieces[i];
    do {
      piece.insert(piece.begin(), LOWER_HEX_DIGITS[value & 0xFU]);
      value >>= 4U;
    } while (value != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Checked on the ASCII form after percent decoding and the name mapping, so "h%2Fx" fails on its
// decoded "/". NUL and every other byte up to 0x20 fail too.
bool is_forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  constexpr std::string_view FORBIDDEN = "#%/:<>?@[\\]^|";
  return FORBIDDEN.find(static_cast<char>(c)) != std::string_view::npos;
}

// Pure-ASCII names without an "xn--" label are only lowercased. All others go through
// platform::host_to_ascii, whose nullopt parse_host reports as an invalid international domain
// name. The label test runs on the lowered text, so "XN--BCHER-KVA" is checked as well.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string lowered;
  for (const char c : domain) lowered += ascii_lower(c);
  const bool punycode = lowered.starts_with("xn--") || lowered.find(".xn--") != std::string::npos;
  if (ascii && !punycode) return lowered;
  // UTS #46 maps A to Z to a to z first anyway; lowered here, ASCII labels never depend on how the
  // system's mapping treats them.
  return platform::host_to_ascii(lowered);
}

// Bracketed hosts are read as IPv6 without percent decoding. Other hosts are decoded first, so
// "B%C3%BCcher.example" maps the same way as the raw UTF-8 name, and the forbidden-character check
// sees the decoded bytes.
std::optional<std::string> parse_host(std::string_view input, std::string& reason) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) {
      reason = "invalid IPv6 address";
      return std::nullopt;
    }
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) reason = "invalid IPv6 address";
    return v6;
  }
  const std::string domain = lossy_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) {
    reason = ascii ? "empty host" : "invalid international domain name";
    return std::nullopt;
  }
  for (const char c : *ascii) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      reason = "invalid character in host";
      return std::nullopt;
    }
  }
  // A numeric last label commits the host to IPv4, so "1.2.3.4.5" is refused rather than kept as a
  // domain name.
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) reason = "invalid IPv4 address";
    return v4;
  }
  return ascii;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment) {
  if (segment == "..") return true;
  std::string lowered;
  for (const char c : segment) lowered += ascii_lower(c);
  return lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// ".." drops the previous segment but never climbs above the root, and "." is dropped. Either one
// as the last segment leaves an empty segment, so the path ends in "/". "/a/b/../c/./d" gives
// "/a/c/d", "/a/.." gives "/" and "/a/." gives "/a/".
std::string parse_path(std::string_view input) {
  // `input` begins with "/" or "\" or is empty.
  std::vector<std::string> segments;
  if (input.empty()) return "/";
  input.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < input.size() && !is_slash(input[end])) ++end;
    const std::string_view segment = input.substr(start, end - start);
    const bool last = end >= input.size();
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      append_encoded(encoded, segment, EncodeSet::kPath);
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    start = end + 1;
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

// The address as the parser reads it: surrounding C0 controls and spaces go, and so do tabs and line
// breaks anywhere.
std::string prepare(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // Trimming works on the raw bytes before the lossy conversion; tabs and line breaks inside the
  // address are then dropped wherever they stand.
  std::string text;
  for (const char c : lossy_utf8(raw)) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

// Where the ":" that ends a leading scheme stands, or npos when `text` does not begin with one.
std::size_t scheme_colon(std::string_view text) {
  // A scheme is a letter, then any letters, digits, "+", "-" or ".", then ":".
  // "api.velmora-rp.net/v1/config" meets "/" first and counts as relative, while "localhost:8080"
  // would be read as the scheme "localhost".
  if (text.empty() || !is_ascii_alpha(text[0])) return std::string_view::npos;
  std::size_t i = 1;
  while (i < text.size() && (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i : std::string_view::npos;
}

Result<std::string, Failure> parse(std::string_view raw) {
  const std::string text = prepare(raw);
  if (text.empty()) return make_error(Failure{"empty address"});

  const std::size_t colon = scheme_colon(text);
  if (colon == std::string::npos) return make_error(Failure{"relative URL without a base"});
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) scheme += ascii_lower(text[i]);
  if (scheme != "http" && scheme != "https")
    return make_error(Failure{"unsupported scheme \"" + scheme + "\""});

  // Any run of slashes of either kind is skipped, so "https:h/x" and "https:\\\\h\\x" both read
  // the host h.
  std::string_view rest = std::string_view(text).substr(colon + 1);
  while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);

  // Leave the fragment out: it is never sent.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

  const auto authority_end = rest.find_first_of("/\\?");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  std::string userinfo;
  std::string_view host_port = authority;
  // The last "@" ends the credentials, and their first ":" starts the password. So
  // "us^er:p@ss:w@h" gives the user "us%5Eer" and the password "p%40ss%3Aw".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    const auto split_at = credentials.find(':');
    std::string user;
    std::string password;
    append_encoded(user, credentials.substr(0, split_at), EncodeSet::kUserinfo);
    if (split_at != std::string_view::npos) {
      append_encoded(password, credentials.substr(split_at + 1), EncodeSet::kUserinfo);
    }
    if (!user.empty() || !password.empty()) userinfo = user + (password.empty() ? "" : ":" + password) + "@";
    if (host_port.empty()) return make_error(Failure{"empty host"});
  }

  std::string_view host_text = host_port;
  std::string_view port_text;
  bool has_port = false;
  {
    bool in_brackets = false;
    for (std::size_t i = 0; i < host_port.size(); ++i) {
      if (host_port[i] == '[') in_brackets = true;
      if (host_port[i] == ']') in_brackets = false;
      // Colons inside brackets belong to an IPv6 literal, not to the port.
      if (host_port[i] == ':' && !in_brackets) {
        host_text = host_port.substr(0, i);
        port_text = host_port.substr(i + 1);
        has_port = true;
        break;
      }
    }
  }
  if (host_text.empty()) return make_error(Failure{"empty host"});
  std::string reason;
  auto host = parse_host(host_text, reason);
  if (!host) return make_error(Failure{reason});

  std::string port;
  // A bare ":" means no port. The limit is checked after each digit, so long strings cannot
  // overflow. "0080" reads as 80 and, being http's default, is dropped.
  if (has_port && !port_text.empty()) {
    if (port_text.find_first_not_of("0123456789") != std::string_view::npos) {
      return make_error(Failure{"invalid port number"});
    }
    unsigned long value = 0;
    for (const char c : port_text) {
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return make_error(Failure{"invalid port number"});
    }
    const unsigned long default_port = scheme == "http" ? 80 : 443;
    if (value != default_port) port = ":" + std::to_string(value);
  }

  std::string_view query;
  bool has_query = false;
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
    has_query = true;
  }

  std::string out = scheme + "://" + userinfo + *host + port + parse_path(rest);
  if (has_query) {
    out += '?';
    append_encoded(out, query, EncodeSet::kQuery);
  }
  return out;
}

}  // namespace

// The error quotes the input as given, untrimmed, so "   " is reported as "   ".
Result<std::string> normalize_url(std::string_view input) {
  auto parsed = parse(input);
  if (!parsed) return make_error("invalid URL \"" + lossy_utf8(input) + "\": " + parsed.error().reason);
  return std::move(parsed).value();
}

Result<std::string> resolve_url(std::string_view base, std::string_view reference) {
  // `base` is normalised: "scheme://authority/path[?query]", with no "/" inside the authority.
  const std::size_t base_colon = base.find(':');
  const std::string_view scheme = base.substr(0, base_colon);
  const std::string text = prepare(reference);
  std::string_view rest = text;
  if (const std::size_t colon = scheme_colon(text); colon != std::string_view::npos) {
    std::string named;
    for (std::size_t i = 0; i < colon; ++i) named += ascii_lower(text[i]);
    // Another scheme makes an address of its own; the base's own scheme may still be relative.
    if (named != scheme) return normalize_url(reference);
    rest.remove_prefix(colon + 1);
  }

  std::string joined;
  // Two leading slashes of either kind name another host under the base's scheme.
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    joined = std::string(scheme) + ":" + std::string(rest);  // another host, same scheme
  } else {
    const std::size_t path_start = base.find('/', base_colon + 3);
    const std::string_view without_query = base.substr(0, base.find('?'));
    // An empty reference, including one that is empty after trimming, or a fragment alone gives
    // the base back, query included.
    if (rest.empty() || rest.front() == '#') return std::string(base);
    if (is_slash(rest.front())) {
      joined = std::string(base.substr(0, path_start)) + std::string(rest);
    } else if (rest.front() == '?') {
      joined = std::string(without_query) + std::string(rest);
    } else {
      joined = std::string(without_query.substr(0, without_query.rfind('/') + 1)) + std::string(rest);
    }
  }
  return normalize_url(joined);
}

}  // namespace velmora::net
