// Start to first paint of the page, and resident memory once idle: the launcher (the build with
// the test hook, whose only addition is the report of the paint) beside a bare WebKitGTK window
// showing the same page files, in alternating rounds under one Xvfb.
//   bench_window_start [rounds, default 5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora::window::testing;
using Clock = std::chrono::steady_clock;

constexpr std::string_view PAINT_REPORT =
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.velmoraTest.postMessage('painted')));";

// Resident memory of one process in KiB (VmRSS), 0 when it cannot be read.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Resident memory of the processes the given one started (the web view's), in KiB.
long children_resident_kib(pid_t parent) {
  long total = 0;
  for (const auto& child : velmora::window::testing::child_processes(parent))
    total += resident_kib(child.pid);
  return total;
}

struct Sample {
  double paint_ms = 0;
  long own_kib = 0;
  long web_kib = 0;
};

Sample measure(const std::function<std::unique_ptr<Child>()>& start) {
  const auto began = Clock::now();
  auto child = start();
  const auto painted = child->wait_for_report("painted");
  Sample sample;
  if (!painted) {
    std::fprintf(stderr, "no paint reported:\n%s\n%s\n", child->out().c_str(), child->err().c_str());
    std::exit(1);
  }
  sample.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // idle
  sample.own_kib = resident_kib(child->pid());
  sample.web_kib = children_resident_kib(child->pid());
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  XServer x;
  std::vector<Sample> ours;
  std::vector<Sample> bare;
  for (int round = 0; round < rounds; ++round) {
    velmora::testing::ScratchFolder scratch;
    ours.push_back(measure([&] {
      return start_launcher(x, scratch / "launcher", {std::string(PAINT_REPORT), {}});
    }));
    bare.push_back(measure([&] {
      auto environment = x.environment();
      environment["XDG_DATA_HOME"] = (scratch / "bare" / "data").string();
      environment["XDG_CACHE_HOME"] = (scratch / "bare" / "cache").string();
      return std::make_unique<Child>(
          std::vector<std::string>{VELMORA_BARE_WEBKIT_WINDOW, VELMORA_PAGE_FILES_DIR}, environment);
    }));
  }
  const auto column = [](const std::vector<Sample>& samples, auto field) {
    std::vector<double> values;
    for (const auto& sample : samples) values.push_back(static_cast<double>(field(sample)));
    return median(values);
  };
  std::printf("median of %d rounds, same page files, 1024x640, Xvfb\n", rounds);
  std::printf("%-28s %16s %16s\n", "", "velmora_launcher", "bare WebKitGTK");
  std::printf("%-28s %13.0f ms %13.0f ms\n", "start to first paint",
              column(ours, [](auto& s) { return s.paint_ms; }),
              column(bare, [](auto& s) { return s.paint_ms; }));
  std::printf("%-28s %13.1f MB %13.1f MB\n", "own resident memory, idle",
              column(ours, [](auto& s) { return s.own_kib; }) / 1024.0,
              column(bare, [](auto& s) { return s.own_kib; }) / 1024.0);
  std::printf("%-28s %13.1f MB %13.1f MB\n", "web view processes, idle",
              column(ours, [](auto& s) { return s.web_kib; }) / 1024.0,
              column(bare, [](auto& s) { return s.web_kib; }) / 1024.0);
  return 0;
}
