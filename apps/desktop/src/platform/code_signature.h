// Checks the Authenticode signature embedded in a Windows program file (a PE image) before a
// downloaded installer may run:
//   - the file's image digest, computed by the Authenticode rules (the checksum field, the
//     certificate table's directory entry and the certificate table itself left out), equals the
//     digest in the signed SpcIndirectDataContent;
//   - the PKCS#7 SignedData signature over that content verifies with the signer's certificate;
//   - the signer's certificate may sign code, and chains through the certificates of the signature
//     to a trusted root, valid at the time of a verified RFC 3161 time stamp of the signature when
//     it carries one, else now;
//   - the signer's certificate names the expected organisation (O=) in its subject.
//
// On Windows WinVerifyTrust does the check (the Authenticode policy, every certificate of the
// chain but the root asked for revocation), and the trusted roots are the machine's own root
// store: that is where Windows keeps the roots it trusts for code, renews them through its updates
// and marks the distrusted ones, so the policy's anchors file is not read there. The signer's
// chain, its right to sign code and its organisation are read back from the verification's state.
// Elsewhere the check is made with OpenSSL against the roots of the policy's anchors file.
#pragma once

#include <filesystem>
#include <string>

#include "velmora/result.h"

namespace velmora::platform {

struct CodeSignaturePolicy {
  // A PEM file of the root certificates a signer must chain to (not read on Windows, whose
  // machine root store decides).
  std::filesystem::path trust_anchors_file;
  // The organisation that the signer's certificate must name, e.g. "Microsoft Corporation".
  std::string expected_signer;
};

// Success, or a lowercase reason for people, e.g. "the file carries no signature"; the same words on
// every system where the case is the same, else the system's text and number ("... (os error N)").
Status<std::string> verify_code_signature(const std::filesystem::path& file,
                                          const CodeSignaturePolicy& policy);

}  // namespace velmora::platform
