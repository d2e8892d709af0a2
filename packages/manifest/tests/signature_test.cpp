/*
 * Checks Ed25519 verification of a manifest whose signature covers the bytes of its compact form,
 * not the text as served. A fixture makes a fresh key pair per test and signs parsed manifests
 * with libsodium. Its verify helper asserts that offering any compact form leaves the answer
 * unchanged. The tests cover layout independence, changed values, defaults, and malformed
 * signature and key hex. They also cover hand-built signatures that satisfy the verification
 * equation yet must be refused.
 */
#include "velmora/manifest/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>

namespace velmora::manifest {
namespace {

std::string to_hex(const unsigned char* bytes, std::size_t length) {
  // sodium_bin2hex writes a terminating NUL, so the buffer has one extra byte. Popping it leaves
  // exactly two lowercase digits per byte.
  std::string out(length * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, length);
  out.pop_back();
  return out;
}

std::string to_upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A publisher key pair and helpers that sign the compact form of a manifest text.
class ManifestSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns -1 only on failure. Each test gets its own key pair, so signatures never
    // carry over between tests.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    public_hex_ = to_hex(public_key_.data(), public_key_.size());
  }

  LauncherManifest parse(std::string_view text) {
    auto parsed = parse_manifest_json(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    // A failed parse is already flagged; the default manifest only lets the test continue.
    return parsed.ok() ? *parsed : LauncherManifest{};
  }

  std::array<unsigned char, 64> sign_bytes(const LauncherManifest& manifest) {
    // The signed message is the compact serialization of the parsed manifest. Any text that parses
    // to the same values therefore needs the same signature.
    const std::string message = *serialize_launcher_manifest(manifest);
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key_.data());
    return signature;
  }

  std::string sign(std::string_view text) {
    const auto signature = sign_bytes(parse(text));
    return to_hex(signature.data(), signature.size());
  }

  // The answer for `text`, which must not change whatever compact form the caller offers: the
  // manifest's own, the text as it came, another manifest's signed compact form, or none.
  Result<bool, ManifestSignatureError> verify(std::string_view text);

  static ManifestSignatureError error_of(const Result<bool, ManifestSignatureError>& result) {
    EXPECT_FALSE(result.ok());
    return result.ok() ? ManifestSignatureError::Json : result.error();
  }

  std::array<unsigned char, 32> public_key_{};
  std::array<unsigned char, 64> secret_key_{};
  std::string public_hex_;
};

constexpr const char* COMPACT =
    R"({"game":"gta_sa","version":"1.2.0","min_launcher_version":"1.0.0","bundle_size":42,)"
    R"("files":[{"path":"data/gta.dat","sha256":"ab","kind":"res"}],"vehicles":[{"id":1,"model":"m","txd":"t",)"
    R"("type":"car","handling_id":"h","dff_path":"d","dff_sha256":"ds","txd_path":"tp","txd_sha256":"ts",)"
    R"("handling_line":"hl","ide_line":"il"}],"protected":[]})";

std::string with_signature(std::string text, const std::string& signature) {
  // Drops the final brace and appends the member, so the text must end in }. The signature lies
  // outside the signed bytes, because those were serialized from a manifest without one.
  text.pop_back();
  return text + ",\"signature\":\"" + signature + "\"}";
}

Result<bool, ManifestSignatureError> ManifestSignature::verify(std::string_view text) {
  const LauncherManifest manifest = parse(text);
  auto answer = verify_manifest_signature(manifest, public_hex_);
  // The answer given with no compact form is the reference. COMPACT may not describe the manifest
  // at all, and the empty string describes none, yet every offered form must give the same answer.
  const std::string offered[] = {*serialize_launcher_manifest(manifest), std::string(text), COMPACT, ""};
  for (const auto& compact_form : offered) {
    const auto with_form = verify_manifest_signature(manifest, public_hex_, compact_form);
    EXPECT_EQ(with_form.ok(), answer.ok()) << compact_form;
    if (with_form.ok() && answer.ok()) {
      EXPECT_EQ(*with_form, *answer);
    } else if (!with_form.ok() && !answer.ok()) {
      EXPECT_EQ(with_form.error(), answer.error()) << compact_form;
    }
  }
  return answer;
}

TEST_F(ManifestSignature, VerifiesWhateverTheServedLayout) {
  const std::string signature = sign(COMPACT);
  const std::string layouts[] = {
      with_signature(COMPACT, signature),
      with_signature(COMPACT, to_upper(signature)),
      // Other key order, whitespace, escapes, nulls, unknown keys, defaults left out.
      "{\n  \"signature\": \"" + signature +
          "\",\n  \"protected\": [],\n  \"extra\": {\"x\": [1, 2]},\n  \"bundle_url\": null,\n"
          "  \"files\": [ { \"kind\": \"res\", \"sha256\": \"\\u0061b\", \"path\": \"data\\/gta.dat\", "
          "\"size\": null } ],\n"
          "  \"vehicles\": [ "
          "{\"ide_line\":\"il\",\"handling_line\":\"hl\",\"txd_sha256\":\"ts\",\"txd_path\":\"tp\","
          "\"dff_sha256\":\"ds\",\"dff_path\":\"d\",\"handling_id\":\"h\",\"txd\":\"t\",\"model\":\"m\","
          "\"id\":1} ],\n"
          "  \"bundle_size\": 42, \"min_launcher_version\": \"1.0.0\", \"version\": \"1.2.0\", \"game\": "
          "\"gta_sa\"\n}\n",
  };
  for (const auto& text : layouts) {
    auto result = verify(text);
    ASSERT_TRUE(result.ok()) << text << " -> " << signature_error_name(result.error());
    EXPECT_TRUE(*result);
  }
}

TEST_F(ManifestSignature, AnyChangeOfAReadValueBreaksIt) {
  const std::string signed_text = with_signature(COMPACT, sign(COMPACT));
  // Each change alters a value the compact form carries, so the signed bytes differ and the result
  // is Invalid, not a parse error. find hits the signed part, because the signature member is
  // appended last.
  const std::pair<std::string, std::string> changes[] = {
      {"\"game\":\"gta_sa\"", "\"game\":\"gta_sb\""},
      {"\"bundle_size\":42", "\"bundle_size\":43"},
      {"\"model\":\"m\"", "\"model\":\"n\""},
      {"\"type\":\"car\"", "\"type\":\"bike\""},
      {"\"protected\":[]", "\"protected\":[\"cleo\"]"},
      {"\"kind\":\"res\"", "\"kind\":\"check\""},
      {"\"bundle_size\":42,", ""},
  };
  for (const auto& [from, to] : changes) {
    std::string text = signed_text;
    text.replace(text.find(from), from.size(), to);
    EXPECT_EQ(error_of(verify(text)), ManifestSignatureError::Invalid) << text;
  }
}

TEST_F(ManifestSignature, DefaultsAreSignedAsWritten) {
  // Signed with "type":"car" and both lists present; served without them.
  const std::string full =
      R"({"game":"g","version":"v","min_launcher_version":"m","files":[],"vehicles":[{"id":1,"model":"m","txd":"t",)"
      R"("type":"car","handling_id":"h","dff_path":"d","dff_sha256":"ds","txd_path":"tp","txd_sha256":"ts",)"
      R"("handling_line":"hl","ide_line":"il"}],"protected":[]})";
  std::string served = with_signature(full, sign(full));
  // 13 and 15 are the byte lengths of ,"type":"car" and ,"protected":[]. Reading restores both
  // defaults, so the compact form equals the signed one.
  served.replace(served.find(",\"type\":\"car\""), 13, "");
  served.replace(served.find(",\"protected\":[]"), 15, "");
  auto result = verify(served);
  EXPECT_TRUE(result.ok());
}

TEST_F(ManifestSignature, OutcomesForMalformedSignaturesAndKeys) {
  const std::string good = sign(COMPACT);
  struct Case {
    const char* name;
    std::string signature_json;  // the member's value as JSON, or empty to leave it out
    std::string key;
    std::optional<ManifestSignatureError> error;
  };
  // A valid signature over the same bytes from another key pair. It must come out Invalid, not as
  // malformed.
  const std::string other_key_signature = [&] {
    std::array<unsigned char, 32> pk{};
    std::array<unsigned char, 64> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    const std::string message = *serialize_launcher_manifest(parse(COMPACT));
    std::array<unsigned char, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), sk.data());
    return to_hex(sig.data(), sig.size());
  }();
  // Absent or null signatures are Unsigned. Odd length or non-hex digits in either string give
  // Hex, and Hex wins when both strings are bad. Even-length hex of the wrong byte count gives
  // Invalid. A key of the right length that gives no accepted point is Key.
  const Case cases[] = {
      {"good", "\"" + good + "\"", public_hex_, std::nullopt},
      {"missing", "", public_hex_, ManifestSignatureError::Unsigned},
      {"null", "null", public_hex_, ManifestSignatureError::Unsigned},
      {"empty", "\"\"", public_hex_, ManifestSignatureError::Invalid},
      {"127 digits", "\"" + good.substr(0, 127) + "\"", public_hex_, ManifestSignatureError::Hex},
      {"130 digits", "\"" + good + "00\"", public_hex_, ManifestSignatureError::Invalid},
      {"not hex", "\"" + good.substr(0, 126) + "zz\"", public_hex_, ManifestSignatureError::Hex},
      {"bad signature and bad key", "\"xyz\"", "nothex", ManifestSignatureError::Hex},
      {"key of 62 digits", "\"" + good + "\"", public_hex_.substr(0, 62), ManifestSignatureError::Invalid},
      {"key of odd length", "\"" + good + "\"", public_hex_.substr(0, 63), ManifestSignatureError::Hex},
      {"key off the curve", "\"" + good + "\"", "02" + std::string(62, '0'), ManifestSignatureError::Key},
      {"key with y = p", "\"" + good + "\"", "ed" + std::string(60, 'f') + "7f", ManifestSignatureError::Key},
      {"other signer", "\"" + other_key_signature + "\"", public_hex_, ManifestSignatureError::Invalid},
  };
  for (const auto& c : cases) {
    std::string text = COMPACT;
    // An empty signature_json leaves the member out, which gives the Unsigned case.
    if (!c.signature_json.empty()) {
      text.pop_back();
      text += ",\"signature\":" + c.signature_json + "}";
    }
    auto result = verify_manifest_signature(parse(text), c.key);
    if (!c.error) {
      EXPECT_TRUE(result.ok()) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name << ": " << signature_error_name(result.error());
    }
  }
}

// Signatures that a lax verifier accepts but the strict one refuses, each built from real values.
TEST_F(ManifestSignature, StrictVerificationRefusals) {
  const LauncherManifest manifest = parse(COMPACT);
  const std::string message = *serialize_launcher_manifest(manifest);
  const auto* message_bytes = reinterpret_cast<const unsigned char*>(message.data());

  // The secret scalar a of our key pair (clamped hash of the seed).
  unsigned char expanded[64];
  // A libsodium secret key begins with its 32-byte seed, so hashing those bytes gives the expanded
  // key whose first half becomes the scalar.
  crypto_hash_sha512(expanded, secret_key_.data(), 32);
  expanded[0] &= 248;
  expanded[31] &= 127;
  expanded[31] |= 64;
  unsigned char a[32];
  unsigned char wide[64] = {};
  // The reduction takes 64 bytes, so the clamped half is zero-extended before being reduced modulo
  // the group order.
  std::copy(expanded, expanded + 32, wide);
  crypto_core_ed25519_scalar_reduce(a, wide);

  // Computes k = SHA-512(R || A || message) reduced modulo the group order, as verification does.
  // The forged signatures below can then meet S*B = R + k*A exactly.
  const auto challenge = [&](const unsigned char* r, const unsigned char* key, unsigned char* k) {
    unsigned char hash[64];
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r, 32);
    crypto_hash_sha512_update(&state, key, 32);
    crypto_hash_sha512_update(&state, message_bytes, message.size());
    crypto_hash_sha512_final(&state, hash);
    crypto_core_ed25519_scalar_reduce(k, hash);
  };
  const auto verify_raw = [&](const unsigned char* signature, const std::string& key_hex) {
    // Sets the raw 64 bytes as lowercase hex on a copy, so only the signature differs from the
    // parsed manifest.
    LauncherManifest copy = manifest;
    copy.signature = to_hex(signature, 64);
    return verify_manifest_signature(copy, key_hex);
  };

  // S + L: the same point equation, S no longer canonical.
  {
    auto signature = sign_bytes(manifest);
    static constexpr unsigned char ORDER[32] = {
        0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    // Adds ORDER to the little-endian S half byte by byte with carry. S*B is unchanged, so only a
    // check that S is canonical refuses it.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned sum = signature[32 + i] + ORDER[i] + carry;
      signature[32 + i] = static_cast<unsigned char>(sum & 0xFF);
      carry = sum >> 8;
    }
    EXPECT_EQ(error_of(verify_raw(signature.data(), public_hex_)), ManifestSignatureError::Invalid)
        << "S + L";
  }

  // Small-order key: the identity as A makes S*B = R hold for any message.
  {
    unsigned char identity[32] = {1};
    unsigned char s[32];
    // With A as the identity, k*A vanishes, so R = s*B and S = s pass the equation for any
    // message. The result is Invalid, not Key.
    crypto_core_ed25519_scalar_random(s);
    unsigned char signature[64];
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(signature, s), 0);
    std::copy(s, s + 32, signature + 32);
    EXPECT_EQ(error_of(verify_raw(signature, to_hex(identity, 32))), ManifestSignatureError::Invalid)
        << "small-order key";
  }

  // Small-order R, and the same R in a non-canonical encoding: R = identity, S = k*a gives
  // S*B - k*A = identity.
  const auto identity_r_signature = [&](const unsigned char* r_encoding) {
    std::array<unsigned char, 64> signature{};
    unsigned char k[32];
    challenge(r_encoding, public_key_.data(), k);
    unsigned char s[32];
    // S = k*a makes S*B equal k*A, so the identity as R satisfies the equation. The challenge is
    // hashed over the exact R bytes placed in the signature.
    crypto_core_ed25519_scalar_mul(s, k, a);
    std::copy(r_encoding, r_encoding + 32, signature.begin());
    std::copy(s, s + 32, signature.begin() + 32);
    return signature;
  };
  unsigned char identity[32] = {1};
  EXPECT_EQ(error_of(verify_raw(identity_r_signature(identity).data(), public_hex_)),
            ManifestSignatureError::Invalid)
      << "small-order R";
  // A second encoding of the same point. It changes the challenge, so it is signed separately, and
  // it is refused as well.
  unsigned char identity_non_canonical[32];
  std::fill(std::begin(identity_non_canonical), std::end(identity_non_canonical), 0xFF);
  identity_non_canonical[0] = 0xEE;  // y = p + 1
  identity_non_canonical[31] = 0x7F;
  EXPECT_EQ(error_of(verify_raw(identity_r_signature(identity_non_canonical).data(), public_hex_)),
            ManifestSignatureError::Invalid)
      << "non-canonical R";
}

}  // namespace
}  // namespace velmora::manifest
