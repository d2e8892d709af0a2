// A temporary game folder of its own for one test, removed with everything in it afterwards, and
// small file helpers for setting it up and reading it back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "support/environment.h"
#include "support/scratch_folder.h"

namespace velmora::game::testing {

namespace fs = std::filesystem;

using GameFolder = velmora::testing::ScratchFolder;

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in || fs::is_directory(path)) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using velmora::testing::ScopedEnv;

}  // namespace velmora::game::testing
