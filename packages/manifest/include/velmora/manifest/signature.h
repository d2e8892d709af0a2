// Ed25519 (strict) check of a manifest's signature over its compact form.
#pragma once

#include <string_view>

#include "velmora/manifest/manifest.h"

namespace velmora::manifest {

enum class ManifestSignatureError { Invalid, Hex, Key, Json, Unsigned };

std::string_view signature_error_name(ManifestSignatureError error);

// True, or the reason the signature does not hold; never false.
Result<bool, ManifestSignatureError> verify_manifest_signature(const LauncherManifest& manifest,
                                                               std::string_view public_key_hex);

}  // namespace velmora::manifest
