/*
 * Checks the embedded page files against the files the build read them from. Each Brotli stream in
 * the asset table must decode on its own to the source bytes, and lookup by key or URL must give
 * that body with its content type and headers. The images are also walked structurally: PNG chunk
 * by chunk with CRC-32, and GIF block by block to its trailer. Further tests require exact,
 * case-sensitive key matching and a fresh copy from every lookup.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "page_file_table.h"
#include "shell/app_context.h"
#include "support/page_file_cases.h"

namespace velmora::shell {
namespace {

// The file the build embedded under `key`, read from the folder it came from.
std::string source_file(std::string_view key) {
  // The folder is joined directly to the key, so keys carry their own leading slash; "/index.html"
  // is appended as it stands.
  std::ifstream in(std::string(VELMORA_EMBEDDED_PAGE_FILES_DIR) + std::string(key), std::ios::binary);
  // A missing file fails the test but still yields an empty string, so the caller's comparison
  // fails as well.
  EXPECT_TRUE(in) << key;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageFiles, EveryStoredStreamDecodesToItsFile) {
  // Rows are matched by position, so the embedded table must list the files in the same order as
  // page_files::ALL.
  ASSERT_EQ(embedded_assets().size(), std::size(page_files::ALL));
  for (std::size_t i = 0; i < std::size(page_files::ALL); ++i) {
    const auto& asset = embedded_assets()[i];
    EXPECT_EQ(asset.key, page_files::ALL[i].key);
    // Asked for by its key, the file is served with the content type the page build gave it.
    EXPECT_EQ(resolve_page_file(asset.key).content_type, page_files::ALL[i].content_type) << asset.key;
    // Each row is one complete stream that ends itself: a one-shot decode of exactly its bytes works.
    std::string expected = source_file(asset.key);
    // The 16 spare bytes let a decode that yields slightly more than the source still succeed, so
    // it shows up below as a content mismatch rather than an out-of-space error.
    std::vector<std::uint8_t> out(expected.size() + 16);
    // On input this is the buffer's capacity; on success it is the number of bytes the decoder
    // wrote.
    std::size_t out_size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(asset.data.size(), asset.data.data(), &out_size, out.data()),
              BROTLI_DECODER_RESULT_SUCCESS)
        << asset.key;
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out_size)), expected);
    // The public lookup must return the same bytes as the raw one-shot decode.
    EXPECT_EQ(get_embedded_asset(asset.key), expected) << asset.key;
  }
}

// Big-endian 32-bit number at `at`.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // For example, bytes 00 00 01 0D give 269.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    // This is the bit-by-bit reflected CRC-32 that PNG chunks carry; the mask is all ones only
    // when the low bit is set, so the polynomial is XORed in only then.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// True when every chunk of the PNG passes its checksum and the last one is IEND.
bool png_chunks_check_out(std::string_view png) {
  // Starts past the 8-byte signature, which the caller checks separately.
  std::size_t at = 8;
  std::string_view type;
  // Besides its data, every chunk takes 12 bytes: length, type and CRC.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(png, at);
    if (at + 12 + length > png.size()) return false;
    type = png.substr(at + 4, 4);
    // The CRC covers the type and the data but not the length field.
    if (crc32(png.substr(at + 4, 4 + length)) != be32(png, at + 8 + length)) return false;
    at += 12 + length;
  }
  // Leftover bytes too few to form a chunk leave at short of the size, so the check fails.
  return at == png.size() && type == "IEND";
}

// The number of images in a GIF, or nullopt when its blocks do not lead to the trailer.
std::optional<int> gif_frames(std::string_view gif) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(gif[at]); };
  const auto colour_table = [&](unsigned char flags) {
    // A table is present only when bit 0x80 is set, with 2^(n+1) three-byte entries; flags 0x87
    // give 3 * 256 = 768 bytes.
    return (flags & 0x80u) != 0 ? 3u * (1u << ((flags & 0x07u) + 1u)) : 0u;
  };
  if (gif.size() < 13) return std::nullopt;
  // The 6-byte header plus the 7-byte screen descriptor make 13; byte 10 is that descriptor's
  // packed field.
  std::size_t at = 13 + colour_table(byte(10));
  const auto skip_sub_blocks = [&] {
    while (at < gif.size() && byte(at) != 0) at += 1u + byte(at);
    ++at;
  };
  int frames = 0;
  while (at < gif.size()) {
    switch (byte(at)) {
      // The trailer counts only as the very last byte; anything after it is rejected.
      case 0x3B: return at + 1 == gif.size() ? std::optional<int>(frames) : std::nullopt;
      case 0x21:
        // Skips the introducer and the label byte.
        at += 2;
        skip_sub_blocks();
        break;
      case 0x2C:
        if (at + 10 > gif.size()) return std::nullopt;
        at += 10 + colour_table(byte(at + 9)) + 1;  // descriptor, local table, LZW code size
        skip_sub_blocks();
        ++frames;
        break;
      default: return std::nullopt;
    }
  }
  // The data ran out before a trailer was found.
  return std::nullopt;
}

TEST(PageFiles, TheImagesDecodeWhole) {
  for (const auto key : {page_files::LOGO.key, page_files::ICON_PNG.key}) {
    const auto png = get_embedded_asset(key);
    ASSERT_TRUE(png) << key;
    // Checks the PNG signature.
    EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n")) << key;
    EXPECT_TRUE(png_chunks_check_out(*png)) << key;
  }
  const auto gif = get_embedded_asset(page_files::BACKDROP.key);
  ASSERT_TRUE(gif);
  const auto frames = gif_frames(*gif);
  ASSERT_TRUE(frames);
  EXPECT_GE(*frames, 1);
  const auto ico = get_embedded_asset(page_files::ICON_ICO.key);
  ASSERT_TRUE(ico);
  EXPECT_TRUE(ico->starts_with(std::string_view("\0\0\1\0", 4)));
}

TEST(PageFiles, KeysMatchExactlyAndCaseSensitively) {
  EXPECT_TRUE(get_embedded_asset("/index.html"));
  for (const char* key :
       {"/INDEX.html", "index.html", "/index.html/", "//index.html", "/index.htm", "", "/"}) {
    // Wrong case, a missing or extra slash, a shorter extension, the empty string and the bare
    // root all miss.
    EXPECT_EQ(get_embedded_asset(key), std::nullopt) << key;
  }
}

TEST(PageFiles, EachCallDecodesIntoANewBuffer) {
  auto first = get_embedded_asset(page_files::ICON_ICO.key);
  ASSERT_TRUE(first);
  // If the stored data were shared, this write would show up in the next lookup.
  first->assign("changed");
  EXPECT_EQ(get_embedded_asset(page_files::ICON_ICO.key), source_file(page_files::ICON_ICO.key));
}

TEST(PageFiles, RequestsResolveToFilesWithTheirContentType) {
  for (const auto& c : testing::page_file_requests()) {
    SCOPED_TRACE(c.url);
    const PageFileResponse response = resolve_page_file(c.url);
    EXPECT_EQ(response.body, source_file(c.key));
    EXPECT_EQ(response.content_type, c.content_type);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", std::string(c.content_type)},
        {"Access-Control-Allow-Origin", std::string(APP_ORIGIN)}};
    // The comparison is a vector comparison, so the header order (Content-Type first) is part of
    // the contract.
    EXPECT_EQ(response.headers, headers);
  }
}

}  // namespace
}  // namespace velmora::shell
