#include "test_pe.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velmora::testing {
namespace {

void put16(std::vector<unsigned char>& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<unsigned char>(value & 0xff);
  image[at + 1] = static_cast<unsigned char>(value >> 8);
}

void put32(std::vector<unsigned char>& image, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) image[at + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

// The header fields differ between PE32 and PE32+ only in the optional header's size and the offsets
// from the image base on (ImageBase and the stack and heap sizes are 8 bytes wide in PE32+).
std::vector<unsigned char> minimal_pe(std::string_view marker, bool plus) {
  std::vector<unsigned char> image(0x400, 0);
  // DOS header: "MZ", and where the PE header lies.
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3c, 0x40);
  // PE signature and COFF header: one section, an executable image.
  constexpr std::size_t pe = 0x40;
  image[pe] = 'P';
  image[pe + 1] = 'E';
  constexpr std::size_t coff = pe + 4;
  const std::uint16_t optional_size = plus ? 0xf0 : 0xe0;
  put16(image, coff + 0, plus ? 0x8664 : 0x014c);
  put16(image, coff + 2, 1);
  put16(image, coff + 16, optional_size);
  put16(image, coff + 18, plus ? 0x0022 : 0x0102);
  constexpr std::size_t opt = coff + 20;
  put16(image, opt + 0, plus ? 0x20b : 0x10b);
  put32(image, opt + 4, 0x200);               // size of code
  put32(image, opt + 16, 0x1000);             // entry point
  put32(image, opt + 20, 0x1000);             // base of code
  if (!plus) put32(image, opt + 24, 0x1000);  // base of data
  put32(image, opt + 28, 0x400000);           // image base (its low half in PE32+)
  put32(image, opt + 32, 0x1000);             // section alignment
  put32(image, opt + 36, 0x200);              // file alignment
  put16(image, opt + 40, 4);                  // operating system version
  put16(image, opt + 48, 4);                  // subsystem version
  put32(image, opt + 56, 0x2000);             // size of image
  put32(image, opt + 60, 0x200);              // size of headers
  put16(image, opt + 68, 3);                  // console subsystem
  const std::size_t sizes = opt + 72;         // stack reserve, stack commit, heap reserve, heap commit
  const std::size_t width = plus ? 8 : 4;
  const std::uint32_t values[] = {0x100000, 0x1000, 0x100000, 0x1000};
  for (std::size_t i = 0; i < 4; ++i) put32(image, sizes + i * width, values[i]);
  put32(image, sizes + 4 * width + 4, 16);  // number of data directories (all empty)
  // Section header ".text".
  const std::size_t section = opt + optional_size;
  const char name[] = ".text";
  for (std::size_t i = 0; i < 5; ++i) image[section + i] = static_cast<unsigned char>(name[i]);
  put32(image, section + 8, 0x200);    // virtual size
  put32(image, section + 12, 0x1000);  // virtual address
  put32(image, section + 16, 0x200);   // size of raw data
  put32(image, section + 20, MINIMAL_PE32_SECTION_OFFSET);
  put32(image, section + 36, 0x60000020);  // code, executable, readable
  // Section data: "ret", then the marker.
  image[MINIMAL_PE32_SECTION_OFFSET] = 0xc3;
  for (std::size_t i = 0; i < marker.size() && i + 1 < 0x200; ++i) {
    image[MINIMAL_PE32_SECTION_OFFSET + 1 + i] = static_cast<unsigned char>(marker[i]);
  }
  return image;
}

}  // namespace

std::vector<unsigned char> minimal_pe32(std::string_view marker) {
  return minimal_pe(marker, false);
}
std::vector<unsigned char> minimal_pe32_plus(std::string_view marker) {
  return minimal_pe(marker, true);
}

void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void flip_byte(const std::filesystem::path& path, std::size_t at) {
  auto bytes = read_bytes(path);
  bytes.at(at) ^= 0x5a;
  write_bytes(path, bytes);
}

}  // namespace velmora::testing
