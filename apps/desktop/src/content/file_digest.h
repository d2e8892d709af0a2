// SHA-256 digests of game files and their comparison with the digests a manifest names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "velmora/digest.h"
#include "velmora/manifest/manifest.h"
#include "velmora/result.h"

namespace velmora::content {

inline constexpr std::size_t HASH_READ_SIZE = 64 * 1024;

// SHA-256 of a file as 64 lowercase hexadecimal characters, read in 64 KiB pieces; the error of
// the failed open or read otherwise.
Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path);
Result<std::string, std::error_code> sha256_file(const platform::ContainedPath& path);
// The same through a view of the game folder, for a path inside it ("/" between components).
Result<std::string, std::error_code> sha256_file(platform::ContainedView& view, std::string_view inside);
// The same, the text held in place: for passes that keep the digest of every file they look at.
Result<digest::Sha256Hex, std::error_code> sha256_file_chars(platform::ContainedView& view,
                                                             std::string_view inside);

// Digest texts are equal when they have the same length and match with ASCII case ignored.
bool digests_equal(std::string_view a, std::string_view b);

// The digest of the file at `path` when it can be computed and equals `expected`; none otherwise.
std::optional<std::string> matching_digest(const platform::ContainedPath& path, std::string_view expected);

// True when `body` may be written as the file of `file`: the entry names no digest, or the body's
// digest equals it.
bool body_matches(const manifest::ManifestFile& file, std::string_view body);

}  // namespace velmora::content
