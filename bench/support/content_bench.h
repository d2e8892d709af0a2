// Small helpers shared by the content benchmarks: a scratch folder, deterministic file contents,
// best-of-N timing and running a reference command in the same run.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/events.h"
#include "support/scratch_folder.h"
#include "velmora/manifest/manifest.h"

extern char** environ;

namespace velmora::bench {

// A scratch folder of the tests' kind, named for the benchmark ("velmora-bench-<name>-" and twelve
// random hexadecimal digits), removed with everything in it at the end.
class ScratchFolder : public testing::ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) : testing::ScratchFolder("velmora-bench-" + name + "-") {}
};

// `size` bytes that differ from file to file (seeded by `seed`), cheap to make.
inline std::string pseudo_random_bytes(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    for (std::size_t b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<char>(state >> (8 * b));
  }
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The shortest of `runs` timings of `work`, in seconds.
inline double best_of(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The median of the timings (the upper one of the middle two for an even count).
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

struct ProcessRun {
  double seconds = 0;              // from the start of the process to its end
  double cpu_seconds = 0;          // user and system time of it and of the children it waited for
  std::uint64_t peak_rss_kib = 0;  // its peak resident set
};

// Runs a program (found on PATH) to its end, standard output to `stdout_file`, standard error to
// /dev/null. Throws when it cannot start or does not exit with 0.
inline ProcessRun run_process_timed(const std::vector<std::string>& argv,
                                    const std::string& stdout_file = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  const auto cpu = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds, cpu(usage.ru_utime) + cpu(usage.ru_stime), static_cast<std::uint64_t>(usage.ru_maxrss)};
}

// The machine's load while a figure is taken: the one-minute average of runnable tasks beside the
// number of cores. Figures taken under a load near the core count tell little about this program.
struct MachineLoad {
  double one_minute = 0;
  unsigned cores = 1;
};

inline MachineLoad machine_load() {
  MachineLoad load;
  double averages[1] = {0};
  if (::getloadavg(averages, 1) == 1) load.one_minute = averages[0];
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  load.cores = online > 0 ? static_cast<unsigned>(online) : 1U;
  return load;
}

// The same, untimed.
inline void run_command(const std::vector<std::string>& argv, const std::string& stdout_file = "/dev/null") {
  (void)run_process_timed(argv, stdout_file);
}

// Reads every byte of the file once so that it sits in the page cache.
inline void warm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

// A release manifest without files, to be filled by the benchmark.
inline manifest::LauncherManifest release_manifest() {
  manifest::LauncherManifest m;
  m.game = "gta_sa";
  m.version = "1";
  m.min_launcher_version = "1.0.0";
  return m;
}

class NullEventSink : public EventSink {
 public:
  bool deliver_event(std::string_view, std::string) override { return true; }
};

inline void print_row(const char* what, double seconds, double reference_seconds, const char* reference) {
  std::printf("  %-34s %9.3f ms   %6.2fx the time of %s\n", what, seconds * 1e3, seconds / reference_seconds,
              reference);
}

}  // namespace velmora::bench
