/*
 * Tests file hashing: sha256_file hashes a path by reading it in pieces of HASH_READ_SIZE, and
 * sha256_file_chars hashes a name relative to a ContainedView. Their results are checked against
 * fixed known digests and against the in-memory sha256_hex, including sizes that end mid-piece or
 * exactly on a piece boundary. Failures are returned as system error codes, and digests_equal
 * folds only ASCII case.
 */
#include "content/file_digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content_fixture.h"
#include "support/game_folder_fixture.h"
#include "velmora/digest.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::content {
namespace {

class Sha256FileTest : public velmora::testing::GameFolderTest {};

TEST_F(Sha256FileTest, KnownDigestsAcrossReadPieceBoundaries) {
  struct Case {
    std::string content;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", testing::EMPTY_DIGEST},
      {"abc", testing::ABC_DIGEST},
      {std::string(1'000'000, 'a'), testing::MILLION_A_DIGEST},  // 15 full pieces and a partial one
  };
  for (const auto& c : cases) {
    put("file.bin", c.content);
    // Both the path form and the contained, relative form must give the same lowercase hex text.
    auto digest = sha256_file(at("file.bin"));
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, c.digest);
    EXPECT_EQ(digest::sha256_hex(c.content), c.digest);
    platform::ContainedView view{std::filesystem::path(game())};
    auto in_place = sha256_file_chars(view, "file.bin");
    ASSERT_TRUE(in_place.ok());
    EXPECT_EQ(std::string_view(in_place->data(), in_place->size()), c.digest);
  }
}

TEST_F(Sha256FileTest, ExactMultipleOfThePieceSizeMatchesTheInMemoryDigest) {
  // With exactly two full pieces, the last read finds no bytes left. The i*7+3 byte pattern,
  // wrapping at 256, makes the digest depend on the order of the pieces.
  std::string content(2 * HASH_READ_SIZE, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  put("two-pieces.bin", content);
  auto digest = sha256_file(at("two-pieces.bin"));
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(*digest, digest::sha256_hex(content));
}

TEST_F(Sha256FileTest, MissingPathAndFolderAreErrors) {
  auto missing = sha256_file(at("nope.bin"));
  ASSERT_FALSE(missing.ok());
  // Errors come back as std::error_code values comparable with std::errc.
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  std::filesystem::create_directories(at("folder"));
  auto folder = sha256_file(at("folder"));
  ASSERT_FALSE(folder.ok());
  // The system's refusal: EISDIR on Linux; on Windows a folder cannot be opened as a file at all.
#ifdef _WIN32
  EXPECT_EQ(folder.error(), std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
#else
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
#endif
  // The system would read the name only up to the NUL and hash "file.bin" in its place.
  put("file.bin", "abc");
  // The name holds a NUL right after file.bin, so opening only the part before it would hash the
  // wrong file; it must fail instead.
  auto cut_short = sha256_file(at("file.bin").string() + std::string("\0.bak", 5));
  ASSERT_FALSE(cut_short.ok());
#ifdef _WIN32
  EXPECT_EQ(cut_short.error(), std::error_code(ERROR_INVALID_NAME, std::system_category()));
#else
  EXPECT_EQ(cut_short.error(), std::errc::invalid_argument);
#endif
}

TEST(DigestsEqual, IgnoresAsciiCaseOnly) {
  // Mixed-case hex matches, but a shorter text or one with a trailing space does not.
  EXPECT_TRUE(digests_equal(testing::ABC_DIGEST, testing::upper(testing::ABC_DIGEST)));
  EXPECT_FALSE(digests_equal(testing::ABC_DIGEST, testing::ABC_DIGEST.substr(1)));
  EXPECT_FALSE(digests_equal(testing::ABC_DIGEST, std::string(testing::ABC_DIGEST) + " "));
  EXPECT_FALSE(digests_equal("\xc3\xa4", "\xc3\x84"));  // non-ASCII letters are not folded
}

}  // namespace
}  // namespace velmora::content
