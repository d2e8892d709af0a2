// The cost of serving each page file: every request decodes the file's stream again, whole.
//   bench_page_files
#include <cstdio>
#include <cstdlib>
#include <string>

#include "content_bench.h"
#include "shell/page_files.h"

int main() {
  using namespace velmora;
  bench::ScratchFolder scratch("page_files");
  std::printf("page-file requests (best of 5), against `brotli -d` of the same stream to a file\n");
  for (const auto& asset : shell::embedded_assets()) {
    const std::string url = "velmora://localhost" + std::string(asset.key);
    std::size_t size = 0;
    const double ours = bench::best_of(5, [&] {
      const auto response = shell::resolve_page_file(url);
      size = response.body.size();
    });
    const auto stream = scratch.path() / "stream.br";
    bench::write_file(stream,
                      std::string(reinterpret_cast<const char*>(asset.data.data()), asset.data.size()));
    const double reference = bench::best_of(5, [&] {
      bench::run_command({"brotli", "-d", "-f", "-o", (scratch.path() / "out").string(), stream.string()});
    });
    std::printf("  %-36s %9zu -> %9zu bytes  %8.3f ms  (brotli -d process: %8.3f ms)\n",
                std::string(asset.key).c_str(), asset.data.size(), size, ours * 1e3, reference * 1e3);
  }
  return 0;
}
