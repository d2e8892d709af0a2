/*
 * Carries out digest.h's Sha256 over an OpenSSL EVP digest context. The constructor creates the
 * context and starts SHA-256, and update feeds bytes. A finish call ends the digest and writes its
 * 32 bytes as 64 lowercase hexadecimal characters.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "velmora/ascii.h"
#include "velmora/digest.h"

namespace velmora::digest {

namespace {

const EVP_MD* sha256_algorithm() {
  // Fetched once: the implicit fetch of EVP_sha256() costs a provider lookup on every init.
  static const EVP_MD* algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // When the explicit fetch returns null, the built-in EVP_sha256() is used instead.
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return algorithm;
}

}  // namespace

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  // The custom deleter frees the EVP context with the Context that owns it.
  std::unique_ptr<EVP_MD_CTX, Free> evp{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (!context_->evp || EVP_DigestInit_ex(context_->evp.get(), sha256_algorithm(), nullptr) != 1) {
    // Either a failed allocation or a failed init ends construction with this exception.
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
}

// These are defaulted here, where Context is complete, because the unique_ptr needs its full type
// to destroy it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view piece) {
  EVP_DigestUpdate(context_->evp.get(), piece.data(), piece.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->evp.get(), digest, &length);
  return lower_hex(std::span<const unsigned char>(digest, length));
}

Sha256Hex Sha256::finish_hex_chars() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->evp.get(), digest, &length);
  // Characters not written (a digest that could not be taken) stay NUL, which no digest text matches.
  Sha256Hex text{};
  // The loop stops at 32 digest bytes or at the length written, whichever comes first.
  for (std::size_t i = 0; i < text.size() / 2 && i < length; ++i) {
    text[2 * i] = LOWER_HEX_DIGITS[digest[i] >> 4U];
    text[2 * i + 1] = LOWER_HEX_DIGITS[digest[i] & 0x0FU];
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

}  // namespace velmora::digest
