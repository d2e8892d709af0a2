// Stands in for the game in the launch tests. It records what its standard input is to
// "stdin-<pid>", then its working folder and arguments to "args-<pid>" beside its own program file
// (NUL-separated, written whole before it appears), then runs for the milliseconds that the file
// "run-ms" beside it names (none: it ends at once). Texts are UTF-8 on either system.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

#ifdef _WIN32

std::string narrow(const wchar_t* wide) {
  return utf8(fs::path(wide));
}

fs::path own_program() {
  std::wstring name(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  name.resize(length);
  return name;
}

unsigned long own_pid() {
  return GetCurrentProcessId();
}

// The file behind the standard input handle, as the system names it (without the "\\?\" prefix).
std::string standard_input() {
  std::wstring name(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(GetStdHandle(STD_INPUT_HANDLE), name.data(),
                                                 static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= name.size()) return {};
  name.resize(length);
  if (name.starts_with(L"\\\\?\\")) name.erase(0, 4);
  return narrow(name.c_str());
}

std::vector<std::string> arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 1; wide != nullptr && i < count; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

#else

fs::path own_program() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

unsigned long own_pid() {
  return static_cast<unsigned long>(::getpid());
}

std::string standard_input() {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/0", error).string();
}

std::vector<std::string> arguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = own_program().parent_path();
  if (folder.empty()) return 2;

  long run_ms = 0;
  if (std::ifstream config(folder / "run-ms"); config) config >> run_ms;

  std::error_code error;
  std::string record = utf8(fs::current_path(error));
  for (const std::string& argument : arguments(argc, argv)) {
    record += '\0';
    record += argument;
  }
  std::ofstream(folder / ("stdin-" + std::to_string(own_pid()))) << standard_input();

  const std::string name = "args-" + std::to_string(own_pid());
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
