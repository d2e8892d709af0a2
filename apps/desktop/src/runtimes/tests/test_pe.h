// A minimal, well-formed 32-bit Windows program image (PE32, one code section) for signing tests.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace velmora::testing {

// 1 KiB: headers, and one 512-byte ".text" section that holds `marker` after a return instruction,
// so that images with different markers have different digests.
std::vector<unsigned char> minimal_pe32(std::string_view marker = "velmora test image");

// Offset of the section's data in the image above (a byte there belongs to the image digest).
inline constexpr std::size_t MINIMAL_PE32_SECTION_OFFSET = 0x200;

void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> read_bytes(const std::filesystem::path& path);

}  // namespace velmora::testing
