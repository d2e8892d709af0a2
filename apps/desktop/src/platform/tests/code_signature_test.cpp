/*
 * Checks verify_code_signature against minimal Windows images signed with a throwaway certificate
 * chain, comparing the error text it returns. One chain of trust anchors, intermediate and
 * publisher is built per suite. Each test gets its own scratch folder holding a freshly written
 * unsigned image and a copy of the anchors, and signs copies of that image under new names.
 * verdict() folds each result into "ok" or the error text, so every case is a string comparison,
 * with a few expectations that differ by platform.
 */
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/failure.h"
#include "signing_authority.h"
#include "support/scratch_folder.h"
#include "support/under_wine.h"
#include "test_pe.h"
#include "velmora/os_error.h"

namespace velmora::platform {
namespace {

using testing::CertSpec;
using testing::CertUse;
using testing::Credential;
using testing::SignOptions;

constexpr const char* PUBLISHER = "Velmora Test Publisher";
// Seconds in a day; the time stamps below are placed at now minus a count of days.
constexpr long DAY = 24 * 60 * 60;

using testing::CERT_E_CHAINING_CODE;
using testing::CERT_E_EXPIRED_CODE;
using testing::not_chained;

// Images are signed with osslsigncode.
class CodeSignatureTest : public ::testing::Test {
 protected:
  // One chain is built for the whole suite and dropped after its last test; the per-test members
  // below hold references into it.
  static void SetUpTestSuite() { suite_ = std::make_unique<testing::TrustedSigningChain>(PUBLISHER); }
  static void TearDownTestSuite() { suite_.reset(); }
  void SetUp() override {
    // Each test starts from the unsigned 32-bit image; a test may overwrite it before signing, as
    // the PE32+ test does.
    testing::write_bytes(unsigned_image(), testing::minimal_pe32());
    // The anchors are copied into the scratch folder so a test can delete or replace them without
    // touching the suite's chain.
    std::filesystem::copy_file(suite_->chain.anchors, anchors());
  }

  Credential issue(const std::string& stem, const CertSpec& invocation, const Credential* issuer = nullptr) {
    return testing::issue_certificate(scratch_.path(), stem, invocation, issuer);
  }
  std::filesystem::path anchors() const { return scratch_ / "anchors.pem"; }
  std::filesystem::path unsigned_image() const { return scratch_ / "unsigned.exe"; }
  // Every verdict is judged against the copied anchors and the publisher's name, so a signer under
  // another name is refused.
  CodeSignaturePolicy policy() const { return {anchors(), PUBLISHER}; }

  // What these options add is decided by the chain helper; the cases below sign with empty options
  // instead to get a chain the verifier cannot complete.
  SignOptions chained(const Credential* tsa = nullptr,
                      std::optional<std::time_t> stamped_at = std::nullopt) const {
    return suite_->chain.chained(tsa, stamped_at);
  }

  std::filesystem::path signed_by(const Credential& signer, const SignOptions& options,
                                  const std::string& name) {
    const auto out = scratch_ / name;
    testing::sign_pe(unsigned_image(), out, signer, options);
    return out;
  }
  std::filesystem::path signed_by_publisher(const std::string& name = "signed.exe") {
    return signed_by(publisher_, chained(), name);
  }

  // Collapses the result to "ok" or the error text so each case compares against one string.
  std::string verdict(const std::filesystem::path& file) const {
    const auto checked = verify_code_signature(file, policy());
    return checked.ok() ? "ok" : checked.error();
  }

  static inline std::unique_ptr<testing::TrustedSigningChain> suite_;
  testing::ScratchFolder scratch_;
  // Bound when the fixture is constructed, which gtest does after SetUpTestSuite, so suite_ is
  // already set; the references stay valid until the suite ends.
  const Credential& intermediate_ = suite_->chain.intermediate;
  const Credential& publisher_ = suite_->chain.publisher;
};

TEST_F(CodeSignatureTest, AcceptsAnImageSignedByThePublisherThroughAnIntermediate) {
  EXPECT_EQ(verdict(signed_by_publisher()), "ok");
}

TEST_F(CodeSignatureTest, TheChecksumFieldIsNotPartOfTheDigest) {
  const auto file = signed_by_publisher();
  // Counted from 0x40: past the 4-byte PE signature and the 20-byte file header, CheckSum lies 64
  // bytes into the optional header.
  testing::flip_byte(file, 0x40 + 4 + 20 + 64);  // the optional header's CheckSum
  EXPECT_EQ(verdict(file), "ok");
}

TEST_F(CodeSignatureTest, SixtyFourBitImagesAreDigestedByTheirOwnLayout) {
  testing::write_bytes(unsigned_image(), testing::minimal_pe32_plus());
  const auto file = signed_by_publisher();
  EXPECT_EQ(verdict(file), "ok");
  testing::flip_byte(file, 0x40 + 4 + 20 + 64);  // CheckSum: at the same offset in PE32+
  EXPECT_EQ(verdict(file), "ok");
  // PE32+ data directories start 112 bytes into the optional header rather than 96; entry 4, at 8
  // bytes per entry, is the certificate table, and changing it must break the check.
  testing::flip_byte(file, 0x40 + 4 + 20 + 112 + 4 * 8);  // the certificate table's directory entry
  EXPECT_NE(verdict(file), "ok");
  const auto changed = signed_by_publisher("changed.exe");
  // A byte inside the section data is covered by the digest, so the refusal names the digest
  // mismatch rather than a damaged table.
  testing::flip_byte(changed, testing::MINIMAL_PE32_SECTION_OFFSET + 1);
  EXPECT_EQ(verdict(changed), "the file's digest does not match its signature");
}

TEST_F(CodeSignatureTest, RefusesUnsignedChangedAndForeignFiles) {
  const auto changed = signed_by_publisher("changed.exe");
  testing::flip_byte(changed, testing::MINIMAL_PE32_SECTION_OFFSET + 3);
  const auto header_changed = signed_by_publisher("header-changed.exe");
  // SizeOfImage, unlike CheckSum, is covered by the digest.
  testing::flip_byte(header_changed, 0x40 + 4 + 20 + 56);  // SizeOfImage
  // Three signers that fail for separate reasons: other has another name under the trusted
  // intermediate, impostor has the publisher's name under a root outside the anchors, and stamper
  // has the publisher's name on a certificate meant only for time stamping.
  const auto other = issue("other", {"Someone Else Code Signing", "Someone Else"}, &intermediate_);
  // Issued with no issuer, this authority is its own root and does not appear in the anchors file.
  const auto unknown_root = issue("unknown-root", {"Unknown Root", "Unknown", CertUse::Authority});
  const auto impostor = issue("impostor", {"Velmora Test Publisher Code Signing", PUBLISHER}, &unknown_root);
  const auto stamper = issue("stamper", {"Timestamps", PUBLISHER, CertUse::TimeStamping}, &intermediate_);
  const auto text = scratch_ / "text.exe";
  // A shell script: readable, but not a Windows program.
  std::ofstream(text) << "#!/bin/sh\necho not a program\n";

  const struct {
    std::filesystem::path file;
    std::string reason;
  } cases[] = {{unsigned_image(), "the file carries no signature"},
               {changed, "the file's digest does not match its signature"},
               {header_changed, "the file's digest does not match its signature"},
               {signed_by(other, chained(), "other.exe"), "the signer is not Velmora Test Publisher"},
               {signed_by(impostor, {}, "impostor.exe"),
                not_chained("unable to get local issuer certificate", CERT_E_CHAINING_CODE)},
               {signed_by(publisher_, {}, "no-intermediate.exe"),
                not_chained("unable to get local issuer certificate", CERT_E_CHAINING_CODE)},
               {signed_by(stamper, chained(), "stamper.exe"),
                "the signer's certificate is not meant for signing code"},
               {text, "the file is not a Windows program"},
               {scratch_ / "missing.exe", "the file cannot be read: " + failure_text(Failure::NotFound)},
               {scratch_.path(), "the file cannot be read: " + failure_text(Failure::IsAFolder)},
               // Cut short at the NUL the path would name the text file.
               {std::filesystem::path(text).concat(std::string("\0", 1) + ".exe"),
                "the file cannot be read: " + failure_text(Failure::InvalidName)}};
  // Streaming the path onto a failed expectation names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(verdict(c.file), c.reason) << c.file;
}

TEST_F(CodeSignatureTest, DamagedCertificateTablesAreRefusedSafely) {
  // A table holding one entry of another kind whose length is not a multiple of 8.
  auto image = testing::minimal_pe32();
  // In a PE32 image the certificate table is data directory entry 4, 96 bytes into the optional
  // header; the entry's first four bytes hold the table's offset and the next four its size.
  const std::size_t entry = 0x40 + 4 + 20 + 96 + 4 * 8;
  const unsigned char table[] = {12, 0, 0, 0, 0x00, 0x02, 0x01, 0x00, 'j', 'u', 'n', 'k'};
  image[entry] = 0x00;
  image[entry + 1] = 0x04;  // offset 0x400: right after the image
  // The size field gets 12, the table's length, in its low byte.
  image[entry + 4] = sizeof table;
  image.insert(image.end(), std::begin(table), std::end(table));
  testing::write_bytes(unsigned_image(), image);
  // A table that holds no signature entry reads as no signature rather than as damage.
  EXPECT_EQ(verdict(unsigned_image()), "the file carries no signature");

  // A table that reaches past the end of the file.
  const auto signed_file = signed_by_publisher();
  auto truncated = testing::read_bytes(signed_file);
  // Dropping the last 16 bytes leaves the directory entry claiming more bytes than the file holds.
  truncated.resize(truncated.size() - 16);
  testing::write_bytes(scratch_ / "truncated.exe", truncated);
  EXPECT_EQ(verdict(scratch_ / "truncated.exe"), "the file's certificate table is damaged");

  // Every single changed byte of the signature is either refused or outside what it covers (the
  // padding after it); none may crash the check.
  const auto original = testing::read_bytes(signed_file);
  std::size_t refused = 0;
  // Each pass flips the lowest bit of one byte, from 0x400, where the first case shows the minimal
  // image ends, to the end of the file.
  for (std::size_t at = 0x400; at < original.size(); ++at) {
    auto changed = original;
    changed[at] ^= 0x01;
    testing::write_bytes(scratch_ / "flipped.exe", changed);
    if (verdict(scratch_ / "flipped.exe") != "ok") ++refused;
  }
  // At least nine flips in ten must be refused: with 3000 bytes after 0x400, that is at least 2700
  // refusals.
  EXPECT_GE(refused, (original.size() - 0x400) * 9 / 10);
}

TEST_F(CodeSignatureTest, TrustAnchorsMustBeReadable) {
  const auto file = signed_by_publisher();
  std::filesystem::remove(anchors());
#ifdef _WIN32
  // Windows: the machine's trusted roots decide and the anchors file is never read.
  EXPECT_EQ(verdict(file), "ok");
  std::ofstream(anchors()) << "no certificates here\n";
  EXPECT_EQ(verdict(file), "ok");
#else
  // Off Windows the anchors file is read, so a missing file surfaces its system error, and a file
  // of plain text is refused for holding no certificate.
  EXPECT_EQ(verdict(file), "the trusted roots cannot be read: No such file or directory (os error 2)");
  std::ofstream(anchors()) << "no certificates here\n";
  EXPECT_EQ(verdict(file), "the trusted roots file holds no certificate");
#endif
}

TEST_F(CodeSignatureTest, AnExpiredSignerNeedsATimeStampFromItsValidity) {
  if (!testing::osslsigncode_has_builtin_tsa())
    GTEST_SKIP() << "osslsigncode cannot stamp with its own time stamp authority";
  // The signer is valid from -1000 to -700 and the authority from -2000 to 2000, relative to now;
  // the stamp 800 days back falls inside the signer's window and the one 100 days back falls after
  // it.
  const auto expired =
      issue("expired", {"Velmora Test Publisher Code Signing", PUBLISHER, CertUse::CodeSigning, -1000, -700},
            &intermediate_);
  const auto tsa = issue(
      "tsa", {"Velmora Test Time Stamping", "Velmora Test Authority", CertUse::TimeStamping, -2000, 2000},
      &intermediate_);
  const std::time_t now = std::time(nullptr);
  const std::string expired_reason = not_chained("certificate has expired", CERT_E_EXPIRED_CODE);
  // With no stamp the signer is judged at the present time, long after it expired.
  EXPECT_EQ(verdict(signed_by(expired, chained(), "plain.exe")), expired_reason);
  // Wine 8 does not read the RFC 3161 time stamp and judges the signer by the present time; Linux
  // and Windows accept the stamped signature.
  EXPECT_EQ(verdict(signed_by(expired, chained(&tsa, now - 800 * DAY), "stamped.exe")),
            testing::under_wine() ? expired_reason : "ok");
  EXPECT_EQ(verdict(signed_by(expired, chained(&tsa, now - 100 * DAY), "stamped-late.exe")), expired_reason);
  // A time stamp from an authority outside the trust anchors does not count.
  const auto foreign_root =
      issue("foreign-root", {"Foreign Root", "Foreign", CertUse::Authority, -3000, 3000});
  const auto foreign_tsa = issue(
      "foreign-tsa", {"Foreign Time Stamping", "Foreign", CertUse::TimeStamping, -2000, 2000}, &foreign_root);
  EXPECT_EQ(verdict(signed_by(expired, chained(&foreign_tsa, now - 800 * DAY), "foreign-stamp.exe")),
            expired_reason);
}

}  // namespace
}  // namespace velmora::platform
