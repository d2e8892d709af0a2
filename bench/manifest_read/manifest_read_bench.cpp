// The steps between a manifest's HTTP body and a checked manifest, timed inside the process for a
// release of 20,000 files (about 2.8 MB of compact JSON, signed): the lossy UTF-8 reading of the
// body, parse_manifest_json, the signed compact form and the whole signature check, and
// fetch_manifest from the content service stand-in on loopback (request, body, reading, parse).
// The parse is shown beside a copy of the records it makes (their allocations alone), the signature
// check against its floor, libsodium's SHA-512 over the signed form.
// Each figure is the median of the runs, with its rate over the body.
//   bench_manifest_read [runs, default 31]
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "content/content_service.h"
#include "content_bench.h"
#include "content_service_bench.h"
#include "manifest_signing.h"
#include "velmora/digest.h"
#include "velmora/lossy_utf8.h"
#include "velmora/manifest/manifest.h"
#include "velmora/manifest/signature.h"
#include "velmora/settings.h"
#include "whole_process.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr std::size_t FILES = 20000;

// The release as the verify benchmark serves it, with a few vehicles and protected prefixes so
// that every part of the record is read.
manifest::LauncherManifest large_manifest() {
  manifest::LauncherManifest m = bench::release_manifest();
  m.bundle_url = "https://example.invalid/bundle.tar.gz";
  m.bundle_size = 1U << 30;
  m.bundle_sha256 = std::string(64, 'a');
  for (std::size_t i = 0; i < FILES; ++i) {
    const std::string path = "models/set" + std::to_string(i % 50) + "/part" + std::to_string(i) + ".img";
    m.files.push_back(
        {path, 6 * 1024 + i, digest::sha256_hex(std::to_string(i)), manifest::ManifestFileKind::Check});
  }
  for (std::uint32_t id = 400; id < 420; ++id) {
    const std::string name = "veh" + std::to_string(id);
    m.vehicles.push_back({id, name, name, "car", "H" + name, "models/" + name + ".dff", std::string(64, 'b'),
                          "models/" + name + ".txd", std::string(64, 'c'),
                          name + " 1500.0 4000.0 2.5 0.0 0.0 -0.1 85", std::to_string(id) + ", " + name});
  }
  m.protected_prefixes = {"saves/", "screenshots/", "settings.ini"};
  return m;
}

// The median time of `work` over `runs` runs; what it returns is destroyed outside the timing.
template <class F>
double median_seconds(int runs, F&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    [[maybe_unused]] const auto result = work();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return bench::median(times);
}

void print_step(const char* what, double seconds, std::size_t bytes) {
  std::printf("  %-44s median %9.3f ms  %8.1f MB/s\n", what, seconds * 1e3,
              static_cast<double>(bytes) / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 31;
  const auto keys = signing::generate_key_pair();
  const auto compact = manifest::serialize_launcher_manifest(large_manifest());
  auto signed_text = signing::sign_manifest(*compact, keys.seed_hex);
  if (!signed_text) {
    std::printf("cannot sign the manifest: %s\n", signed_text.error().c_str());
    return 1;
  }
  const std::string& body = *signed_text;
  const auto parsed = manifest::parse_manifest_json(body);
  if (!parsed || parsed->files.size() != FILES) {
    std::printf("the manifest does not read back\n");
    return 1;
  }
  const auto checked = manifest::verify_manifest_signature(*parsed, keys.public_key_hex);
  if (!checked) {
    std::printf("the signature does not hold\n");
    return 1;
  }

  std::printf("manifest of %zu files, %zu bytes, signed (%d runs each)\n", FILES, body.size(), runs);
  const double decode = median_seconds(runs, [&] { return lossy_utf8(body); });
  const double parse = median_seconds(runs, [&] { return manifest::parse_manifest_json(body); });
  // Making the same records without reading anything: the floor of any parse into them.
  const double copy = median_seconds(runs, [&] { return manifest::LauncherManifest(*parsed); });
  const double compact_form =
      median_seconds(runs, [&] { return manifest::serialize_launcher_manifest(*parsed); });
  const double signature =
      median_seconds(runs, [&] { return manifest::verify_manifest_signature(*parsed, keys.public_key_hex); });
  // The check's floor: Ed25519 hashes the whole signed form with SHA-512 (libsodium's, as the check).
  const auto message = manifest::serialize_launcher_manifest(*parsed);
  const double message_hash = median_seconds(runs, [&] {
    std::array<unsigned char, crypto_hash_sha512_BYTES> hash{};
    crypto_hash_sha512(hash.data(), reinterpret_cast<const unsigned char*>(message->data()), message->size());
    return hash;
  });
  print_step("lossy UTF-8 reading of the body", decode, body.size());
  print_step("parse_manifest_json", parse, body.size());
  print_step("copy of the parsed records (no reading)", copy, body.size());
  print_step("serialize_launcher_manifest (signed form)", compact_form, body.size());
  print_step("verify_manifest_signature (form and check)", signature, body.size());
  print_step("SHA-512 of the signed form (libsodium)", message_hash, body.size());

  // The whole fetch: request on a fresh client, body, reading and parse, from loopback.
  bench::ScratchFolder scratch("manifest-read");
  bench::write_file(scratch.path() / "release" / "manifest.json", body);
  std::filesystem::create_directories(scratch.path() / "tls");
  auto loopback = content_service::LoopbackService::start(scratch.path() / "release", scratch.path() / "tls");
  if (!loopback) {
    std::printf("cannot start the content service: %s\n", loopback.error().c_str());
    return 1;
  }
  const auto arguments = bench::loopback_arguments(**loopback);
  bench::join_loopback(arguments[0], arguments[1]);
  const double fetch =
      median_seconds(runs, [&] { return content::fetch_manifest(settings::DEFAULT_MANIFEST_URL); });
  print_step("fetch_manifest from loopback (whole)", fetch, body.size());

  // The parse alone is shown above without a target: a time in milliseconds says little on another
  // machine, and here it moves between runs of the same build with the allocator's state. The
  // signature check is held against the hash it cannot avoid.
  const bool met = bench::report_figure(
      "verify_manifest_signature, 20,000 files / SHA-512 of its signed form:", signature / message_hash, 1.5,
      "x");
  return met ? 0 : 3;
}
