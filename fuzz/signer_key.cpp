// The signer's key walked out of a certificate's DER bytes: any bytes give a SHA-256 or nothing,
// and never a read outside them.
#include "fuzz_input.h"
#include "platform/sha256.h"
#include "platform/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view der(reinterpret_cast<const char*>(data), size);
  const auto key = platform::certificate_key_sha256(der);
  if (key && !platform::is_sha256_hex(*key)) fuzz::broken("a key that is no SHA-256");
  return 0;
}
