// Throughput and memory of the game bundle download.
//
// The benchmark packs a bundle of the given size (one member of pseudo-random bytes, so nothing
// compresses), serves it from the content service stand-in on loopback under the built-in bundle
// address, and then, in rounds that alternate which goes first, installs it once with download_game
// in a child process (whole process: download, `tar -x`, removal of the archive) and once with a
// shell doing the same with `curl -o` and `tar -x`, curl trusting the same certificates. The
// child's peak resident set is the command's alone. The download part (up to the "Extracting"
// event) is printed beside `curl -o` alone.
//
// Targets: at most 1.0 times the time of curl and tar (median of the paired ratios), peak resident
// set under 20 MiB.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/events.h"
#include "install/bundle_download.h"
#include "net/test_network.h"
#include "platform/child_process.h"
#include "velmora/content_service/loopback.h"
#include "velmora/settings.h"
#include "whole_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velmora::platform::ProcessInvocation;

constexpr double MAX_RATIO = 1.0;
constexpr double MAX_PEAK_MIB = 20;

std::string bundle_host() {
  std::string_view url = velmora::settings::DEFAULT_BUNDLE_URL;
  url.remove_prefix(url.find("://") + 3);
  return std::string(url.substr(0, url.find_first_of(":/")));
}

std::string bundle_path() {
  std::string_view url = velmora::settings::DEFAULT_BUNDLE_URL;
  url.remove_prefix(url.find("://") + 3);
  return std::string(url.substr(url.find('/')));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// Counts the events and notes when the extraction starts, which ends the download.
class TimingSink : public velmora::EventSink {
 public:
  bool deliver_event(std::string_view, std::string payload) override {
    ++events_;
    if (!extracting_ && payload.find("Extracting") != std::string::npos) extracting_ = Clock::now();
    return true;
  }
  std::uint64_t events() const { return events_; }
  std::optional<Clock::time_point> extracting() const { return extracting_; }

 private:
  std::uint64_t events_ = 0;
  std::optional<Clock::time_point> extracting_;
};

// Child mode: one download_game against the loopback service, results on standard output.
int run_client(std::uint16_t port, const fs::path& ca_file, const fs::path& temp, const fs::path& game) {
  velmora::net::set_test_network(velmora::net::TestNetwork{ca_file, {{bundle_host(), 443, port}}});
  TimingSink sink;
  const auto start = Clock::now();
  auto done = velmora::install::download_game(sink, game.string(), std::nullopt,
                                              velmora::install::BundleDownloadOptions{.temp_folder = temp});
  const double total = seconds_since(start);
  const double download =
      sink.extracting() ? std::chrono::duration<double>(*sink.extracting() - start).count() : total;
  std::cout << "result=" << (done ? "ok" : "failed: " + done.error()) << "\n"
            << "download_seconds=" << download << "\n"
            << "total_seconds=" << total << "\n"
            << "events=" << sink.events() << "\n"
            << "peak_rss_kib=" << peak_resident_kib() << "\n";
  return done ? 0 : 1;
}

std::map<std::string, std::string> parse_lines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// A tar archive of one member of `size` pseudo-random bytes.
bool make_bundle(const fs::path& folder, std::uint64_t size, const fs::path& out) {
  fs::create_directories(folder);
  {
    std::ofstream payload(folder / "payload.bin", std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::uint64_t written = 0; written < size;) {
      for (auto& word : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
      const auto count = std::min<std::uint64_t>(size - written, block.size() * sizeof(std::uint64_t));
      payload.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
      written += count;
    }
    if (!payload) return false;
  }
  fs::create_directories(out.parent_path());
  ProcessInvocation tar{.program = "tar",
                        .args = {"-cf", out.string(), "-C", folder.string(), "payload.bin"}};
  auto ran = velmora::platform::run_process(tar);
  fs::remove(folder / "payload.bin");
  return ran && ran->status.success();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "--client") {
    return run_client(static_cast<std::uint16_t>(std::stoul(args[1])), args[2], args[3], args[4]);
  }
  std::uint64_t size_mib = 1024;
  int rounds = 5;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size-mib" && i + 1 < args.size()) {
      size_mib = std::stoull(args[++i]);
    } else if (args[i] == "--rounds" && i + 1 < args.size()) {
      rounds = std::max(1, std::stoi(args[++i]));
    } else {
      std::cerr << "usage: " << argv[0] << " [--size-mib N] [--rounds N]\n";
      return 2;
    }
  }

  velmora::bench::ScratchFolder scratch("bundle");
  const fs::path release = scratch.path() / "release";
  const fs::path bundle = release / bundle_path().substr(1);
  const std::uint64_t size = size_mib * 1024 * 1024;

  std::cout << "bundle: " << size_mib << " MiB at " << velmora::settings::DEFAULT_BUNDLE_URL << "\n";
  if (!make_bundle(scratch.path() / "payload", size, bundle)) {
    std::cerr << "could not pack the bundle in " << scratch.path() << "\n";
    return 1;
  }
  fs::create_directories(scratch.path() / "tls");
  auto loopback = velmora::content_service::LoopbackService::start(release, scratch.path() / "tls");
  if (!loopback) {
    std::cerr << "content service: " << loopback.error() << "\n";
    return 1;
  }
  const auto port = (*loopback)->service().port();
  const fs::path ca = (*loopback)->pki().ca_file;
  const fs::path trusted = velmora::bench::system_bundle_with(ca, scratch.path() / "trusted.pem");
  const fs::path temp = scratch.path() / "temp";
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::owner_all);
  const fs::path game = scratch.path() / "game";
  const fs::path curl_out = scratch.path() / "curl.out";
  const std::string curl = "curl -sS --fail -o '" + curl_out.string() + "' --cacert '" + trusted.string() +
                           "' --connect-to " + bundle_host() + ":443:127.0.0.1:" + std::to_string(port) +
                           " '" + std::string(velmora::settings::DEFAULT_BUNDLE_URL) + "'";
  const std::string install = curl + " && tar -xf '" + curl_out.string() + "' -C '" + game.string() +
                              "' && rm '" + curl_out.string() + "'";
  const auto prepare = [&] {
    fs::remove_all(game);
    fs::create_directories(game);
  };
  const std::vector<std::string> client = {velmora::bench::self_executable(),
                                           "--client",
                                           std::to_string(port),
                                           ca.string(),
                                           temp.string(),
                                           game.string()};

  const auto paired = velmora::bench::paired_runs(
      rounds, [&] { return velmora::bench::run_process_timed(client); },
      [&] {
        return velmora::bench::run_process_timed({"sh", "-c", install});
      },
      prepare);

  // The download alone: the child's time up to the "Extracting" event beside `curl -o`.
  std::vector<double> downloads;
  std::vector<double> curl_alone;
  const fs::path values_file = scratch.path() / "client.txt";
  for (int round = 0; round < std::min(rounds, 3); ++round) {
    prepare();
    velmora::bench::run_process_timed(client, values_file.string());
    std::ifstream in(values_file);
    const auto values = parse_lines(std::string(std::istreambuf_iterator<char>(in), {}));
    if (values.count("download_seconds") == 0) return 1;
    downloads.push_back(std::stod(values.at("download_seconds")));
    std::printf("  download_game round: %s progress events\n", values.at("events").c_str());
    curl_alone.push_back(velmora::bench::run_process_timed({"sh", "-c", curl}).seconds);
    fs::remove(curl_out);
  }
  loopback->reset();

  std::printf("  %-44s median %9.3f ms\n", "download_game, download part",
              velmora::bench::median(downloads) * 1e3);
  std::printf("  %-44s median %9.3f ms\n", "curl -o alone", velmora::bench::median(curl_alone) * 1e3);
  bool met = velmora::bench::report_paired("download_game, " + std::to_string(size_mib) + " MiB bundle",
                                           paired, "curl -o then tar -x", MAX_RATIO);
  met = velmora::bench::report_figure(
            "download_game peak resident set:", static_cast<double>(paired.ours_peak_rss_kib) / 1024.0,
            MAX_PEAK_MIB, " MiB") &&
        met;
  return met ? 0 : 3;
}
