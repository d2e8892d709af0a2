// The child program of the platform's contract tests, built for the system under test:
//   args A B ...   writes each argument as "<length>:<bytes>\n" to standard output
//   streams N      writes "out" to standard output, "err" to standard error, exits with N
//   input          writes the number of bytes it read from standard input
//   folder         writes its working folder (UTF-8)
//   sleep          sleeps for a minute (a child for the process list to find and kill)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes as written: no "\r" before each "\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) return 64;
  const std::string_view mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) {
      const std::string_view arg = argv[i];
      std::cout << arg.size() << ':' << arg << '\n';
    }
    return 0;
  }
  if (mode == "streams" && argc == 3) {
    std::cout << "out";
    std::cerr << "err";
    return std::atoi(argv[2]);
  }
  if (mode == "input") {
    std::size_t count = 0;
    while (std::cin.get() != std::char_traits<char>::eof()) ++count;
    std::cout << count;
    return 0;
  }
  if (mode == "folder") {
    const std::u8string folder = std::filesystem::current_path().u8string();
    std::cout.write(reinterpret_cast<const char*>(folder.data()),
                    static_cast<std::streamsize>(folder.size()));
    return 0;
  }
  if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  return 64;
}
