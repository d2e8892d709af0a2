// Minimal, well-formed Windows program images (PE32 and PE32+, one code section) for signing tests.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace velmora::testing {

// 1 KiB: headers, and one 512-byte ".text" section that holds `marker` after a return instruction,
// so that images with different markers have different digests.
std::vector<unsigned char> minimal_pe32(std::string_view marker = "velmora test image");
// The same as a 64-bit image (PE32+).
std::vector<unsigned char> minimal_pe32_plus(std::string_view marker = "velmora test image");

// Offset of the section's data in the images above (a byte there belongs to the image digest).
inline constexpr std::size_t MINIMAL_PE32_SECTION_OFFSET = 0x200;

void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> read_bytes(const std::filesystem::path& path);
// Changes the byte at `at` of the file in place.
void flip_byte(const std::filesystem::path& path, std::size_t at);

}  // namespace velmora::testing
