// SHA-256 (FIPS 180-4) through OpenSSL's libcrypto, written as 64 lowercase hexadecimal characters.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::digest {

// A digest's text held in place: 64 lowercase hexadecimal characters.
using Sha256Hex = std::array<char, 64>;

// An incremental digest: feed pieces with update(), then take the text once with finish_hex().
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view piece);
  std::string finish_hex();
  // The same text in place, for callers that keep the digests of many files and would otherwise
  // allocate one text for each.
  Sha256Hex finish_hex_chars();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace velmora::digest
