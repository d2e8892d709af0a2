// Authenticode verification through WinVerifyTrust, with the signer read back from its state.
#include <windows.h>
// clang-format off: the trust headers need the types of <windows.h> first.
#include <imagehlp.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/code_signature.h"
#include "platform/failure.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace {

using windows::OwnedHandle;

std::string hresult_text(HRESULT code) {
  return os_error_text(static_cast<int>(code));
}

std::string not_chained(HRESULT code) {
  return "the signer's certificate does not chain to a trusted root (" + hresult_text(code) + ")";
}

// The reason for a verdict of WinVerifyTrust, in the words the other systems' check uses where the
// case is the same, else the system's text and number.
std::string refusal_text(LONG verdict) {
  switch (static_cast<HRESULT>(verdict)) {
    case TRUST_E_NOSIGNATURE: return "the file carries no signature";
    case TRUST_E_SUBJECT_FORM_UNKNOWN: return "the file is not a Windows program";
    case TRUST_E_BAD_DIGEST: return "the file's digest does not match its signature";
    case CERT_E_WRONG_USAGE: return "the signer's certificate is not meant for signing code";
    case CERT_E_REVOKED: return "the signer's certificate is revoked (" + hresult_text(verdict) + ")";
    case CERT_E_REVOCATION_FAILURE:
      return "the signer's certificate's revocation cannot be checked (" + hresult_text(verdict) + ")";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
    case CERT_E_UNTRUSTEDCA:
    case TRUST_E_EXPLICIT_DISTRUST: return not_chained(verdict);
    default: return "the signature does not verify: " + hresult_text(verdict);
  }
}

// The verdict that the signer's chain itself carries. WinVerifyTrust's own verdict already says
// this on Windows; Wine 8 answers success for a chain that ends at no trusted root (measured: a
// partial chain, CERT_TRUST_IS_PARTIAL_CHAIN), so the chain is read here as well.
HRESULT chain_verdict(const CERT_CHAIN_CONTEXT* chain) {
  if (chain == nullptr) return CERT_E_CHAINING;
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  if ((errors & CERT_TRUST_IS_REVOKED) != 0) return CERT_E_REVOKED;
  if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return CERT_E_EXPIRED;
  if ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) return CERT_E_UNTRUSTEDROOT;
  if ((errors & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) return CERT_E_CHAINING;
  if ((errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) return CERT_E_WRONG_USAGE;
  if ((errors & CERT_TRUST_IS_EXPLICIT_DISTRUST) != 0) return TRUST_E_EXPLICIT_DISTRUST;
  if ((errors & (CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_INVALID_BASIC_CONSTRAINTS |
                 CERT_TRUST_IS_CYCLIC | CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS |
                 CERT_TRUST_INVALID_NAME_CONSTRAINTS)) != 0) {
    return CERT_E_CHAINING;
  }
  return S_OK;
}

// Whether the certificate may sign code: when it limits its uses, code signing is among them, and
// when it limits its key's uses, digital signatures are. Windows' Authenticode policy asks this
// of the chain already; Wine 8 does not (measured: a time-stamping certificate signs code there).
bool may_sign_code(const CERT_CONTEXT* cert) {
  DWORD size = 0;
  if (CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size) != 0) {
    std::vector<BYTE> buffer(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size) == 0) return false;
    bool code_signing = false;
    for (DWORD index = 0; index < usage->cUsageIdentifier; ++index)
      code_signing =
          code_signing || std::strcmp(usage->rgpszUsageIdentifier[index], szOID_PKIX_KP_CODE_SIGNING) == 0;
    if (!code_signing) return false;
  }
  BYTE key_usage[2] = {};
  if (CertGetIntendedKeyUsage(X509_ASN_ENCODING, cert->pCertInfo, key_usage, sizeof key_usage) != 0)
    return (key_usage[0] & CERT_DIGITAL_SIGNATURE_KEY_USAGE) != 0;
  return true;
}

// The organisation (O=) that the certificate's subject names, or nothing.
std::string organisation_of(const CERT_CONTEXT* cert) {
  char oid[] = szOID_ORGANIZATION_NAME;
  const DWORD length = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
  if (length <= 1) return {};
  std::wstring text(length, L'\0');
  CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, text.data(), length);
  text.resize(length - 1);
  return windows::narrow(text);
}

// Reads the image's certificate table through the system's image helper and decodes its signature
// before WinVerifyTrust sees it: Wine 8's WinVerifyTrust crashes (a null message in
// SOFTPUB_CreateStoreFromMessage) on a table whose signature does not decode. A file that is not
// an image is left to WinVerifyTrust.
Status<std::string> check_certificate_table(HANDLE file) {
  DWORD count = 0;
  if (ImageEnumerateCertificates(file, CERT_SECTION_TYPE_ANY, &count, nullptr, 0) == 0) return ok_unit;
  for (DWORD index = 0; index < count; ++index) {
    WIN_CERTIFICATE header{};
    if (ImageGetCertificateHeader(file, index, &header) == 0)
      return make_error("the file's certificate table is damaged");
    if (header.wCertificateType != WIN_CERT_TYPE_PKCS_SIGNED_DATA) continue;
    DWORD length = 0;
    ImageGetCertificateData(file, index, nullptr, &length);
    std::vector<BYTE> entry(length);
    if (length < offsetof(WIN_CERTIFICATE, bCertificate) ||
        ImageGetCertificateData(file, index, reinterpret_cast<WIN_CERTIFICATE*>(entry.data()), &length) ==
            0) {
      return make_error("the file's certificate table is damaged");
    }
    const BYTE* signature = entry.data() + offsetof(WIN_CERTIFICATE, bCertificate);
    const auto signature_length = static_cast<DWORD>(length - offsetof(WIN_CERTIFICATE, bCertificate));
    HCRYPTMSG message =
        CryptMsgOpenToDecode(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, 0, 0, nullptr, nullptr);
    const bool decoded =
        message != nullptr && CryptMsgUpdate(message, signature, signature_length, TRUE) != 0;
    if (message != nullptr) CryptMsgClose(message);
    if (!decoded) return make_error("the signature is malformed");
    return ok_unit;
  }
  return make_error(refusal_text(TRUST_E_NOSIGNATURE));
}

// WinVerifyTrust's state, closed when dropped.
class TrustState {
 public:
  TrustState(const std::filesystem::path& file, HANDLE handle) {
    file_.cbStruct = sizeof file_;
    file_.pcwszFilePath = file.c_str();
    file_.hFile = handle;
    data_.cbStruct = sizeof data_;
    data_.dwUIChoice = WTD_UI_NONE;
    // Every certificate of the chain but the root is asked whether it was revoked.
    data_.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
  }
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;
  ~TrustState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }

  LONG verify() { return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_); }

  // The first signer, as the verification left it.
  [[nodiscard]] CRYPT_PROVIDER_SGNR* signer() const {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
    return provider != nullptr ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  }

 private:
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_{};
  WINTRUST_DATA data_{};
};

}  // namespace

// The machine's trusted roots decide (the policy's anchors file is not read): see the header.
Status<std::string> verify_code_signature(const std::filesystem::path& file,
                                          const CodeSignaturePolicy& policy) {
  if (file.native().find(L'\0') != std::wstring::npos)
    return make_error("the file cannot be read: " + failure_text(Failure::InvalidName));
  // The file is opened once and checked through that handle: it cannot be swapped in between.
  const OwnedHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return make_error("the file cannot be read: " + windows::last_error_text());

  if (auto table = check_certificate_table(handle.get()); !table) return make_error(std::move(table).error());
  TrustState state(file, handle.get());
  if (const LONG verdict = state.verify(); verdict != ERROR_SUCCESS) return make_error(refusal_text(verdict));
  CRYPT_PROVIDER_SGNR* signer = state.signer();
  if (signer == nullptr) return make_error(refusal_text(TRUST_E_NOSIGNATURE));
  if (const HRESULT verdict = chain_verdict(signer->pChainContext); verdict != S_OK)
    return make_error(refusal_text(verdict));
  CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
  if (cert == nullptr || cert->pCert == nullptr) return make_error(refusal_text(TRUST_E_NOSIGNATURE));
  if (!may_sign_code(cert->pCert)) return make_error(refusal_text(CERT_E_WRONG_USAGE));
  if (organisation_of(cert->pCert) != policy.expected_signer)
    return make_error("the signer is not " + policy.expected_signer);
  return ok_unit;
}

}  // namespace velmora::platform
