// A PEM bundle of certificate authorities (the system's "ca-certificates.crt") read once and parsed
// on demand.
//
// Decoding a certificate's public key is what makes loading a bundle slow, and a connection needs
// one or two of its authorities. So the bundle's plain "CERTIFICATE" blocks are only checked for
// their structure and sorted by subject when the file is read; a store the bundle is attached to
// asks for the certificates of a subject when a verification first needs that subject (the way
// OpenSSL's own folder lookup works), and only those are decoded. Every other block (a "TRUSTED
// CERTIFICATE", an "X509 CRL", a block with headers...) is loaded as X509_STORE_load_file loads it.
//
// The result is the trust X509_STORE_load_file gives for the same file, with the same failures:
// reading fails where that call fails (the file cannot be read, a block is not valid PEM, a
// certificate does not decode, nothing in it is a certificate or CRL).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

using X509_STORE = struct x509_store_st;
using X509 = struct x509_st;
using X509_CRL = struct X509_crl_st;
using X509_NAME = struct X509_name_st;

namespace velmora::net {

class AuthorityBundle : public std::enable_shared_from_this<AuthorityBundle> {
 public:
  // The bundle in `file`; null where X509_STORE_load_file would fail for it.
  static std::shared_ptr<const AuthorityBundle> read(const std::filesystem::path& file);

  AuthorityBundle(const AuthorityBundle&) = delete;
  AuthorityBundle& operator=(const AuthorityBundle&) = delete;
  ~AuthorityBundle();

  // Makes `store` trust the bundle: the blocks loaded whole are added now, the plain certificates
  // are looked up by subject. Attach it before any other lookup (a certificate folder), so that the
  // bundle answers first for its subjects as its certificates would from the store's own list.
  bool attach(X509_STORE* store) const;

  // Adds now the bundle's certificates whose subject `store` already holds from elsewhere (an extra
  // file, the blocks loaded whole): the store looks a subject up only when it holds none of it, so
  // these would never be asked for. Call it once the store's own certificates are in place.
  bool add_shadowed(X509_STORE* store) const;

  // The certificates of the bundle named `subject`, decoded on first use and kept (each owned by
  // the bundle; a store takes references of its own). Safe to call from several threads.
  std::vector<X509*> certificates_named(const X509_NAME* subject) const;

  // How many plain certificates wait in the index (decoded or not).
  [[nodiscard]] std::size_t indexed() const { return entries_.size(); }

 private:
  struct Entry {
    X509_NAME* subject = nullptr;         // decoded when the file is read; the index's sort key
    std::string der;                      // the whole certificate, decoded on first use
    mutable X509* certificate = nullptr;  // set under decode_mutex_
  };

  AuthorityBundle() = default;
  [[nodiscard]] std::span<const Entry> entries_named(const X509_NAME* subject) const;

  std::vector<Entry> entries_;  // sorted by subject (X509_NAME_cmp)
  std::vector<X509*> eager_certificates_;
  std::vector<X509_CRL*> eager_crls_;
  mutable std::mutex decode_mutex_;
};

}  // namespace velmora::net
