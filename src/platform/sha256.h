// SHA-256 (FIPS 180-4), in portable code so that the download's check, the signer's key and the
// tests compute it by one implementation on both builds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  // The digest as 64 lower-case hex digits; the object is used up after it.
  std::string hex_digest();

 private:
  void block(const unsigned char* p);
  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

std::string sha256_hex(std::string_view data);

// True for exactly 64 hex digits, either case.
bool is_sha256_hex(std::string_view text);

}  // namespace platform
