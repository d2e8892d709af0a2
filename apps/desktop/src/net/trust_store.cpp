#include "net/trust_store.h"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>

#include "net/built_in_trust.h"
#include "velmora/settings.h"

namespace velmora::net {
namespace {

// The flags libcurl gives the store of a connection that verifies its peer: chains are built from
// the trusted certificates first, and an intermediate certificate in the store is an anchor of its
// own.
void set_verification_flags(X509_STORE* store) {
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
}

// Adds libcurl's built-in bundle file and certificate folder (the folder is searched lazily, by
// subject hash, as libcurl does it).
bool add_system_authorities(X509_STORE* store) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr) return false;
  const char* file = info->age >= CURLVERSION_SEVENTH ? info->cainfo : nullptr;
  const char* folder = info->age >= CURLVERSION_SEVENTH ? info->capath : nullptr;
  if (file != nullptr && X509_STORE_load_file(store, file) != 1) return false;
  if (folder != nullptr && X509_STORE_load_path(store, folder) != 1) return false;
  return true;
}

X509_STORE* build_shared_store() {
  TrustStorePtr store(X509_STORE_new());
  if (!store || !add_system_authorities(store.get())) return nullptr;
  if (!settings::EXTRA_CA_PEM.empty() && !add_pem_authorities(store.get(), settings::EXTRA_CA_PEM)) {
    return nullptr;
  }
  set_verification_flags(store.get());
  return store.release();
}

// Built on first use and kept for the life of the process (never freed: connections of clients
// still alive at exit may hold it).
X509_STORE* process_store() {
  static X509_STORE* const store = build_shared_store();
  return store;
}

}  // namespace

void TrustStoreFree::operator()(X509_STORE* store) const {
  X509_STORE_free(store);
}

TrustStorePtr shared_trust_store() {
  X509_STORE* store = process_store();
  if (store == nullptr || X509_STORE_up_ref(store) != 1) return nullptr;
  return TrustStorePtr(store);
}

TrustStorePtr trust_store_with(const std::filesystem::path& extra) {
  X509_STORE* shared = process_store();
  if (shared == nullptr) return nullptr;
  TrustStorePtr store(X509_STORE_new());
  if (!store) return nullptr;
  // The shared store's certificates are taken as they are (already parsed), the folder lookup is
  // added again, and only the extra file is read.
  bool copied = true;
  X509_STORE_lock(shared);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(shared);
  for (int i = 0; copied && i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
      copied = X509_STORE_add_cert(store.get(), certificate) == 1;
    }
  }
  X509_STORE_unlock(shared);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const char* folder = info != nullptr && info->age >= CURLVERSION_SEVENTH ? info->capath : nullptr;
  if (!copied || (folder != nullptr && X509_STORE_load_path(store.get(), folder) != 1)) return nullptr;
  if (X509_STORE_load_file(store.get(), extra.c_str()) != 1) return nullptr;
  set_verification_flags(store.get());
  return store;
}

}  // namespace velmora::net
