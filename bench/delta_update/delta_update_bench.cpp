// apply_delta_update into an empty game folder (every file missing, fetched one after another from
// the content service stand-in on loopback), against one `curl` process that fetches the manifest
// and the same file addresses over one connection and writes them to files. Both are whole
// processes in alternating rounds, and both trust the same certificates (the system's and the
// service's authority).
//   bench_delta_update [file count, default 2000] [rounds, default 7]
#include <velmora/settings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "content/delta_check.h"
#include "content/delta_update.h"
#include "content_bench.h"
#include "content_service_bench.h"
#include "velmora/digest.h"
#include "whole_process.h"

namespace {

using namespace velmora;

// Child mode: args[1] is the game folder, args[2] and args[3] come from loopback_arguments and go
// to join_loopback, and args[4] is the file count. It returns 0 only when the update succeeded,
// needs no further update and counted exactly that many files up to date.
int run_child(const std::vector<std::string>& args) {
  bench::join_loopback(args[2], args[3]);
  bench::NullEventSink events;
  auto applied = content::apply_delta_update(events, args[1], std::nullopt);
  return applied && !applied->needs_update && applied->up_to_date_files == std::stoul(args[4]) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "--run") return run_child(args);
  const std::size_t count = !args.empty() ? std::stoul(args[0]) : 2000;
  const int rounds = args.size() > 1 ? std::stoi(args[1]) : 7;
  bench::ScratchFolder scratch("update");
  const auto game = scratch.path() / "game";
  const auto release = scratch.path() / "release";
  const auto fetched = scratch.path() / "curl";

  manifest::LauncherManifest manifest = bench::release_manifest();
  const auto config = scratch.path() / "curl.cfg";
  // Each url/output pair is one transfer in the curl config: the manifest first, then every file,
  // so one curl process fetches them all.
  std::ofstream curl_config(config);
  curl_config << "url = \"" << settings::DEFAULT_MANIFEST_URL << "\"\noutput = \""
              << (fetched / "manifest.json").string() << "\"\n";
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = "data/set" + std::to_string(i % 20) + "/entry_" + std::to_string(i) + ".dat";
    // Sizes run from 256 to 4095 bytes; for example, i = 2 gives 256 + 74 = 330. The seed i makes
    // each file's bytes differ.
    const std::string content = bench::pseudo_random_bytes(256 + (i * 37) % 3840, i);
    bytes += content.size();
    // Files go under release/files, the folder that serve_release publishes alongside the
    // manifest.
    bench::write_file(release / "files" / path, content);
    manifest.files.push_back(
        {path, content.size(), digest::sha256_hex(content), manifest::ManifestFileKind::Res});
    curl_config << "url = \"" << content::game_file_url(path).value() << "\"\noutput = \""
                << (fetched / path).string() << "\"\n";
  }
  // Closing flushes the config before curl reads it.
  curl_config.close();
  const auto loopback = bench::serve_release(scratch.path(), manifest);
  if (!loopback) return 1;
  // These are the system certificates plus the service's authority, so curl trusts the same
  // certificates as the child.
  const auto trusted = bench::system_bundle_with(loopback->pki().ca_file, scratch.path() / "trusted.pem");

  std::vector<std::string> child = {bench::self_executable(), "--run", game.string()};
  for (auto& arg : bench::loopback_arguments(*loopback)) child.push_back(arg);
  child.push_back(std::to_string(count));
  const auto paired = bench::paired_runs(
      rounds, [&] { return bench::run_process_timed(child); },
      [&] {
        // --connect-to sends the content API host to the loopback port. --create-dirs makes the
        // folders for each output path.
        return bench::run_process_timed(
            {"curl", "--silent", "--fail", "--create-dirs", "--cacert", trusted.string(), "--connect-to",
             bench::curl_connect_to(settings::CONTENT_API_BASE_URL, *loopback), "--config", config.string()});
      },
      [&] {
        // Runs before each run, so every file is missing again for both sides.
        std::filesystem::remove_all(game);
        std::filesystem::remove_all(fetched);
      });

  std::printf("apply_delta_update of %zu files (%llu bytes) from the loopback service, whole processes\n",
              count, static_cast<unsigned long long>(bytes));
  // Exits with 3 when the ratio target of 1.0 is missed and with 1 when setup fails.
  return bench::report_paired("apply_delta_update, " + std::to_string(count) + " files", paired,
                              "curl, one process, manifest and files", 1.0)
             ? 0
             : 3;
}
