// The Windows backend's declarations of ICU's C interface (system_icu.h) against ICU's own headers,
// and its two mappings run through the ICU this build links: they must answer as the Linux backend,
// which calls ICU directly.
#include "platform/windows/system_icu.h"

#include <gtest/gtest.h>
#include <unicode/uidna.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "platform/unicode_text.h"

namespace velmora::platform {
namespace {

namespace declared = system_icu;

static_assert(sizeof(UErrorCode) == sizeof(declared::UErrorCode));
static_assert(U_ZERO_ERROR == declared::U_ZERO_ERROR);
static_assert(U_BUFFER_OVERFLOW_ERROR == declared::U_BUFFER_OVERFLOW_ERROR);
static_assert(std::is_same_v<UChar, char16_t>);
static_assert(declared::UTS46_OPTIONS == (UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                          UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE));
static_assert(declared::IGNORED_IDNA_ERRORS ==
              (UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
               UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4));
static_assert(sizeof(UIDNAInfo) == sizeof(declared::UIDNAInfo));
static_assert(offsetof(UIDNAInfo, isTransitionalDifferent) ==
              offsetof(declared::UIDNAInfo, is_transitional_different));
static_assert(offsetof(UIDNAInfo, errors) == offsetof(declared::UIDNAInfo, errors));
static_assert(offsetof(UIDNAInfo, reservedI3) == offsetof(declared::UIDNAInfo, reserved_i3));

// The linked ICU's entries under the declared types, as the Windows backend finds them by name.
declared::Entries linked_icu() {
  UErrorCode status = U_ZERO_ERROR;
  static UIDNA* const uts46 = uidna_openUTS46(declared::UTS46_OPTIONS, &status);
  declared::Entries entries;
  entries.uts46 = reinterpret_cast<const declared::UIDNA*>(uts46);
  entries.name_to_ascii = reinterpret_cast<declared::NameToAsciiUtf8>(&uidna_nameToASCII_UTF8);
  entries.to_lower = reinterpret_cast<declared::StrToLower>(&u_strToLower);
  return entries;
}

std::u16string utf16(std::string_view utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string utf8(std::u16string_view units) {
  std::string out(units.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units.data(),
              static_cast<int32_t>(units.size()), &status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(SystemIcu, HostNamesAnswerAsTheLinkedIcu) {
  const auto icu = linked_icu();
  ASSERT_NE(icu.uts46, nullptr);
  const std::string long_label(200, 'a');
  for (const std::string& name : std::initializer_list<std::string>{
           "b\xC3\xBC"
           "cher.example",
           "stra\xC3\x9F"
           "e.de",  // non-transitional: kept
           "a\xE2\x80\x8D"
           "b.example",                      // a joiner out of context: refused
           "1\xD7\x90.example",              // bidi: refused
           "a..b.de",                        // an empty label is not counted
           "xn--a.example",                  // not Punycode of a valid label: refused
           long_label + "\xC3\xBC.example",  // over the DNS lengths, not counted
       }) {
    EXPECT_EQ(declared::host_to_ascii(icu, name), host_to_ascii(name)) << name;
  }
}

TEST(SystemIcu, LowerCasingAnswersAsTheLinkedIcu) {
  const auto icu = linked_icu();
  std::string dotted;
  for (int i = 0; i < 40; ++i) dotted += "\xC4\xB0";  // each becomes two units: the first answer overflows
  for (const std::string& text : std::initializer_list<std::string>{
           std::string("ABC/Def\\G"),
           std::string("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3/\xCE\xA3\xCE\x91"),  // final sigma by context
           std::string("\xF0\x90\x90\x80"),                                   // beyond the BMP
           dotted,
       }) {
    const auto lowered = declared::lower_case(icu, utf16(text));
    ASSERT_TRUE(lowered.has_value()) << text;
    EXPECT_EQ(utf8(*lowered), lower_case(text)) << text;
  }
}

}  // namespace
}  // namespace velmora::platform
