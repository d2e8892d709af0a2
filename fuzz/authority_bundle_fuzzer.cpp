// A bundle file reads exactly when X509_STORE_load_file loads it, and a store the bundle is attached
// to finds every certificate the loaded store holds by its subject. The first byte chooses the
// input's form: 'P' the rest is the bundle's text; anything else, the rest is one certificate's DER,
// written as a "CERTIFICATE" block (what reaches the bundle's own structure check).
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/authority_bundle.h"

namespace {

// The file every input is written to, removed at exit (kept for the life of the process).
const std::string& bundle_path() {
  static const std::string* const path = [] {
    auto* made = new std::string("/tmp/velmora-fuzz-bundle-XXXXXX");
    const int descriptor = ::mkstemp(made->data());
    if (descriptor < 0) std::abort();
    ::close(descriptor);
    std::atexit([] { ::unlink(bundle_path().c_str()); });
    return made;
  }();
  return *path;
}

void write_bundle(const std::uint8_t* data, std::size_t size) {
  BIO* out = BIO_new_file(bundle_path().c_str(), "w");
  if (out == nullptr) std::abort();
  if (size > 0 && data[0] == 'P') {
    if (size > 1 && BIO_write(out, data + 1, static_cast<int>(size - 1)) != static_cast<int>(size - 1))
      std::abort();
  } else if (size > 1) {
    PEM_write_bio(out, PEM_STRING_X509, "", data + 1, static_cast<long>(size - 1));
  }
  BIO_free(out);
}

// Whether the lazily filled `lazy` finds every certificate `eager` holds, and holds no other.
bool holds_the_same(X509_STORE* eager, X509_STORE* lazy) {
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (context == nullptr || X509_STORE_CTX_init(context, lazy, nullptr, nullptr) != 1) std::abort();
  bool same = true;
  int certificates = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(eager);
  for (int i = 0; same && i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (certificate == nullptr) continue;
    ++certificates;
    STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(context, X509_get_subject_name(certificate));
    bool matched = false;
    for (int j = 0; !matched && j < sk_X509_num(found); ++j)
      matched = X509_cmp(sk_X509_value(found, j), certificate) == 0;
    sk_X509_pop_free(found, X509_free);
    same = matched;
  }
  X509_STORE_CTX_free(context);
  int held = 0;
  STACK_OF(X509_OBJECT)* lazy_objects = X509_STORE_get0_objects(lazy);
  for (int i = 0; i < sk_X509_OBJECT_num(lazy_objects); ++i) {
    if (X509_OBJECT_get0_X509(sk_X509_OBJECT_value(lazy_objects, i)) != nullptr) ++held;
  }
  return same && held == certificates;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_bundle(data, size);
  const auto bundle = velmora::net::AuthorityBundle::read(bundle_path());
  X509_STORE* eager = X509_STORE_new();
  const bool loaded = X509_STORE_load_file(eager, bundle_path().c_str()) == 1;
  if (loaded != (bundle != nullptr)) std::abort();
  if (bundle) {
    X509_STORE* lazy = X509_STORE_new();
    if (!bundle->attach(lazy) || !bundle->add_shadowed(lazy) || !holds_the_same(eager, lazy)) std::abort();
    X509_STORE_free(lazy);
  }
  X509_STORE_free(eager);
  ERR_clear_error();
  return 0;
}
