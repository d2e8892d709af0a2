/*
 * Makes Ed25519 key pairs, public keys and signatures with libsodium's `crypto_sign`, passing keys
 * as hex text. Each public function initialises libsodium first, and it derives the full secret
 * key from a 32-byte seed. The secret key and the decoded seed are cleared with `sodium_memzero`
 * after use. `sign_manifest` parses the manifest and serializes it again in the launcher's compact
 * form. It signs that exact text and then places the hex signature inside its closing brace, as
 * the last member.
 */
#include "manifest_signing.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "velmora/json/writer.h"
#include "velmora/manifest/manifest.h"

namespace velmora::signing {

namespace {

void ensure_sodium() {
  // `sodium_init` returns 1 when it has already run, so repeated calls are harmless; only a
  // negative result is an error.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string to_hex(const unsigned char* bytes, std::size_t length) {
  // `sodium_bin2hex` writes a terminating NUL, so the buffer needs 2n + 1 bytes and `pop_back`
  // removes the NUL: 32 bytes give 64 lowercase characters.
  std::string out(length * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, length);
  out.pop_back();
  return out;
}

Result<std::array<unsigned char, crypto_sign_SEEDBYTES>> decode_seed(std::string_view seed_hex) {
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  std::size_t length = 0;
  const char* end = nullptr;
  // With no characters to ignore, the text must decode to exactly 32 bytes and be used up to its
  // end. 62 characters give 31 bytes, and a trailing "zz" stops `end` early; both return the
  // error.
  if (sodium_hex2bin(seed.data(), seed.size(), seed_hex.data(), seed_hex.size(), nullptr, &length, &end) !=
          0 ||
      length != seed.size() || end != seed_hex.data() + seed_hex.size()) {
    return make_error("the secret key must be 64 hexadecimal characters");
  }
  return seed;
}

}  // namespace

KeyPair generate_key_pair() {
  ensure_sodium();
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  randombytes_buf(seed.data(), seed.size());
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  // The public key depends only on the seed, so `public_key_for_seed` rebuilds the same key from
  // the stored seed.
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  KeyPair pair{to_hex(seed.data(), seed.size()), to_hex(pk.data(), pk.size())};
  sodium_memzero(seed.data(), seed.size());
  sodium_memzero(sk.data(), sk.size());
  return pair;
}

Result<std::string> public_key_for_seed(std::string_view seed_hex) {
  ensure_sodium();
  auto seed = decode_seed(seed_hex);
  if (!seed) return make_error(seed.error());
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed->data());
  sodium_memzero(sk.data(), sk.size());
  sodium_memzero(seed->data(), seed->size());
  return to_hex(pk.data(), pk.size());
}

Result<std::string> sign_manifest(std::string_view manifest_json, std::string_view seed_hex) {
  ensure_sodium();
  auto manifest = manifest::parse_manifest_json(manifest_json);
  if (!manifest) return make_error(manifest.error());
  auto message = manifest::serialize_launcher_manifest(*manifest);
  if (!message) return make_error(message.error());
  auto seed = decode_seed(seed_hex);
  if (!seed) return make_error(seed.error());

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed->data());
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  // The signature covers the compact serialization, not the input text, so whitespace and layout
  // in the input do not change what is signed.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message->data()),
                       message->size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  sodium_memzero(seed->data(), seed->size());

  std::string out = std::move(*message);
  // The signature member is added after signing, so it is not part of the signed text.
  out.pop_back();  // the closing brace
  out += ",\"signature\":";
  json::append_escaped(out, to_hex(signature.data(), signature.size()));
  out.push_back('}');
  return out;
}

}  // namespace velmora::signing
