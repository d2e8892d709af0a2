// Reads the page files' streams back from the executable they were placed in: each row of the
// shell's table holds exactly the stream the page build wrote for it ("<n>.br" in the folder given).
// Built with MinGW-w64 and run under Wine, it shows that the PE form of the embedding works.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "page_file_table.h"
#include "shell/page_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: page_streams_read_back STREAMS_FOLDER\n", stderr);
    return 2;
  }
  const auto assets = velmora::shell::embedded_assets();
  if (assets.size() != std::size(velmora::page_files::ALL)) {
    std::fprintf(stderr, "%zu rows, the table has %zu files\n", assets.size(),
                 std::size(velmora::page_files::ALL));
    return 1;
  }
  int failures = 0;
  for (std::size_t n = 0; n < assets.size(); ++n) {
    std::ifstream in(std::string(argv[1]) + "/" + std::to_string(n) + ".br", std::ios::binary);
    const std::string stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string embedded(assets[n].data.begin(), assets[n].data.end());
    const bool same = !stream.empty() && embedded == stream;
    if (assets[n].key != velmora::page_files::ALL[n].key || !same) {
      std::fprintf(stderr, "row %zu (%.*s): %zu bytes embedded, %zu in its stream file\n", n,
                   static_cast<int>(assets[n].key.size()), assets[n].key.data(), embedded.size(),
                   stream.size());
      ++failures;
    }
  }
  std::printf("%zu page file streams read back, %d different\n", assets.size(), failures);
  return failures == 0 ? 0 : 1;
}
