// The game executable of the demo release: a program of this machine that stands where
// "gta_sa.exe" stands in a real game folder. It writes down how it was started, then runs until it
// is told to stop (SIGTERM or SIGINT) or its time is up, and ends with status 0.
//
//   VELMORA_DEMO_GAME_RECORD   file that receives the record of the start (none when unset)
//   VELMORA_DEMO_GAME_SECONDS  how long it runs unless stopped (default 10)
//
// The record, one item a line: "pid=<id>", "cwd=<working folder>", then "arg=<argument>" for
// each argument after the program name. It is written under a temporary name and renamed, so a
// reader sees it whole or not at all.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int /*signal*/) {
  stop_requested = 1;
}

bool write_record(const std::string& path, int argc, char** argv) {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "pid=" << ::getpid() << "\n";
    out << "cwd=" << (error ? std::string() : cwd.string()) << "\n";
    for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    if (!out.flush()) return false;
  }
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  if (const char* record = std::getenv("VELMORA_DEMO_GAME_RECORD"); record != nullptr && *record != '\0') {
    if (!write_record(record, argc, argv)) std::fprintf(stderr, "stand-in game: cannot write %s\n", record);
  }

  long seconds = 10;
  if (const char* text = std::getenv("VELMORA_DEMO_GAME_SECONDS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 0) seconds = value;
  }
  std::printf("stand-in game running for up to %ld s\n", seconds);
  std::fflush(stdout);
  for (long tenths = 0; tenths < seconds * 10 && stop_requested == 0; ++tenths) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
