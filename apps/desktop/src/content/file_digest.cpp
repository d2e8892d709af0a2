#include "content/file_digest.h"

#include <functional>
#include <memory>
#include <span>
#include <type_traits>

#include "velmora/digest.h"

namespace velmora::content {

namespace {

// The thread's read buffer, made on its first use and kept for the thread's life. Passes hash many
// small files in a row on a few threads; a fresh buffer for each file left the allocator splitting
// the freed one for the digest's text and taking fresh pages for the next buffer.
std::span<char> read_buffer() {
  thread_local const auto buffer = std::make_unique_for_overwrite<char[]>(HASH_READ_SIZE);
  return {buffer.get(), HASH_READ_SIZE};
}

// `read_pieces(buffer, sink)` reads the file through the buffer, handing each piece to the sink;
// `finish(digest)` gives the digest's text.
template <class ReadPieces, class Finish = std::string (digest::Sha256::*)()>
auto sha256_of(const ReadPieces& read_pieces, Finish finish = &digest::Sha256::finish_hex)
    -> Result<std::invoke_result_t<Finish, digest::Sha256&>, std::error_code> {
  digest::Sha256 digest;
  auto read = read_pieces(read_buffer(), [&](std::string_view piece) { digest.update(piece); });
  if (!read) return make_error(read.error());
  return std::invoke(finish, digest);
}

}  // namespace

Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path) {
  return sha256_of([&](std::span<char> buffer, const auto& sink) {
    return platform::read_file_pieces(path, buffer, sink);
  });
}

Result<std::string, std::error_code> sha256_file(const platform::ContainedPath& path) {
  return sha256_of([&](std::span<char> buffer, const auto& sink) {
    return platform::read_file_pieces(path, buffer, sink);
  });
}

Result<std::string, std::error_code> sha256_file(platform::ContainedView& view, std::string_view inside) {
  return sha256_of(
      [&](std::span<char> buffer, const auto& sink) { return view.read_file_pieces(inside, buffer, sink); });
}

Result<digest::Sha256Hex, std::error_code> sha256_file_chars(platform::ContainedView& view,
                                                             std::string_view inside) {
  return sha256_of(
      [&](std::span<char> buffer, const auto& sink) { return view.read_file_pieces(inside, buffer, sink); },
      &digest::Sha256::finish_hex_chars);
}

bool digests_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::optional<std::string> matching_digest(const platform::ContainedPath& path, std::string_view expected) {
  auto digest = sha256_file(path);
  if (!digest || !digests_equal(*digest, expected)) return std::nullopt;
  return std::move(digest).value();
}

bool body_matches(const manifest::ManifestFile& file, std::string_view body) {
  return !file.sha256 || digests_equal(digest::sha256_hex(body), *file.sha256);
}

}  // namespace velmora::content
