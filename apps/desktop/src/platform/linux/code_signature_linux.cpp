// Authenticode verification with OpenSSL, standing in for WinVerifyTrust.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/code_signature.h"
#include "platform/files.h"
#include "velmora/os_error.h"

namespace velmora::platform {
namespace {

// Freer turns an OpenSSL free function, given as a template argument, into a deleter, so each
// Owned alias below releases its object with the matching free function on every return path of
// the verification code.
template <class T, auto Free>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

using Bio = Owned<BIO, BIO_free_all>;
using Pkcs7 = Owned<PKCS7, PKCS7_free>;
using Store = Owned<X509_STORE, X509_STORE_free>;
using StoreCtx = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using Cert = Owned<X509, X509_free>;
using DigestInfo = Owned<X509_SIG, X509_SIG_free>;
using Object = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using TstInfo = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using VerifyCtx = Owned<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;

// These are compared as the dotted text that object_text produces, so the checks never depend on
// which names OpenSSL knows for them.
constexpr const char* SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* SPC_PE_IMAGE_DATA = "1.3.6.1.4.1.311.2.1.15";
constexpr const char* SPC_RFC3161_TIMESTAMP = "1.3.6.1.4.1.311.3.3.1";

// signature_blob takes a certificate table entry only when its header carries this revision and
// this type, and it steps over any other entry.
constexpr std::uint16_t WIN_CERT_REVISION_2 = 0x0200;
constexpr std::uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;

using Bytes = std::span<const unsigned char>;

// Where the parts that the image digest leaves out lie in a PE file.
struct PeLayout {
  // Offset of the optional header's four-byte checksum field, which the image digest skips.
  std::size_t checksum_offset = 0;
  // parse_pe sets this only when the eight-byte entry lies inside both the declared optional
  // header and the file.
  std::size_t cert_entry_offset = 0;  // the certificate table's directory entry (8 bytes)
  // Copied from the file without a bounds check; signature_blob checks it against the file size
  // before anything reads through it.
  std::size_t cert_offset = 0;        // the certificate table (a file offset)
  std::size_t cert_size = 0;
};

// Reads little-endian. Testing the remaining length, rather than at + 4 > size, cannot overflow
// when at is near SIZE_MAX, and fewer than four bytes left gives nullopt. Example: the bytes 0x4c
// 0x01 0x00 0x00 give 0x14c.
std::optional<std::uint32_t> read_u32(Bytes data, std::size_t at) {
  if (at > data.size() || data.size() - at < 4) return std::nullopt;
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

// Uses the same bounds rule as read_u32, here for two little-endian bytes.
std::optional<std::uint16_t> read_u16(Bytes data, std::size_t at) {
  if (at > data.size() || data.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

// Walks from the DOS header to the PE signature, then through the COFF header to the optional
// header, and records where the checksum and the certificate table's directory entry lie. Any
// magic or bound that does not fit gives nullopt.
std::optional<PeLayout> parse_pe(Bytes file) {
  // The first 0x40 bytes hold the DOS header, whose field at 0x3c gives the PE header's offset.
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  const auto pe_offset = read_u32(file, 0x3c);
  // The size check above keeps file.size() - 24 from wrapping. The 24 bytes cover the signature
  // and the 20-byte COFF header, so the reads up to the magic stay inside the file.
  if (!pe_offset || *pe_offset > file.size() - 24) return std::nullopt;
  if (std::memcmp(file.data() + *pe_offset, "PE\0\0", 4) != 0) return std::nullopt;
  const std::size_t coff = *pe_offset + 4;
  // The COFF header's optional-header size limits where the directory entry may lie, as the check
  // below enforces.
  const auto optional_size = read_u16(file, coff + 16);
  const std::size_t optional = coff + 20;
  // The magic tells PE32 from PE32+. Their fields before the directory count differ in length,
  // hence the two offsets.
  const auto magic = read_u16(file, optional);
  if (!optional_size || !magic) return std::nullopt;
  std::size_t count_offset = 0;
  if (*magic == 0x10b) {
    count_offset = optional + 92;  // PE32
  } else if (*magic == 0x20b) {
    count_offset = optional + 108;  // PE32+
  } else {
    return std::nullopt;
  }
  const auto directory_count = read_u32(file, count_offset);
  // Directories follow the count as eight-byte entries, so entry 4 starts 4 + 4 * 8 bytes past the
  // count. For PE32 that is optional + 92 + 36 = optional + 128.
  const std::size_t cert_entry = count_offset + 4 + 4 * 8;  // directory 4: the certificate table
  // With fewer than five directories there is no certificate entry.
  if (!directory_count || *directory_count < 5 || cert_entry + 8 > optional + *optional_size ||
      cert_entry + 8 > file.size()) {
    return std::nullopt;
  }
  PeLayout layout;
  // The checksum sits 64 bytes into the optional header in both PE32 and PE32+.
  layout.checksum_offset = optional + 64;
  layout.cert_entry_offset = cert_entry;
  // These reads cannot fail, because the check above put cert_entry + 8 inside the file.
  layout.cert_offset = *read_u32(file, cert_entry);
  layout.cert_size = *read_u32(file, cert_entry + 4);
  return layout;
}

// The Authenticode image digest: the whole file except the checksum, the certificate table's
// directory entry and the certificate table.
std::vector<unsigned char> image_digest(Bytes file, const PeLayout& layout, const EVP_MD* md) {
  // Hashes the file in up to four ranges, skipping the checksum's 4 bytes, the 8-byte directory
  // entry and the certificate table. The caller must already have checked cert_offset and
  // cert_size against the file, as signature_blob does before verify_bytes calls this. An empty
  // vector means OpenSSL failed.
  const MdCtx ctx(EVP_MD_CTX_new());
  std::vector<unsigned char> digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
  // Empty or inverted ranges are skipped rather than hashed.
  const auto feed = [&](std::size_t from, std::size_t to) {
    if (to > from) EVP_DigestUpdate(ctx.get(), file.data() + from, to - from);
  };
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
  feed(0, layout.checksum_offset);
  feed(layout.checksum_offset + 4, layout.cert_entry_offset);
  // With no table, both bounds become the file's end, so the third range runs to the end and the
  // fourth is empty. Example: a checksum at 0xd8, an entry at 0x128 and a 0x200-byte table at
  // 0xe00 in a 0x1000-byte file hash 0..0xd8, 0xdc..0x128 and 0x130..0xe00, and nothing after
  // 0x1000.
  const std::size_t cert_end = layout.cert_size == 0 ? file.size() : layout.cert_offset + layout.cert_size;
  const std::size_t cert_start = layout.cert_size == 0 ? file.size() : layout.cert_offset;
  feed(layout.cert_entry_offset + 8, cert_start);
  feed(cert_end, file.size());
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return {};
  // EVP reports the digest's actual length, and the vector is trimmed to it.
  digest.resize(length);
  return digest;
}

// The first PKCS#7 SignedData entry of the certificate table, or an empty span.
Result<Bytes> signature_blob(Bytes file, const PeLayout& layout) {
  // A directory entry with offset 0 or size 0 means the image is unsigned.
  if (layout.cert_size == 0 || layout.cert_offset == 0) return make_error("the file carries no signature");
  // The table must start after the directory entry, which keeps the digest's ranges in order, and
  // must lie wholly inside the file. The subtraction form avoids overflow in offset + size.
  if (layout.cert_offset < layout.cert_entry_offset + 8 || layout.cert_offset > file.size() ||
      file.size() - layout.cert_offset < layout.cert_size) {
    return make_error("the file's certificate table is damaged");
  }
  const Bytes table = file.subspan(layout.cert_offset, layout.cert_size);
  std::size_t at = 0;
  // Each entry is an 8-byte header (length, revision, type) followed by its data, and the length
  // counts the header too.
  while (at < table.size() && table.size() - at >= 8) {
    const std::uint32_t length = *read_u32(table, at);
    const std::uint16_t revision = *read_u16(table, at + 4);
    const std::uint16_t type = *read_u16(table, at + 6);
    // A length below 8 would never move past the header, and a length past the table would read
    // outside it.
    if (length < 8 || length > table.size() - at)
      return make_error("the file's certificate table is damaged");
    if (revision == WIN_CERT_REVISION_2 && type == WIN_CERT_TYPE_PKCS_SIGNED_DATA) {
      return table.subspan(at + 8, length - 8);
    }
    // Entries are padded to eight-byte boundaries, so a length of 13 advances 16 and a length of
    // 16 advances 16.
    at += (static_cast<std::size_t>(length) + 7) & ~std::size_t{7};
  }
  return make_error("the file carries no signature");
}

// Flag 1 asks for the numeric dotted form. A null object or a failed conversion gives an empty
// string, which matches none of the identifier constants.
std::string object_text(const ASN1_OBJECT* object) {
  char text[128] = {};
  if (object == nullptr || OBJ_obj2txt(text, sizeof text, object, 1) <= 0) return {};
  return text;
}

// The signed content: SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }. The signature covers the sequence's contents without its own tag and
// length.
struct IndirectData {
  // Points into the PKCS7 object's storage and is valid only while that object lives. PKCS7_verify
  // checks the signature against exactly these bytes.
  Bytes signed_bytes;
  // The image digest and its algorithm as the signer recorded them.
  DigestInfo digest;
};

// Expects a SignedData p7 with a non-null d.sign, which verify_bytes checks first.
Result<IndirectData> indirect_data(const PKCS7* p7) {
  // The inner content must be the indirect-data type holding a SEQUENCE. OpenSSL keeps it as the
  // raw encoding of the whole sequence, tag and length included.
  const PKCS7* inner = p7->d.sign->contents;
  if (inner == nullptr || object_text(inner->type) != SPC_INDIRECT_DATA || inner->d.other == nullptr ||
      inner->d.other->type != V_ASN1_SEQUENCE) {
    return make_error("the signature does not sign a program image");
  }
  const ASN1_STRING* sequence = inner->d.other->value.sequence;
  const unsigned char* p = ASN1_STRING_get0_data(sequence);
  const long total = ASN1_STRING_length(sequence);
  const unsigned char* const end = p + total;
  long length = 0;
  int tag = 0;
  int xclass = 0;
  // ASN1_get_object returns exactly V_ASN1_CONSTRUCTED only for a constructed value with no error
  // bit. The outer length must reach the string's end exactly, so trailing bytes reject the
  // signature.
  if (ASN1_get_object(&p, &length, &tag, &xclass, total) != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
      length != end - p) {
    return make_error("the signature is malformed");
  }
  IndirectData data;
  // After the header read, p points at the first byte of the contents, which is where the signed
  // bytes begin.
  data.signed_bytes = Bytes(p, static_cast<std::size_t>(length));
  // SpcAttributeTypeAndOptionalValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL }
  const unsigned char* attribute = p;
  // The attribute is parsed through a copy of p, so signed_bytes still starts at the first
  // element.
  if (ASN1_get_object(&attribute, &length, &tag, &xclass, end - p) != V_ASN1_CONSTRUCTED ||
      tag != V_ASN1_SEQUENCE) {
    return make_error("the signature is malformed");
  }
  const unsigned char* const attribute_end = attribute + length;
  // Only the attribute's type is decoded. Its optional value is skipped by jumping to
  // attribute_end.
  const Object type(d2i_ASN1_OBJECT(nullptr, &attribute, attribute_end - attribute));
  if (!type || object_text(type.get()) != SPC_PE_IMAGE_DATA) {
    return make_error("the signature does not sign a program image");
  }
  // The DigestInfo is whatever follows the attribute, up to the sequence's end.
  const unsigned char* digest = attribute_end;
  data.digest.reset(d2i_X509_SIG(nullptr, &digest, end - attribute_end));
  if (!data.digest) return make_error("the signature is malformed");
  return data;
}

// Only these four hash algorithms are accepted for the image digest. Any other identifier gives
// nullptr, and verify_bytes rejects the file.
const EVP_MD* accepted_digest(const ASN1_OBJECT* algorithm) {
  switch (OBJ_obj2nid(algorithm)) {
    case NID_sha1:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512: return EVP_get_digestbyobj(algorithm);
    default: return nullptr;
  }
}

// Reads PEM certificates until the end of the file or the first one that fails to parse, and
// counts those the store accepts. A failed store allocation also leaves count at 0 and ends in the
// error. The parse that stops the loop leaves an entry in OpenSSL's error queue, which
// verify_code_signature clears.
Result<Store> load_trust_anchors(const std::filesystem::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) {
    return make_error("the trusted roots cannot be read: " + os_error_text(errno));
  }
  Store store(X509_STORE_new());
  int count = 0;
  while (X509* cert = PEM_read_X509(stream, nullptr, nullptr, nullptr)) {
    // The store takes its own reference, so this one is dropped at the end of each pass.
    const Cert owned(cert);
    if (store && X509_STORE_add_cert(store.get(), cert) == 1) ++count;
  }
  std::fclose(stream);
  if (count == 0) return make_error("the trusted roots file holds no certificate");
  return store;
}

// ASN1_TIME_to_tm yields UTC calendar fields, so timegm, not mktime, turns them back without
// applying the local zone.
std::optional<std::time_t> asn1_time_value(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return ::timegm(&parts);
}

// The time of the signature's RFC 3161 time stamp (an unsigned attribute of the signer) when the
// stamp verifies: its signature chains to the trust anchors (through the stamp's certificates and
// those of the signature) and it stamps this signer's signature.
std::optional<std::time_t> verified_timestamp(PKCS7_SIGNER_INFO* signer, STACK_OF(X509) * signature_certs,
                                              const std::filesystem::path& anchors) {
  // Only the first time stamp attribute is examined. A malformed or failing one ends the search
  // with nullopt rather than moving on to another.
  STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (object_text(X509_ATTRIBUTE_get0_object(attribute)) != SPC_RFC3161_TIMESTAMP) continue;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    // The attribute's value is the encoded PKCS#7 token, decoded here from the sequence's raw
    // bytes.
    const Pkcs7 token(d2i_PKCS7(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
    if (!token) return std::nullopt;
    const TstInfo info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) return std::nullopt;
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get()));
    // The token's own imprint algorithm is used here, not the accepted_digest list.
    const EVP_MD* md = EVP_get_digestbyobj(algorithm->algorithm);
    // A fresh store is loaded each time, because the verify context takes ownership of it below.
    auto store = load_trust_anchors(anchors);
    const VerifyCtx verify(TS_VERIFY_CTX_new());
    if (md == nullptr || !store || !verify) return std::nullopt;
    // The stamp covers the digest of the signer's signature value.
    auto* imprint = static_cast<unsigned char*>(OPENSSL_malloc(EVP_MAX_MD_SIZE));
    unsigned int imprint_length = 0;
    // enc_digest is the signer's signature value. Hashing it with md gives what the stamp must
    // have imprinted.
    if (imprint == nullptr ||
        EVP_Digest(signer->enc_digest->data, static_cast<std::size_t>(signer->enc_digest->length), imprint,
                   &imprint_length, md, nullptr) != 1) {
      OPENSSL_free(imprint);
      return std::nullopt;
    }
    TS_VERIFY_CTX_set_imprint(verify.get(), imprint, imprint_length);           // takes the buffer
    // release() hands over the raw store and empties the Owned, so its destructor does nothing.
    TS_VERIFY_CTX_set_store(verify.get(), store->release());                    // takes the store
    TS_VERIFY_CTX_set_certs(verify.get(), X509_chain_up_ref(signature_certs));  // takes the copy
    // Checks the token's signature chain, its imprint against the digest computed above, and its
    // version.
    TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_SIGNATURE | TS_VFY_IMPRINT | TS_VFY_VERSION);
    if (TS_RESP_verify_token(verify.get(), token.get()) != 1) return std::nullopt;
    // A failed time conversion also gives nullopt, and the caller then checks the chain at the
    // current time.
    return asn1_time_value(TS_TST_INFO_get_time(info.get()));
  }
  return std::nullopt;
}

// A subject may hold several organisation entries. Each is converted to UTF-8 and compared byte
// for byte, and any exact match is enough.
bool names_organisation(X509* cert, const std::string& organisation) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  for (int at = X509_NAME_get_index_by_NID(subject, NID_organizationName, -1); at >= 0;
       at = X509_NAME_get_index_by_NID(subject, NID_organizationName, at)) {
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    // A negative length means the conversion failed. text then stays null, and OPENSSL_free
    // accepts null.
    const bool same = length >= 0 && std::string(reinterpret_cast<const char*>(text),
                                                 static_cast<std::size_t>(length)) == organisation;
    OPENSSL_free(text);
    if (same) return true;
  }
  return false;
}

// A missing extension allows signing. If extended key usage is present it must include code
// signing, and if key usage is present it must include digital signature.
bool may_sign_code(X509* cert) {
  const std::uint32_t flags = X509_get_extension_flags(cert);
  if ((flags & EXFLAG_XKUSAGE) != 0 && (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) == 0) return false;
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE) == 0) return false;
  return true;
}

// The order matters. signature_blob checks the table bounds that image_digest relies on. The
// digest is compared before any signature work. The chain is built only after PKCS7_verify has
// tied the signer's certificate to the signed bytes.
Status<std::string> verify_bytes(Bytes file, const CodeSignaturePolicy& policy) {
  const auto layout = parse_pe(file);
  if (!layout) return make_error("the file is not a Windows program");
  auto blob = signature_blob(file, *layout);
  if (!blob) return make_error(std::move(blob).error());

  const unsigned char* p = blob->data();
  // d2i_PKCS7 advances p past the parsed object, and bytes left after it in the entry are not
  // examined.
  const Pkcs7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(blob->size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
    return make_error("the signature is malformed");
  }
  auto content = indirect_data(p7.get());
  if (!content) return make_error(std::move(content).error());

  // The image digest recorded in the signed content.
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* recorded = nullptr;
  X509_SIG_get0(content->digest.get(), &algorithm, &recorded);
  // The recorded algorithm also chooses the hash for the image, so the comparison is limited to
  // the accepted algorithms.
  const EVP_MD* md = accepted_digest(algorithm->algorithm);
  if (md == nullptr) return make_error("the signature uses a digest algorithm that is not accepted");
  const auto actual = image_digest(file, *layout, md);
  // A failed digest comes back empty and is rejected. CRYPTO_memcmp takes the same time wherever
  // the bytes differ.
  if (actual.empty() || static_cast<std::size_t>(ASN1_STRING_length(recorded)) != actual.size() ||
      CRYPTO_memcmp(actual.data(), ASN1_STRING_get0_data(recorded), actual.size()) != 0) {
    return make_error("the file's digest does not match its signature");
  }

  // The signature over the content, by its one signer.
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  if (sk_PKCS7_SIGNER_INFO_num(signers) != 1)
    return make_error("the signature does not have exactly one signer");
  PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  // The signed content-type attribute must repeat the indirect-data type, matching the content
  // that PKCS7_verify checks.
  const ASN1_TYPE* content_type = PKCS7_get_signed_attribute(signer_info, NID_pkcs9_contentType);
  if (content_type == nullptr || content_type->type != V_ASN1_OBJECT ||
      object_text(content_type->value.object) != SPC_INDIRECT_DATA) {
    return make_error("the signature is malformed");
  }
  // The memory source sits behind a pass-through filter: PKCS7_verify copies a plain memory BIO into
  // a temporary one that it does not free when it fails early (OpenSSL 3.0).
  const Bio signed_bytes(BIO_new(BIO_f_null()));
  // The read-only buffer borrows bytes owned by p7, which stays alive until the function returns.
  BIO* source = BIO_new_mem_buf(content->signed_bytes.data(), static_cast<int>(content->signed_bytes.size()));
  if (signed_bytes && source != nullptr) {
    // Once pushed under the filter, source belongs to signed_bytes, and BIO_free_all frees both.
    BIO_push(signed_bytes.get(), source);
  } else {
    // Reached when either allocation failed; BIO_free accepts a null source.
    BIO_free(source);
    return make_error("the signature cannot be checked");
  }
  // PKCS7_NOVERIFY checks the signature over signed_bytes without building a chain; the chain is
  // built below with the trust anchors and the stamp's time. PKCS7_BINARY keeps the bytes free of
  // text translation.
  if (PKCS7_verify(p7.get(), nullptr, nullptr, signed_bytes.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) !=
      1) {
    return make_error("the signature does not verify");
  }
  // The single signer must match exactly one certificate. The returned stack is newly allocated,
  // so it is freed on both paths.
  STACK_OF(X509)* found = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (found == nullptr || sk_X509_num(found) != 1) {
    sk_X509_free(found);
    return make_error("the signature does not verify");
  }
  X509* signer = sk_X509_value(found, 0);
  sk_X509_free(found);  // the certificates stay owned by p7

  // The signer's certificate: allowed to sign code, chaining to a trust anchor at the time stamp's
  // time (or now), and naming the expected organisation.
  if (!may_sign_code(signer)) return make_error("the signer's certificate is not meant for signing code");
  // verified_timestamp loads its own copy of this same file.
  auto store = load_trust_anchors(policy.trust_anchors_file);
  if (!store) return make_error(std::move(store).error());
  const StoreCtx chain(X509_STORE_CTX_new());
  // The signature's embedded certificates serve as untrusted intermediates, and only the anchors
  // file supplies roots.
  if (!chain || X509_STORE_CTX_init(chain.get(), store->get(), signer, p7->d.sign->cert) != 1) {
    return make_error("the signer's certificate cannot be checked");
  }
  // A verified stamp moves the check time back to the stamp's time, so a signer certificate that
  // has expired since can still chain. Without a stamp, the current time applies.
  if (const auto stamped = verified_timestamp(signer_info, p7->d.sign->cert, policy.trust_anchors_file)) {
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(chain.get()), *stamped);
  }
  if (X509_verify_cert(chain.get()) != 1) {
    return make_error(std::string("the signer's certificate does not chain to a trusted root (") +
                      X509_verify_cert_error_string(X509_STORE_CTX_get_error(chain.get())) + ")");
  }
  // The organisation is matched only after the chain verifies, so the name comes from a
  // certificate that chains to an anchor.
  if (!names_organisation(signer, policy.expected_signer)) {
    return make_error("the signer is not " + policy.expected_signer);
  }
  return ok_unit;
}

}  // namespace

// Reads the whole file into memory and passes it to verify_bytes. The result is ok_unit or the
// text of the first failing step.
Status<std::string> verify_code_signature(const std::filesystem::path& file,
                                          const CodeSignaturePolicy& policy) {
  const auto bytes = read_whole_file(file);
  if (!bytes) return make_error("the file cannot be read: " + bytes.error());
  // Failures leave entries in this thread's OpenSSL error queue, where a later TLS call would
  // mistake them for its own.
  ERR_clear_error();
  // verify_bytes can return from any step. Clearing the queue before and after it means no error
  // entry, whether older or left by this check, outlives the call.
  auto verdict =
      verify_bytes(Bytes(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()), policy);
  ERR_clear_error();
  return verdict;
}

}  // namespace velmora::platform
