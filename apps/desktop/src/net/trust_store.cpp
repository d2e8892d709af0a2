#include "net/trust_store.h"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "net/authority_bundle.h"
#include "net/built_in_trust.h"
#include "velmora/path_text.h"
#include "velmora/settings.h"

namespace velmora::net {
namespace {

// The flags libcurl gives the store of a connection that verifies its peer: chains are built from
// the trusted certificates first, and an intermediate certificate in the store is an anchor of its
// own.
void set_verification_flags(X509_STORE* store) {
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
}

// A store trusting `bundle` (if any), the certificates in `folder` (if any; searched by subject
// hash, as libcurl does it), the build's own authorities and the PEM file `extra` (if any).
TrustStorePtr build_store(const AuthorityBundle* bundle, const char* folder,
                          const std::filesystem::path* extra) {
  TrustStorePtr store(X509_STORE_new());
  if (!store) return nullptr;
  // The bundle's lookup goes first: it answers for its subjects before the folder is searched.
  if (bundle != nullptr && !bundle->attach(store.get())) return nullptr;
  if (folder != nullptr && X509_STORE_load_path(store.get(), folder) != 1) return nullptr;
  if (!settings::EXTRA_CA_PEM.empty() && !add_pem_authorities(store.get(), settings::EXTRA_CA_PEM)) {
    return nullptr;
  }
  if (extra != nullptr && X509_STORE_load_file(store.get(), path_utf8(*extra).c_str()) != 1) return nullptr;
  if (bundle != nullptr && !bundle->add_shadowed(store.get())) return nullptr;
  set_verification_flags(store.get());
  return store;
}

// libcurl's built-in bundle file, indexed once per process, and its certificate folder.
struct SystemAuthorities {
  bool readable = false;
  std::shared_ptr<const AuthorityBundle> bundle;  // null when libcurl names no file
  const char* folder = nullptr;
};

const SystemAuthorities& system_authorities() {
  static const SystemAuthorities authorities = [] {
    SystemAuthorities read;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr) return read;
    const char* file = info->age >= CURLVERSION_SEVENTH ? info->cainfo : nullptr;
    read.folder = info->age >= CURLVERSION_SEVENTH ? info->capath : nullptr;
    if (file != nullptr) read.bundle = AuthorityBundle::read(file);
    read.readable = file == nullptr || read.bundle != nullptr;
    return read;
  }();
  return authorities;
}

// Built on first use and kept for the life of the process (never freed: connections of clients
// still alive at exit may hold it).
X509_STORE* process_store() {
  static X509_STORE* const store = [] {
    const SystemAuthorities& system = system_authorities();
    return system.readable ? build_store(system.bundle.get(), system.folder, nullptr).release() : nullptr;
  }();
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
  if (process_store() == nullptr) return nullptr;
  // The process's bundle index is shared (its certificates decoded once for every store); only the
  // extra file is read.
  const SystemAuthorities& system = system_authorities();
  return build_store(system.bundle.get(), system.folder, &extra);
}

TrustStorePtr trust_store_from(const std::filesystem::path& bundle, const std::filesystem::path& folder) {
  const auto read = AuthorityBundle::read(bundle);
  if (!read) return nullptr;
  const std::string folder_text = path_utf8(folder);
  return build_store(read.get(), folder.empty() ? nullptr : folder_text.c_str(), nullptr);
}

}  // namespace velmora::net
