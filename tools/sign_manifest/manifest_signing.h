// Signing side of the manifest signature: key pairs and signed manifests. Used by the developer
// tool, the test suites and the local content service; the launcher itself only verifies.
#pragma once

#include <string>
#include <string_view>

#include "velmora/result.h"

namespace velmora::signing {

struct KeyPair {
  std::string seed_hex;        // 32-byte secret seed, 64 hexadecimal characters
  std::string public_key_hex;  // 32-byte public key, 64 lowercase hexadecimal characters
};

KeyPair generate_key_pair();

// The public key that belongs to a secret seed; an error for a malformed seed.
Result<std::string> public_key_for_seed(std::string_view seed_hex);

// Reads `manifest_json`, signs its compact form with the seed's key and returns the compact form
// with the "signature" member added last. Errors: the reader's message or a malformed seed.
Result<std::string> sign_manifest(std::string_view manifest_json, std::string_view seed_hex);

}  // namespace velmora::signing
