#include "net/authority_bundle.h"

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "velmora/path_text.h"

namespace velmora::net {
namespace {

// The fields of a certificate as d2i_X509 reads them, except that the public key stays an
// algorithm and a bit string: decoding the key is most of a certificate's cost and cannot make
// d2i_X509 fail (OpenSSL decodes it opportunistically and keeps a failure for later).
struct PublicKeyShape {
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* key;
};

struct ToBeSignedShape {
  ASN1_INTEGER* version;
  ASN1_INTEGER* serial_number;
  X509_ALGOR* signature;
  X509_NAME* issuer;
  X509_VAL* validity;
  X509_NAME* subject;
  PublicKeyShape* key;
  ASN1_BIT_STRING* issuer_uid;
  ASN1_BIT_STRING* subject_uid;
  STACK_OF(X509_EXTENSION) * extensions;
};

struct CertificateShape {
  ToBeSignedShape* to_be_signed;
  X509_ALGOR* signature_algorithm;
  ASN1_BIT_STRING* signature;
};

// clang-format off
ASN1_SEQUENCE(PublicKeyShape) = {
  ASN1_SIMPLE(PublicKeyShape, algorithm, X509_ALGOR),
  ASN1_SIMPLE(PublicKeyShape, key, ASN1_BIT_STRING)
} ASN1_SEQUENCE_END(PublicKeyShape)

ASN1_SEQUENCE(ToBeSignedShape) = {
  ASN1_EXP_OPT(ToBeSignedShape, version, ASN1_INTEGER, 0),
  ASN1_SIMPLE(ToBeSignedShape, serial_number, ASN1_INTEGER),
  ASN1_SIMPLE(ToBeSignedShape, signature, X509_ALGOR),
  ASN1_SIMPLE(ToBeSignedShape, issuer, X509_NAME),
  ASN1_SIMPLE(ToBeSignedShape, validity, X509_VAL),
  ASN1_SIMPLE(ToBeSignedShape, subject, X509_NAME),
  ASN1_SIMPLE(ToBeSignedShape, key, PublicKeyShape),
  ASN1_IMP_OPT(ToBeSignedShape, issuer_uid, ASN1_BIT_STRING, 1),
  ASN1_IMP_OPT(ToBeSignedShape, subject_uid, ASN1_BIT_STRING, 2),
  ASN1_EXP_SEQUENCE_OF_OPT(ToBeSignedShape, extensions, X509_EXTENSION, 3)
} ASN1_SEQUENCE_END(ToBeSignedShape)

ASN1_SEQUENCE(CertificateShape) = {
  ASN1_SIMPLE(CertificateShape, to_be_signed, ToBeSignedShape),
  ASN1_SIMPLE(CertificateShape, signature_algorithm, X509_ALGOR),
  ASN1_SIMPLE(CertificateShape, signature, ASN1_BIT_STRING)
} ASN1_SEQUENCE_END(CertificateShape);  // the semicolon closes the macro for clang-format
// clang-format on

// The subject of the DER certificate `der` when d2i_X509 would read it; null otherwise.
X509_NAME* checked_subject(const std::string& der) {
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const auto* input = reinterpret_cast<const unsigned char*>(der.data());
  ASN1_VALUE* value =
      ASN1_item_d2i(nullptr, &input, static_cast<long>(der.size()), ASN1_ITEM_rptr(CertificateShape));
  if (value == nullptr) return nullptr;
  auto* shape = reinterpret_cast<CertificateShape*>(value);
  X509_NAME* subject = shape->to_be_signed->subject;
  shape->to_be_signed->subject = nullptr;
  ASN1_item_free(value, ASN1_ITEM_rptr(CertificateShape));
  return subject;
}

bool subject_less(const X509_NAME* left, const X509_NAME* right) {
  return X509_NAME_cmp(left, right) < 0;
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Text in memory read through a BIO as X509_STORE_load_file reads the bundle through a file BIO:
// a line read with BIO_gets ends at a NUL byte too, as fgets leaves it (and a line that starts with
// one reads as the end of the text), where a memory BIO reads on. The method copies the file BIO's
// answers for reads, lines, the position and the end.
class TextStream {
 public:
  explicit TextStream(const std::string& text)
      : text_(text), bio_(method() != nullptr ? BIO_new(method()) : nullptr) {
    if (bio_) {
      BIO_set_data(bio_.get(), this);
      BIO_set_init(bio_.get(), 1);
    }
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream() = default;

  [[nodiscard]] BIO* bio() const { return bio_.get(); }
  // How far the BIO has read.
  [[nodiscard]] std::size_t offset() const { return at_; }

 private:
  static TextStream& of(BIO* bio) { return *static_cast<TextStream*>(BIO_get_data(bio)); }

  // As fread: up to `size` bytes; at the end nothing, and the end is marked as seen.
  static int read(BIO* bio, char* out, size_t size, size_t* got) {
    TextStream& stream = of(bio);
    const std::size_t count = std::min(size, stream.text_.size() - stream.at_);
    std::memcpy(out, stream.text_.data() + stream.at_, count);
    stream.at_ += count;
    if (count < size) stream.ended_ = true;
    *got = count;
    return count > 0 ? 1 : 0;
  }

  // As fgets followed by strlen: up to `size - 1` bytes through the first line end, the length
  // counted up to the first NUL.
  static int gets(BIO* bio, char* out, int size) {
    TextStream& stream = of(bio);
    if (size <= 0) return 0;
    out[0] = '\0';
    std::size_t count = 0;
    while (count + 1 < static_cast<std::size_t>(size)) {
      if (stream.at_ == stream.text_.size()) {
        stream.ended_ = true;
        break;
      }
      const char c = stream.text_[stream.at_++];
      out[count++] = c;
      if (c == '\n') break;
    }
    out[count] = '\0';
    return static_cast<int>(std::strlen(out));
  }

  static long control(BIO* bio, int command, long number, void* /*pointer*/) {
    TextStream& stream = of(bio);
    switch (command) {
      case BIO_CTRL_RESET:
      case BIO_C_FILE_SEEK:
        if (number < 0 || static_cast<std::size_t>(number) > stream.text_.size()) return -1;
        stream.at_ = static_cast<std::size_t>(number);
        stream.ended_ = false;
        return 0;
      case BIO_CTRL_EOF: return stream.ended_ ? 1 : 0;
      case BIO_C_FILE_TELL:
      case BIO_CTRL_INFO: return static_cast<long>(stream.at_);
      case BIO_CTRL_FLUSH:
      case BIO_CTRL_DUP: return 1;
      default: return 0;
    }
  }

  // One method for the process, never freed.
  static const BIO_METHOD* method() {
    static BIO_METHOD* const made = [] {
      BIO_METHOD* candidate = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velmora text");
      if (candidate != nullptr && (BIO_meth_set_read_ex(candidate, &TextStream::read) != 1 ||
                                   BIO_meth_set_gets(candidate, &TextStream::gets) != 1 ||
                                   BIO_meth_set_ctrl(candidate, &TextStream::control) != 1)) {
        BIO_meth_free(candidate);
        candidate = nullptr;
      }
      return candidate;
    }();
    return made;
  }

  const std::string& text_;
  std::size_t at_ = 0;
  bool ended_ = false;
  BioPtr bio_;
};

struct InfoStackFree {
  void operator()(STACK_OF(X509_INFO) * infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

// One PEM block as PEM_read_bio hands it over.
struct PemBlock {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;

  PemBlock() = default;
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
  ~PemBlock() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
};

enum class BlockRead { block, end, failed };

// The next block of `bio`, as PEM_X509_INFO_read_bio_ex reads them: text before a block is skipped,
// the end of the text ends the bundle, any other failure fails it.
BlockRead read_block(BIO* bio, PemBlock& block) {
  ERR_set_mark();
  if (PEM_read_bio(bio, &block.name, &block.header, &block.data, &block.length) == 1) {
    ERR_clear_last_mark();
    return BlockRead::block;
  }
  if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE) {
    ERR_pop_to_mark();
    return BlockRead::end;
  }
  ERR_clear_last_mark();
  return BlockRead::failed;
}

// The lookup a store asks for certificates by subject. Its data is a reference to the bundle, so
// the bundle lives as long as the last store it is attached to.
using BundleRef = std::shared_ptr<const AuthorityBundle>;

int get_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  const auto* bundle = static_cast<const BundleRef*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || name == nullptr || ret == nullptr || bundle == nullptr || store == nullptr)
    return 0;
  const std::vector<X509*> found = (*bundle)->certificates_named(name);
  // Every certificate of the subject goes into the store, as the whole file would have put them
  // there; the store then finds them among its own from now on.
  for (X509* certificate : found) {
    if (X509_STORE_add_cert(store, certificate) != 1) return 0;
  }
  if (found.empty() || X509_OBJECT_set1_X509(ret, found.front()) != 1) return 0;
  // The answer borrows the certificate as OpenSSL's own lookups' answers do (the caller takes its
  // reference); the bundle keeps it alive.
  X509_free(found.front());
  return 1;
}

void free_lookup(X509_LOOKUP* lookup) {
  delete static_cast<BundleRef*>(X509_LOOKUP_get_method_data(lookup));
  X509_LOOKUP_set_method_data(lookup, nullptr);
}

// One method for the process, never freed (lookups of stores still alive at exit point to it).
X509_LOOKUP_METHOD* bundle_lookup_method() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("velmora authority bundle");
    if (made != nullptr && (X509_LOOKUP_meth_set_get_by_subject(made, &get_by_subject) != 1 ||
                            X509_LOOKUP_meth_set_free(made, &free_lookup) != 1)) {
      X509_LOOKUP_meth_free(made);
      made = nullptr;
    }
    return made;
  }();
  return method;
}

}  // namespace

std::shared_ptr<const AuthorityBundle> AuthorityBundle::read(const std::filesystem::path& file) {
  // Opened as X509_STORE_load_file opens it; a read error (a folder, say) fails it as there.
  std::string text;
  {
    BioPtr file_bio(BIO_new_file(path_utf8(file).c_str(), "r"));
    if (!file_bio) return nullptr;
    char buffer[16384];
    for (;;) {
      const int got = BIO_read(file_bio.get(), buffer, sizeof buffer);
      if (got < 0) return nullptr;
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  TextStream stream(text);
  if (stream.bio() == nullptr) return nullptr;

  std::shared_ptr<AuthorityBundle> bundle(new AuthorityBundle());
  // The text of the blocks that are loaded whole, with whatever precedes each of them.
  std::string whole_blocks;
  std::size_t block_start = 0;
  for (;;) {
    PemBlock block;
    const BlockRead read = read_block(stream.bio(), block);
    if (read == BlockRead::end) break;
    if (read == BlockRead::failed) return nullptr;
    const std::size_t block_end = stream.offset();
    // A plain certificate without headers (no encryption to undo) goes into the index.
    if (std::strcmp(block.name, PEM_STRING_X509) == 0 && block.header[0] == '\0') {
      std::string der(reinterpret_cast<const char*>(block.data), static_cast<std::size_t>(block.length));
      X509_NAME* subject = checked_subject(der);
      if (subject == nullptr) return nullptr;
      bundle->entries_.push_back(Entry{subject, std::move(der), nullptr});
    } else {
      whole_blocks.append(text, block_start, block_end - block_start);
    }
    block_start = block_end;
  }

  if (!whole_blocks.empty()) {
    // Each block is read on its own from where the previous one ended, so these read as they did in
    // the file. The password is empty, as X509_STORE_load_file gives it: an encrypted key is never
    // prompted for.
    const TextStream whole(whole_blocks);
    std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> infos(
        whole.bio() != nullptr ? PEM_X509_INFO_read_bio(whole.bio(), nullptr, nullptr, const_cast<char*>(""))
                               : nullptr);
    if (!infos) return nullptr;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
      if (info->x509 != nullptr) {
        bundle->eager_certificates_.push_back(info->x509);
        info->x509 = nullptr;
      }
      if (info->crl != nullptr) {
        bundle->eager_crls_.push_back(info->crl);
        info->crl = nullptr;
      }
    }
  }
  if (bundle->entries_.empty() && bundle->eager_certificates_.empty() && bundle->eager_crls_.empty()) {
    return nullptr;
  }
  std::stable_sort(
      bundle->entries_.begin(), bundle->entries_.end(),
      [](const Entry& left, const Entry& right) { return subject_less(left.subject, right.subject); });
  return bundle;
}

AuthorityBundle::~AuthorityBundle() {
  for (Entry& entry : entries_) {
    X509_NAME_free(entry.subject);
    X509_free(entry.certificate);
  }
  for (X509* certificate : eager_certificates_) X509_free(certificate);
  for (X509_CRL* crl : eager_crls_) X509_CRL_free(crl);
}

bool AuthorityBundle::attach(X509_STORE* store) const {
  for (X509* certificate : eager_certificates_) {
    if (X509_STORE_add_cert(store, certificate) != 1) return false;
  }
  for (X509_CRL* crl : eager_crls_) {
    if (X509_STORE_add_crl(store, crl) != 1) return false;
  }
  if (entries_.empty()) return true;
  X509_LOOKUP_METHOD* method = bundle_lookup_method();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr) return false;
  if (X509_LOOKUP_get_method_data(lookup) != nullptr) return false;  // another bundle is attached
  return X509_LOOKUP_set_method_data(lookup, new BundleRef(shared_from_this())) == 1;
}

bool AuthorityBundle::add_shadowed(X509_STORE* store) const {
  // The subjects the store holds, taken under its lock; the certificates are added after it.
  std::vector<X509_NAME*> held;
  bool copied = true;
  if (X509_STORE_lock(store) != 1) return false;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; copied && i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (certificate == nullptr) continue;
    X509_NAME* subject = X509_NAME_dup(X509_get_subject_name(certificate));
    copied = subject != nullptr;
    if (copied) held.push_back(subject);
  }
  X509_STORE_unlock(store);
  bool added = copied;
  for (X509_NAME* subject : held) {
    if (added) {
      for (X509* certificate : certificates_named(subject)) {
        added = added && X509_STORE_add_cert(store, certificate) == 1;
      }
    }
    X509_NAME_free(subject);
  }
  return added;
}

std::span<const AuthorityBundle::Entry> AuthorityBundle::entries_named(const X509_NAME* subject) const {
  struct BySubject {
    bool operator()(const Entry& entry, const X509_NAME* name) const {
      return subject_less(entry.subject, name);
    }
    bool operator()(const X509_NAME* name, const Entry& entry) const {
      return subject_less(name, entry.subject);
    }
  };
  const auto [first, last] = std::equal_range(entries_.begin(), entries_.end(), subject, BySubject{});
  return {first, last};
}

std::vector<X509*> AuthorityBundle::certificates_named(const X509_NAME* subject) const {
  std::vector<X509*> found;
  const std::span<const Entry> named = entries_named(subject);
  if (named.empty()) return found;
  const std::lock_guard lock(decode_mutex_);
  for (const Entry& entry : named) {
    if (entry.certificate == nullptr) {
      const auto* input = reinterpret_cast<const unsigned char*>(entry.der.data());
      entry.certificate = d2i_X509(nullptr, &input, static_cast<long>(entry.der.size()));
    }
    // The structure was checked when the file was read; only a lack of memory fails here, and then
    // the certificate is missing as if the file had not held it.
    if (entry.certificate != nullptr) found.push_back(entry.certificate);
  }
  return found;
}

}  // namespace velmora::net
