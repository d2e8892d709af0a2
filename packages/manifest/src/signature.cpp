#include "velmora/manifest/signature.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <sodium.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/ascii.h"

namespace velmora::manifest {

namespace {

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
BigNum big() {
  return BigNum(BN_new(), &BN_free);
}

// Whether 32 bytes decode to a point of edwards25519: y below the field prime, and
// x^2 = (y^2 - 1) / (d*y^2 + 1) having a root whose sign matches the top bit (x = 0 with the sign
// bit set does not decode).
bool decodes_to_curve_point(const unsigned char (&encoded)[32]) {
  unsigned char little[32];
  std::copy(std::begin(encoded), std::end(encoded), little);
  const bool x_sign = (little[31] & 0x80) != 0;
  little[31] &= 0x7F;

  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  BigNum p = big(), y = big(), d = big(), num = big(), den = big(), tmp = big(), x2 = big(), one = big();
  if (!ctx || !p || !y || !d || !num || !den || !tmp || !x2 || !one) return false;

  // p = 2^255 - 19
  BN_one(one.get());
  BN_lshift(p.get(), one.get(), 255);
  BN_sub_word(p.get(), 19);
  BN_lebin2bn(little, 32, y.get());
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  // d = -121665 / 121666 mod p
  BN_set_word(tmp.get(), 121666);
  if (BN_mod_inverse(d.get(), tmp.get(), p.get(), ctx.get()) == nullptr) return false;
  BN_set_word(tmp.get(), 121665);
  BN_mod_mul(d.get(), d.get(), tmp.get(), p.get(), ctx.get());
  BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());

  BN_mod_sqr(tmp.get(), y.get(), p.get(), ctx.get());               // y^2
  BN_mod_sub(num.get(), tmp.get(), one.get(), p.get(), ctx.get());  // y^2 - 1
  BN_mod_mul(den.get(), d.get(), tmp.get(), p.get(), ctx.get());    // d*y^2
  BN_mod_add(den.get(), den.get(), one.get(), p.get(), ctx.get());  // d*y^2 + 1
  if (BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get()) == nullptr) return false;
  BN_mod_mul(x2.get(), num.get(), den.get(), p.get(), ctx.get());

  if (BN_is_zero(x2.get())) return !x_sign;
  BigNum root = big();
  if (!root) return false;
  ERR_set_mark();
  const bool has_root = BN_mod_sqrt(root.get(), x2.get(), p.get(), ctx.get()) != nullptr;
  ERR_pop_to_mark();
  return has_root;
}

}  // namespace

std::string_view signature_error_name(ManifestSignatureError error) {
  switch (error) {
    case ManifestSignatureError::Invalid: return "Invalid";
    case ManifestSignatureError::Hex: return "Hex";
    case ManifestSignatureError::Key: return "Key";
    case ManifestSignatureError::Json: return "Json";
    case ManifestSignatureError::Unsigned: return "Unsigned";
  }
  return "Invalid";
}

Result<bool, ManifestSignatureError> verify_manifest_signature(const LauncherManifest& manifest,
                                                               std::string_view public_key_hex) {
  return verify_manifest_signature(manifest, public_key_hex, {});
}

Result<bool, ManifestSignatureError> verify_manifest_signature(const LauncherManifest& manifest,
                                                               std::string_view public_key_hex,
                                                               std::string_view compact_form) {
  using E = ManifestSignatureError;
  if (!manifest.signature) return make_error(E::Unsigned);
  const auto signature = decode_hex(*manifest.signature);
  if (!signature) return make_error(E::Hex);
  const auto key = decode_hex(public_key_hex);
  if (!key) return make_error(E::Hex);
  if (key->size() != crypto_sign_PUBLICKEYBYTES) return make_error(E::Invalid);
  unsigned char key_bytes[32];
  std::copy(key->begin(), key->end(), key_bytes);
  if (!decodes_to_curve_point(key_bytes)) return make_error(E::Key);
  if (signature->size() != crypto_sign_BYTES) return make_error(E::Invalid);
  // The signed text is the compact form: the caller's when it is exactly that (a manifest of
  // thousands of files has one of megabytes, found equal far faster than made), else made here.
  std::string made;
  std::string_view message = compact_form;
  if (message.empty() || !is_compact_form(message, manifest)) {
    auto serialized = serialize_launcher_manifest(manifest);
    if (!serialized) return make_error(E::Json);
    made = std::move(serialized).value();
    message = made;
  }
  if (sodium_init() < 0) return make_error(E::Invalid);
  // libsodium's check is the strict one: canonical S, no small-order R or key, and R compared by
  // its encoding against the recomputed point.
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  if (crypto_sign_verify_detached(signature->data(), bytes, message.size(), key_bytes) != 0) {
    return make_error(E::Invalid);
  }
  return true;
}

}  // namespace velmora::manifest
