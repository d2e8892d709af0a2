// Stands in for the game in the launch tests. It records what its standard input is to
// "stdin-<pid>", then its working folder and arguments to "args-<pid>" beside its own program file
// (NUL-separated, written whole before it appears), then runs for the milliseconds that the file
// "run-ms" beside it names (none: it ends at once).
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (error) return 2;

  long run_ms = 0;
  if (std::ifstream config(folder / "run-ms"); config) config >> run_ms;

  std::string record = fs::current_path(error).string();
  for (int i = 1; i < argc; ++i) {
    record += '\0';
    record += argv[i];
  }
  std::ofstream(folder / ("stdin-" + std::to_string(::getpid())))
      << fs::read_symlink("/proc/self/fd/0", error).string();

  const std::string name = "args-" + std::to_string(::getpid());
  {
    std::ofstream out(folder / (name + ".part"), std::ios::binary);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
    if (!out) return 3;
  }
  fs::rename(folder / (name + ".part"), folder / name, error);
  if (error) return 4;

  std::this_thread::sleep_for(std::chrono::milliseconds(run_ms));
  return 0;
}
