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

// The same answer, for a caller that may hold the manifest's compact form already (the text it
// was read from, when that was written so): a `compact_form` that is exactly that is checked as
// the signed text; any other (empty, say) is ignored and the compact form is made.
Result<bool, ManifestSignatureError> verify_manifest_signature(const LauncherManifest& manifest,
                                                               std::string_view public_key_hex,
                                                               std::string_view compact_form);

}  // namespace velmora::manifest
