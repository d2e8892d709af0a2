// Checks the Authenticode signature embedded in a Windows program file (a PE image), as Windows'
// WinVerifyTrust does before a downloaded installer may run:
//   - the file's image digest, computed by the Authenticode rules (the checksum field, the
//     certificate table's directory entry and the certificate table itself left out), equals the
//     digest in the signed SpcIndirectDataContent;
//   - the PKCS#7 SignedData signature over that content verifies with the signer's certificate;
//   - the signer's certificate, may sign code, and chains through the certificates of the signature
//     to one of the trust anchors, valid at the time of a verified RFC 3161 time stamp of the
//     signature when it carries one, else now;
//   - the signer's certificate names the expected organisation (O=) in its subject.
#pragma once

#include <filesystem>
#include <string>

#include "velmora/result.h"

namespace velmora::platform {

struct CodeSignaturePolicy {
  // A PEM file of the root certificates a signer must chain to.
  std::filesystem::path trust_anchors_file;
  // The organisation that the signer's certificate must name, e.g. "Microsoft Corporation".
  std::string expected_signer;
};

// Success, or a lowercase reason for people, e.g. "the file carries no signature".
Status<std::string> verify_code_signature(const std::filesystem::path& file,
                                          const CodeSignaturePolicy& policy);

}  // namespace velmora::platform
