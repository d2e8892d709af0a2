/*
 * Makes test certificate authorities with OpenSSL and signs PE images by running osslsigncode.
 * issue_certificate builds a key and an X.509 certificate, self-signed or under an issuer, and
 * writes both as PEM; make_signing_chain uses it for a root, an intermediate and a publisher, and
 * writes only the root as the anchors file. sign_pe writes the signer and its extra certificates
 * to a bundle beside the output and hands it, with the key, to run_osslsigncode, which under Wine
 * goes through a shell script and a status file. On Windows TrustedRoot puts the root in the
 * current user's registry Root store for its lifetime; elsewhere it does nothing.
 */
#include "signing_authority.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// clang-format off: the certificate store's header needs the types of <windows.h> first; it
// defines some of OpenSSL's type names as macros, which are taken back.
#include <wincrypt.h>
// clang-format on
#undef X509_NAME
#undef X509_EXTENSIONS
#undef PKCS7_SIGNER_INFO
#endif

#include "platform/child_process.h"
#include "velmora/os_error.h"
#include "velmora/path_text.h"

namespace velmora::testing {
namespace {

// What osslsigncode answered: whether it succeeded, and its output.
struct ToolRun {
  // False when the program did not start, exited with a failure status or, under Wine, never wrote
  // its status in time.
  bool success = false;
  std::string output;
};

ToolRun run_with_process(const std::string& program, const std::vector<std::string>& args) {
  platform::ProcessInvocation invocation;
  invocation.program = program;
  invocation.args = args;
  auto run = platform::run_process(invocation);
  // A start failure becomes output text instead of an exception, so sign_pe reports both cases the
  // same way.
  if (!run) return {false, program + " did not start: " + run.error()};
  // Standard output then standard error, so both reach the message sign_pe throws.
  return {run->status.success(), run->out + run->err};
}

#ifdef _WIN32
// Wine 8's crypt32 cannot check ECDSA signatures (WinVerifyTrust answers TRUST_E_CERT_SIGNATURE):
// the Windows build's test keys are RSA, which every system checks.
EVP_PKEY* new_key() {
  return EVP_RSA_gen(2048);
}

// Under Wine the Windows build signs with the Unix osslsigncode; on Windows itself
// osslsigncode.exe must be on the search path.
using UnixName = char*(CDECL*)(const wchar_t*);
// Null outside Wine, since only Wine's kernel32 exports this name; tool_path and run_osslsigncode
// tell the two systems apart by that null.
UnixName wine_unix_name() {
  return reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// A path as the tool reads it: the Unix path under Wine.
std::string tool_path(const std::filesystem::path& path) {
  const UnixName unix_name = wine_unix_name();
  // When the Wine call is absent or answers null, the path is returned unchanged as UTF-8.
  char* name = unix_name != nullptr ? unix_name(std::filesystem::absolute(path).c_str()) : nullptr;
  if (name == nullptr) return path_utf8(path);
  std::string text(name);
  // Wine's answer is allocated on the process heap, so it is copied and then freed there.
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Wine starts a Unix program but gives no handle to wait on (the start answers "Invalid handle"),
// so the tool runs from a shell script that records its exit status in a file, which is awaited.
ToolRun run_osslsigncode(const std::vector<std::string>& args, const std::filesystem::path& stem) {
  if (wine_unix_name() == nullptr) return run_with_process("osslsigncode", args);
  namespace fs = std::filesystem;
  const fs::path script = fs::path(stem).concat(".run.sh");
  const fs::path log = fs::path(stem).concat(".run.log");
  const fs::path status = fs::path(stem).concat(".run.status");
  const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  std::string command = quoted("/usr/bin/osslsigncode");
  for (const std::string& arg : args) command += " " + quoted(arg);
  // The status goes to a .tmp file and is then renamed, so the status file appears only complete
  // and the polling loop never reads a half-written number.
  std::ofstream(script, std::ios::binary)
      << command << " > " << quoted(tool_path(log)) << " 2>&1\n"
      << "echo $? > " << quoted(tool_path(status) + ".tmp") << "\n"
      << "mv " << quoted(tool_path(status) + ".tmp") << " " << quoted(tool_path(status)) << "\n";
  // A status file left by an earlier run with the same stem would end the wait at once.
  fs::remove(status);
  // The start's answer is ignored: Wine gives nothing to wait on, so completion is learned only
  // from the status file.
  run_with_process("Z:\\bin\\sh", {tool_path(script)});
  // Polls every 10 ms for up to two minutes; on timeout the log is not read and the run fails with
  // a fixed text.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(status)) {
    if (std::chrono::steady_clock::now() > deadline) return {false, "osslsigncode did not finish"};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream log_in(log, std::ios::binary);
  std::ifstream status_in(status);
  // If the status file holds no number, the code stays -1 and the run counts as failed.
  int code = -1;
  status_in >> code;
  std::string output((std::istreambuf_iterator<char>(log_in)), std::istreambuf_iterator<char>());
  return {code == 0, output};
}
#else
EVP_PKEY* new_key() {
  return EVP_EC_gen("P-256");
}

std::string tool_path(const std::filesystem::path& path) {
  return path_utf8(path);
}

// The stem only names Wine's helper files, so it is unused here.
ToolRun run_osslsigncode(const std::vector<std::string>& args, const std::filesystem::path& /*stem*/) {
  return run_with_process("osslsigncode", args);
}
#endif

// Every OpenSSL failure becomes an exception naming `what`, which ends the calling test.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The issuer goes into the context so the authority key identifier can be taken from it; for a
  // self-signed certificate the issuer is the certificate itself.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, value);
  // The extension is added as a copy, so it is freed right after.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Writes the certificate when one is given, otherwise the private key without encryption.
void write_pem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
  std::FILE* out = std::fopen(path_utf8(file).c_str(), "w");
  check(out != nullptr, "open PEM file");
  const bool ok = cert != nullptr
                      ? PEM_write_X509(out, cert) == 1
                      : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Closed before the check, so a failed write does not leave the file open.
  std::fclose(out);
  check(ok, "write PEM");
}

}  // namespace

Credential issue_certificate(const std::filesystem::path& folder, const std::string& stem,
                             const CertSpec& invocation, const Credential* issuer) {
  Credential made;
  made.key.reset(new_key(), EVP_PKEY_free);
  made.cert.reset(X509_new(), X509_free);
  check(made.key && made.cert, "new key");
  X509* cert = made.cert.get();
  X509_set_version(cert, X509_VERSION_3);
  // Sixteen random bytes form the serial; clearing the first byte's high bit keeps the DER integer
  // positive.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(cert);
  const auto text = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); };
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, text(invocation.common_name), -1, -1, 0);
  if (!invocation.organisation.empty()) {
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, text(invocation.organisation), -1, -1, 0);
  }
  // Without an issuer the certificate signs itself: its issuer name is its own subject and its own
  // key signs it.
  X509* signer_cert = issuer != nullptr ? issuer->cert.get() : cert;
  EVP_PKEY* signer_key = issuer != nullptr ? issuer->key.get() : made.key.get();
  X509_set_issuer_name(cert, X509_get_subject_name(signer_cert));
  // Day offsets from now: the defaults -1 and 365 give a certificate valid from yesterday until a
  // year ahead.
  X509_time_adj_ex(X509_getm_notBefore(cert), static_cast<int>(invocation.valid_from_days), 0, nullptr);
  X509_time_adj_ex(X509_getm_notAfter(cert), static_cast<int>(invocation.valid_to_days), 0, nullptr);
  X509_set_pubkey(cert, made.key.get());
  // The subject key identifier hashes the public key, so set_pubkey must come before it.
  add_extension(cert, signer_cert, NID_subject_key_identifier, "hash");
  add_extension(cert, signer_cert, NID_authority_key_identifier, "keyid:always");
  switch (invocation.use) {
    case CertUse::Authority:
      add_extension(cert, signer_cert, NID_basic_constraints, "critical,CA:TRUE");
      add_extension(cert, signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
      break;
    case CertUse::CodeSigning:
      add_extension(cert, signer_cert, NID_basic_constraints, "CA:FALSE");
      add_extension(cert, signer_cert, NID_key_usage, "critical,digitalSignature");
      add_extension(cert, signer_cert, NID_ext_key_usage, "codeSigning");
      break;
    case CertUse::TimeStamping:
      add_extension(cert, signer_cert, NID_basic_constraints, "CA:FALSE");
      add_extension(cert, signer_cert, NID_key_usage, "critical,digitalSignature");
      add_extension(cert, signer_cert, NID_ext_key_usage, "critical,timeStamping");
      break;
  }
  // Signed last with SHA-256, after every field and extension, since a later change would void the
  // signature.
  check(X509_sign(cert, signer_key, EVP_sha256()) > 0, "sign certificate");
  // The same stem in the same folder overwrites the earlier files.
  made.cert_file = folder / (stem + ".pem");
  made.key_file = folder / (stem + ".key");
  write_pem(made.cert_file, cert, nullptr);
  write_pem(made.key_file, nullptr, made.key.get());
  return made;
}

void write_pem_bundle(const std::filesystem::path& file, const std::vector<const Credential*>& credentials) {
  std::FILE* out = std::fopen(path_utf8(file).c_str(), "w");
  check(out != nullptr, "open PEM bundle");
  bool ok = true;
  // After the first failed write no further certificates are written, but the file is still closed
  // and the check throws.
  for (const Credential* credential : credentials)
    ok = ok && PEM_write_X509(out, credential->cert.get()) == 1;
  std::fclose(out);
  check(ok, "write PEM bundle");
}

SignOptions SigningChain::chained(const Credential* timestamp_authority,
                                  std::optional<std::time_t> stamped_at) const {
  SignOptions options;
  // The intermediate rides in the signature, so a verifier holding only the root as anchor can
  // still build the chain to the publisher.
  options.extra_certs = {&intermediate};
  options.timestamp_authority = timestamp_authority;
  options.timestamp_time = stamped_at;
  return options;
}

SigningChain make_signing_chain(const std::filesystem::path& folder, const std::string& organisation) {
  SigningChain chain;
  // Both authorities are valid from 3000 days ago to 3650 days ahead; the publisher takes
  // CertSpec's defaults.
  chain.root = issue_certificate(
      folder, "root", {"Velmora Test Root", "Velmora Test Authority", CertUse::Authority, -3000, 3650});
  chain.intermediate = issue_certificate(
      folder, "intermediate",
      {"Velmora Test Code Signing CA", "Velmora Test Authority", CertUse::Authority, -3000, 3650},
      &chain.root);
  chain.publisher = issue_certificate(folder, "publisher", {organisation + " Code Signing", organisation},
                                      &chain.intermediate);
  chain.anchors = folder / "anchors.pem";
  // Only the root is an anchor, so the intermediate has to come from the signature itself.
  write_pem_bundle(chain.anchors, {&chain.root});
  return chain;
}

bool osslsigncode_has_builtin_tsa() {
  // The tool is asked once per process and the answer kept for later calls.
  static const bool has = [] {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // A random suffix keeps the Wine helper files of parallel test processes apart.
    const auto stem = folder / ("velmora-osslsigncode-" + std::to_string(std::random_device{}()));
    const ToolRun run = run_osslsigncode({"--help"}, stem);
    for (const char* suffix : {".run.sh", ".run.log", ".run.status"})
      std::filesystem::remove(std::filesystem::path(stem).concat(suffix));
    // Decided by whether the help text mentions -TSA-certs; a failed run has no such text and
    // gives false.
    return run.output.find("-TSA-certs") != std::string::npos;
  }();
  return has;
}

void sign_pe(const std::filesystem::path& in, const std::filesystem::path& out, const Credential& signer,
             const SignOptions& options) {
  // The bundle lists the signer first, then the extra certificates in the order given.
  const std::filesystem::path chain = std::filesystem::path(out).concat(".chain.pem");
  std::vector<const Credential*> certs{&signer};
  certs.insert(certs.end(), options.extra_certs.begin(), options.extra_certs.end());
  write_pem_bundle(chain, certs);
  std::vector<std::string> args = {
      "sign",   "-certs", tool_path(chain), "-key", tool_path(signer.key_file), "-h",
      "sha256", "-n",     "Installer"};
  if (options.timestamp_authority != nullptr) {
    const std::filesystem::path tsa_chain = std::filesystem::path(out).concat(".tsa.pem");
    write_pem_bundle(tsa_chain, {options.timestamp_authority});
    args.insert(args.end(), {"-TSA-certs", tool_path(tsa_chain), "-TSA-key",
                             tool_path(options.timestamp_authority->key_file)});
    if (options.timestamp_time) {
      // The stamp time is passed as seconds since the epoch, written as decimal text.
      args.insert(args.end(), {"-TSA-time", std::to_string(*options.timestamp_time)});
    }
  }
  args.insert(args.end(), {"-in", tool_path(in), "-out", tool_path(out)});
  // The output path is also the stem of the Wine helper files, and any earlier file there is
  // removed first.
  std::filesystem::remove(out);
  const ToolRun run = run_osslsigncode(args, out);
  if (!run.success) throw std::runtime_error("osslsigncode failed: " + run.output);
}

#ifdef _WIN32
namespace {
HCERTSTORE open_root_store() {
  // The registry provider of the current user's Root store; the header gives why this form is
  // used.
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}
}  // namespace

TrustedRoot::TrustedRoot(const Credential& root) {
  unsigned char* der = nullptr;
  // i2d_X509 allocates the DER buffer because der starts null; the context keeps its own copy of
  // the encoding, so the buffer is freed at once.
  const int length = i2d_X509(root.cert.get(), &der);
  const CERT_CONTEXT* cert = CertCreateCertificateContext(X509_ASN_ENCODING, der, static_cast<DWORD>(length));
  OPENSSL_free(der);
  cert_ = cert;
  HCERTSTORE store = open_root_store();
  const bool added =
      cert != nullptr && store != nullptr &&
      CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0;
  // Read before CertCloseStore so closing cannot replace the error code.
  const DWORD code = GetLastError();
  if (store != nullptr) CertCloseStore(store, 0);
  if (!added) throw std::runtime_error("the test root cannot be trusted: " + std::to_string(code));
}

TrustedRoot::~TrustedRoot() {
  const auto* cert = static_cast<const CERT_CONTEXT*>(cert_);
  HCERTSTORE store = open_root_store();
  if (store != nullptr && cert != nullptr) {
    // CERT_FIND_EXISTING finds the store's matching entry, and deleting that entry also frees it.
    if (const CERT_CONTEXT* found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr)) {
      CertDeleteCertificateFromStore(found);
    }
  }
  if (store != nullptr) CertCloseStore(store, 0);
  if (cert != nullptr) CertFreeCertificateContext(cert);
}

// The Windows text is the system's text for the code; the Linux reason is ignored.
std::string not_chained(const char* /*linux_reason*/, long windows_code) {
  return "the signer's certificate does not chain to a trusted root (" +
         os_error_text(static_cast<int>(windows_code)) + ")";
}
#else
// On Linux trust comes from the anchors file, so there is nothing to add or remove.
TrustedRoot::TrustedRoot(const Credential& /*root*/) {}
TrustedRoot::~TrustedRoot() = default;

std::string not_chained(const char* linux_reason, long /*windows_code*/) {
  return std::string("the signer's certificate does not chain to a trusted root (") + linux_reason + ")";
}
#endif

}  // namespace velmora::testing
