// Stands in for a runtime installer in tests. Appends to a record file how much standard input it
// got and its installer arguments, optionally "installs" a runtime by creating a file, writes some
// output, and exits with the code it was told.
//
// Usage: velmora_installer_standin <record file> <exit code> <file to create or "-"> [arguments...]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) return 100;
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  {
    std::ofstream record(argv[1], std::ios::app);
    record << "run stdin=" << input.size();
    for (int i = 4; i < argc; ++i) record << " [" << argv[i] << "]";
    record << "\n";
  }
  if (std::string(argv[3]) != "-") std::ofstream(argv[3]) << "installed";
  // More than a pipe holds, so a caller that neither reads nor discards the output would hang.
  std::cout << std::string(256 * 1024, 'o') << std::flush;
  std::cerr << std::string(256 * 1024, 'e') << std::flush;
  return std::atoi(argv[2]);
}
