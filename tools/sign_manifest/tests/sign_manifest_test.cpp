/*
 * Tests the signing functions directly and the `velmora-sign-manifest` tool end to end. The direct
 * tests sign a manifest and check it with the manifest verifier. They also check that malformed
 * manifests and seeds are refused. The tool test runs the binary named by `SIGN_MANIFEST_TOOL`
 * through popen, and it checks exit codes, stdout, and the permissions of the key file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "manifest_signing.h"
#include "support/scratch_folder.h"
#include "velmora/manifest/signature.h"

namespace velmora::signing {
namespace {

// The manifest has extra whitespace, a newline and an unknown "extra" member, so signing has to go
// through the parser's compact form.
constexpr const char* MANIFEST =
    "{ \"version\": \"2.0.0\", \"game\": \"gta_sa\", \"min_launcher_version\": \"1.0.0\",\n"
    "  \"files\": [ {\"path\": \"data\\\\gta.dat\", \"kind\": \"res\", \"size\": 10} ], \"extra\": true }";

TEST(ManifestSigning, SignedManifestVerifiesWithTheMatchingKeyOnly) {
  const KeyPair pair = generate_key_pair();
  auto signed_text = sign_manifest(MANIFEST, pair.seed_hex);
  ASSERT_TRUE(signed_text.ok()) << signed_text.error();
  auto parsed = manifest::parse_manifest_json(*signed_text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_TRUE(manifest::verify_manifest_signature(*parsed, pair.public_key_hex).ok());
  EXPECT_EQ(*public_key_for_seed(pair.seed_hex), pair.public_key_hex);
  // A fresh key pair's public key must not verify the signature.
  EXPECT_FALSE(manifest::verify_manifest_signature(*parsed, generate_key_pair().public_key_hex).ok());
}

TEST(ManifestSigning, RefusesMalformedInput) {
  const KeyPair pair = generate_key_pair();
  // The reader's message comes through unchanged, and the manifest is checked before the seed.
  EXPECT_EQ(sign_manifest("{}", pair.seed_hex).error(), "missing field `game` at line 1 column 2");
  // Dropping two characters leaves 62 hex digits, which is 31 bytes, and "zz" adds characters that
  // are not hex; both seeds must be refused.
  EXPECT_FALSE(sign_manifest(MANIFEST, pair.seed_hex.substr(2)).ok());
  EXPECT_FALSE(sign_manifest(MANIFEST, pair.seed_hex + "zz").ok());
}

// The command-line tool end to end: keygen writes a private key file, sign and verify agree.
TEST(ManifestSigningTool, KeygenSignVerify) {
  const velmora::testing::ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  const auto key = dir / "publisher.key";
  const auto in = dir / "manifest.json";
  const auto out = dir / "manifest.signed.json";
  std::ofstream(in) << MANIFEST;

  // `run` collects only stdout; stderr passes through unless the command redirects it. It returns
  // the exit code, or -1 when the tool did not exit normally.
  const auto run = [](const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string tool = SIGN_MANIFEST_TOOL;
  std::string public_key;
  ASSERT_EQ(run(tool + " keygen " + key.string(), &public_key), 0);
  // Removes the newline that keygen prints after the key.
  public_key.pop_back();
  EXPECT_EQ(public_key.size(), 64u);
  struct stat info {};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits, which must show owner read and write only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The key file already exists, so keygen's exclusive create fails; stderr is silenced because
  // the failure is expected.
  EXPECT_NE(run(tool + " keygen " + key.string() + " 2>/dev/null"), 0)
      << "an existing key is never overwritten";

  ASSERT_EQ(run(tool + " sign " + key.string() + " " + in.string() + " " + out.string()), 0);
  std::string verdict;
  EXPECT_EQ(run(tool + " verify " + public_key + " " + out.string(), &verdict), 0);
  EXPECT_EQ(verdict, "signature: valid\n");
  EXPECT_NE(run(tool + " verify " + generate_key_pair().public_key_hex + " " + out.string() + " 2>/dev/null"),
            0);
}

}  // namespace
}  // namespace velmora::signing
