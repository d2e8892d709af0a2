// Start to first paint of the page, resident memory and CPU once idle: the launcher (the build with
// the test hook, whose only addition is the report of the paint) beside a bare WebKitGTK window
// showing the same page files, in rounds under one Xvfb that alternate which goes first. The
// figures are the medians of the rounds' ratios.
//   bench_window_start [rounds, default 5]
//
// Targets: start to first paint at most 1.2 times the bare window's; the web view's processes'
// resident memory at most 1.2 times the bare window's. Idle CPU (the animated banner drawing) is
// shown beside the bare window's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"
#include "whole_process.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora::window::testing;
using Clock = std::chrono::steady_clock;

constexpr double MAX_PAINT_RATIO = 1.2;
constexpr double MAX_WEB_MEMORY_RATIO = 1.2;
constexpr auto SETTLE = std::chrono::seconds(3);       // after the paint, before anything is read
constexpr auto IDLE_WINDOW = std::chrono::seconds(5);  // over which idle CPU is taken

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

// User and system time one process has used so far, in seconds (0 when it is gone).
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After "(name) ": state is field 3 of the line; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::strtod(field.c_str(), nullptr);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The web view's processes: those the given one started.
long children_resident_kib(pid_t parent) {
  long total = 0;
  for (const auto& child : child_processes(parent)) total += resident_kib(child.pid);
  return total;
}

// CPU time of a process and of the processes it started, in seconds.
double tree_cpu_seconds(pid_t parent) {
  double total = cpu_seconds(parent);
  for (const auto& child : child_processes(parent)) total += cpu_seconds(child.pid);
  return total;
}

struct Sample {
  double paint_ms = 0;
  double cpu_to_paint_s = 0;  // the process and its web view's, from start to the paint
  long own_kib = 0;
  long web_kib = 0;
  double idle_cpu_percent = 0;  // of one core, process and web view together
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
  sample.cpu_to_paint_s = tree_cpu_seconds(child->pid());
  std::this_thread::sleep_for(SETTLE);
  const double idle_from = tree_cpu_seconds(child->pid());
  const auto idle_began = Clock::now();
  std::this_thread::sleep_for(IDLE_WINDOW);
  const double idle_cpu = tree_cpu_seconds(child->pid()) - idle_from;
  sample.idle_cpu_percent = 100 * idle_cpu / std::chrono::duration<double>(Clock::now() - idle_began).count();
  sample.own_kib = resident_kib(child->pid());
  sample.web_kib = children_resident_kib(child->pid());
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  using velmora::bench::median;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  XServer x;
  std::vector<Sample> ours;
  std::vector<Sample> bare;
  std::vector<double> paint_ratios;
  std::vector<double> web_memory_ratios;
  for (int round = 0; round < rounds; ++round) {
    velmora::testing::ScratchFolder scratch;
    const auto launcher = [&] {
      return measure([&] {
        return start_launcher(x, scratch / "launcher", {std::string(PAINT_REPORT), {}});
      });
    };
    const auto bare_window = [&] {
      return measure([&] {
        auto environment = x.environment();
        environment["XDG_DATA_HOME"] = (scratch / "bare" / "data").string();
        environment["XDG_CACHE_HOME"] = (scratch / "bare" / "cache").string();
        return std::make_unique<Child>(
            std::vector<std::string>{VELMORA_BARE_WEBKIT_WINDOW, VELMORA_PAGE_FILES_DIR}, environment);
      });
    };
    Sample a;
    Sample b;
    if (round % 2 == 0) {
      a = launcher();
      b = bare_window();
    } else {
      b = bare_window();
      a = launcher();
    }
    ours.push_back(a);
    bare.push_back(b);
    paint_ratios.push_back(a.paint_ms / b.paint_ms);
    web_memory_ratios.push_back(static_cast<double>(a.web_kib) /
                                static_cast<double>(std::max(1L, b.web_kib)));
  }
  const auto column = [](const std::vector<Sample>& samples, auto field) {
    std::vector<double> values;
    for (const auto& sample : samples) values.push_back(static_cast<double>(field(sample)));
    return median(values);
  };
  std::printf("medians of %d rounds in alternating order, same page files, 1024x640, Xvfb\n", rounds);
  std::printf("  %-40s %18s %18s\n", "", "velmora_launcher", "bare WebKitGTK");
  std::printf("  %-40s %15.0f ms %15.0f ms\n", "start to first paint, wall",
              column(ours, [](auto& s) { return s.paint_ms; }),
              column(bare, [](auto& s) { return s.paint_ms; }));
  std::printf("  %-40s %15.0f ms %15.0f ms\n", "start to first paint, CPU (with web view)",
              column(ours, [](auto& s) { return s.cpu_to_paint_s * 1e3; }),
              column(bare, [](auto& s) { return s.cpu_to_paint_s * 1e3; }));
  std::printf("  %-40s %15.1f MB %15.1f MB\n", "own resident memory, idle",
              column(ours, [](auto& s) { return s.own_kib; }) / 1024.0,
              column(bare, [](auto& s) { return s.own_kib; }) / 1024.0);
  std::printf("  %-40s %15.1f MB %15.1f MB\n", "web view processes, idle",
              column(ours, [](auto& s) { return s.web_kib; }) / 1024.0,
              column(bare, [](auto& s) { return s.web_kib; }) / 1024.0);
  std::printf("  %-40s %16.1f %% %16.1f %%\n", "idle CPU, page shown (of one core)",
              column(ours, [](auto& s) { return s.idle_cpu_percent; }),
              column(bare, [](auto& s) { return s.idle_cpu_percent; }));
  const std::string paired = ", median of " + std::to_string(rounds) + " paired runs:";
  const bool paint_met =
      velmora::bench::report_figure("window start to first paint / bare WebKitGTK window" + paired,
                                    median(paint_ratios), MAX_PAINT_RATIO, "x");
  const bool memory_met =
      velmora::bench::report_figure("web view processes' memory / bare WebKitGTK window" + paired,
                                    median(web_memory_ratios), MAX_WEB_MEMORY_RATIO, "x");
  return paint_met && memory_met ? 0 : 3;
}
