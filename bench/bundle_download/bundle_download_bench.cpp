// Throughput and memory of the game bundle download.
//
// The benchmark packs a bundle of the given size (one member of pseudo-random bytes, so nothing
// compresses), serves it from the content service stand-in on loopback under the built-in bundle
// address, and then, round by round, fetches it once with `curl -o` and once with download_game.
// download_game runs in a child process of its own so that the child's peak resident set (VmHWM)
// is the command's alone; its download time ends with the "Extracting" event, before tar runs.
//
// Targets: download time at most 1.2 times curl's (medians), peak resident set under 64 MiB.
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velmora::platform::ProcessInvocation;

constexpr double MAX_RATIO = 1.2;
constexpr std::uint64_t MAX_PEAK_KIB = 64 * 1024;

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
                                              velmora::install::BundleDownloadOptions{.temp_dir = temp});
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string self_exe() {
  return fs::read_symlink("/proc/self/exe").string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "--client") {
    return run_client(static_cast<std::uint16_t>(std::stoul(args[1])), args[2], args[3], args[4]);
  }
  std::uint64_t size_mib = 1024;
  int rounds = 3;
  bool keep = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size-mib" && i + 1 < args.size()) {
      size_mib = std::stoull(args[++i]);
    } else if (args[i] == "--rounds" && i + 1 < args.size()) {
      rounds = std::max(1, std::stoi(args[++i]));
    } else if (args[i] == "--keep") {
      keep = true;
    } else {
      std::cerr << "usage: " << argv[0] << " [--size-mib N] [--rounds N] [--keep]\n";
      return 2;
    }
  }

  std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path scratch = pattern;
  const fs::path release = scratch / "release";
  const fs::path bundle = release / bundle_path().substr(1);
  const std::uint64_t size = size_mib * 1024 * 1024;

  std::cout << "bundle: " << size_mib << " MiB at " << velmora::settings::DEFAULT_BUNDLE_URL << "\n";
  if (!make_bundle(scratch / "payload", size, bundle)) {
    std::cerr << "could not pack the bundle in " << scratch << "\n";
    return 1;
  }
  const auto bundle_bytes = fs::file_size(bundle);
  fs::create_directories(scratch / "tls");
  auto loopback = velmora::content_service::LoopbackService::start(release, scratch / "tls");
  if (!loopback) {
    std::cerr << "content service: " << loopback.error() << "\n";
    return 1;
  }
  const auto port = (*loopback)->service().port();
  const fs::path ca = (*loopback)->pki().ca_file;
  const fs::path temp = scratch / "temp";
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::owner_all);

  std::vector<double> curl_times;
  std::vector<double> command_times;
  std::uint64_t peak_kib = 0;
  bool failed = false;
  for (int round = 1; round <= rounds && !failed; ++round) {
    const fs::path curl_out = scratch / "curl.out";
    ProcessInvocation curl{.program = "curl",
                           .args = {"-sS", "--fail", "-o", curl_out.string(), "--cacert", ca.string(),
                                    "--connect-to", bundle_host() + ":443:127.0.0.1:" + std::to_string(port),
                                    std::string(velmora::settings::DEFAULT_BUNDLE_URL)}};
    const auto curl_start = Clock::now();
    auto curl_run = velmora::platform::run_process(curl);
    const double curl_seconds = seconds_since(curl_start);
    if (!curl_run || !curl_run->status.success() || fs::file_size(curl_out) != bundle_bytes) {
      std::cerr << "curl failed: " << (curl_run ? curl_run->err : curl_run.error()) << "\n";
      failed = true;
      break;
    }
    fs::remove(curl_out);

    const fs::path game = scratch / "game";
    ProcessInvocation client{
        .program = self_exe(),
        .args = {"--client", std::to_string(port), ca.string(), temp.string(), game.string()}};
    auto client_run = velmora::platform::run_process(client);
    const auto values = client_run ? parse_lines(client_run->out) : std::map<std::string, std::string>{};
    fs::remove_all(game);
    if (!client_run || !client_run->status.success() || values.count("download_seconds") == 0) {
      std::cerr << "download_game failed: "
                << (client_run ? client_run->out + client_run->err : client_run.error()) << "\n";
      failed = true;
      break;
    }
    const double command_seconds = std::stod(values.at("download_seconds"));
    const std::uint64_t round_peak = std::stoull(values.at("peak_rss_kib"));
    peak_kib = std::max(peak_kib, round_peak);
    curl_times.push_back(curl_seconds);
    command_times.push_back(command_seconds);
    const double mib = static_cast<double>(bundle_bytes) / (1024.0 * 1024.0);
    std::printf(
        "round %d: curl %.2f s (%.0f MiB/s), download_game %.2f s (%.0f MiB/s, %s events, tar done at %s s), "
        "peak RSS %.1f MiB\n",
        round, curl_seconds, mib / curl_seconds, command_seconds, mib / command_seconds,
        values.at("events").c_str(), values.at("total_seconds").c_str(),
        static_cast<double>(round_peak) / 1024.0);
  }
  loopback->reset();
  if (!keep) fs::remove_all(scratch);
  if (failed) return 1;

  const double ratio = median(command_times) / median(curl_times);
  std::printf("median: curl %.2f s, download_game %.2f s, ratio %.3f (target <= %.1f): %s\n",
              median(curl_times), median(command_times), ratio, MAX_RATIO,
              ratio <= MAX_RATIO ? "ok" : "MISSED");
  std::printf("peak RSS of download_game: %.1f MiB (target < %llu MiB): %s\n",
              static_cast<double>(peak_kib) / 1024.0, static_cast<unsigned long long>(MAX_PEAK_KIB / 1024),
              peak_kib < MAX_PEAK_KIB ? "ok" : "MISSED");
  return ratio <= MAX_RATIO && peak_kib < MAX_PEAK_KIB ? 0 : 3;
}
