// The text mappings through ICU, on every system (Linux: the system's ICU; Windows: a static ICU
// built with the other libraries): its UTS #46 processor and its root-locale lower-casing, the same
// on every machine whatever its locales.
#include <unicode/locid.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

#include "platform/unicode_text.h"

namespace velmora::platform {

namespace {

const UIDNA* uts46() {
  static UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

}  // namespace

std::optional<std::string> host_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr ||
      domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return std::nullopt;
  }
  constexpr std::uint32_t IGNORED = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // The length is passed, so a NUL inside the name is converted (and refused later), never an end.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                             static_cast<std::int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
    out.assign(static_cast<std::size_t>(length), '\0');
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                           static_cast<std::int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status) || (static_cast<std::uint32_t>(info.errors) & ~IGNORED) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string lower_case(std::string_view utf8) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace velmora::platform
