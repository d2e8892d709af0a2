// apply_delta_update into an empty game folder (every file missing, fetched one after another from
// the content service stand-in on loopback), against one `curl` process that fetches the same
// addresses over one connection and writes them to files.
//   bench_delta_update [file count, default 2000]
#include <velmora/settings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "content/delta_patch.h"
#include "content/delta_update.h"
#include "content_bench.h"
#include "content_service_bench.h"
#include "velmora/digest.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  bench::ScratchFolder scratch("update");
  const auto game = scratch.path() / "game";
  const auto release = scratch.path() / "release";
  const auto fetched = scratch.path() / "curl";

  manifest::LauncherManifest manifest = bench::release_manifest();
  std::ofstream curl_config(scratch.path() / "curl.cfg");
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = "data/set" + std::to_string(i % 20) + "/entry_" + std::to_string(i) + ".dat";
    const std::string content = bench::pseudo_random_bytes(256 + (i * 37) % 3840, i);
    bytes += content.size();
    bench::write_file(release / "files" / path, content);
    manifest.files.push_back(
        {path, content.size(), digest::sha256_hex(content), manifest::ManifestFileKind::Res});
    curl_config << "url = \"" << content::game_file_url(path).value() << "\"\noutput = \""
                << (fetched / path).string() << "\"\n";
  }
  curl_config.close();
  const auto loopback = bench::serve_release(scratch.path(), manifest);
  if (!loopback) return 1;
  auto& service = loopback->service();

  bench::NullEventSink events;
  content::DeltaCheckResult result;
  const double ours = bench::best_of(5, [&] {
    std::filesystem::remove_all(game);
    auto applied = content::apply_delta_update(events, game.string(), std::nullopt);
    if (!applied) std::abort();
    result = std::move(applied).value();
  });
  if (result.needs_update || result.up_to_date_files != count) {
    std::printf("unexpected result: %llu up to date\n",
                static_cast<unsigned long long>(result.up_to_date_files));
    return 1;
  }

  const std::string base(settings::CONTENT_API_BASE_URL);
  const std::string host = base.substr(std::string_view("https://").size());
  const std::size_t before = service.requests().size();
  const double curl = bench::best_of(5, [&] {
    std::filesystem::remove_all(fetched);
    bench::run_command({"curl", "--silent", "--fail", "--create-dirs", "--cacert",
                        loopback->pki().ca_file.string(), "--connect-to",
                        host + ":443:127.0.0.1:" + std::to_string(service.port()), "--config",
                        (scratch.path() / "curl.cfg").string()});
  });
  std::set<std::string> connections;
  const auto requests = service.requests();
  for (std::size_t i = before; i < requests.size(); ++i) connections.insert(requests[i].connection);

  std::printf("apply_delta_update of %zu files (%llu bytes) from the loopback service (best of 5)\n", count,
              static_cast<unsigned long long>(bytes));
  std::printf("  %-34s %9.3f ms  (%zu connections over 5 runs)\n", "curl, one process, same addresses",
              curl * 1e3, connections.size());
  bench::print_row("apply_delta_update", ours, curl, "curl (want <= 1.50x)");
  return 0;
}
