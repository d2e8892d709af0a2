// A folder of its own for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::testing {

class ScratchFolder {
 public:
  // A new folder under the system's temporary folder, named `prefix` and twelve random hexadecimal
  // digits, open to its owner only (0700 on Linux).
  explicit ScratchFolder(std::string_view prefix = "velmora-test-") {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32U) | seed());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name(prefix);
      std::uint64_t bits = random();
      for (int digit = 0; digit < 12; ++digit, bits >>= 4U) name += "0123456789abcdef"[bits & 0xFU];
      std::error_code error;
      if (fs::create_directory(base / name, error)) {
        path_ = base / name;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
        return;
      }
      if (error) throw std::runtime_error("cannot create a scratch folder: " + error.message());
    }
    throw std::runtime_error("no free scratch folder name");
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Folders a test made read-only must become usable again before they can be emptied.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); !ignored && it != fs::end(it);
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string text() const { return path_.string(); }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::testing
