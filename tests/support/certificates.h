// Throwaway code-signing certificates for the tests, made by openssl on the spot, and the key each
// one is pinned by as the release computes it (scripts/lib/publisher-key). Native build only.
#pragma once

#include <string>

namespace test_support {

struct TestCertificate {
  std::string der_path;    // the certificate, DER
  std::string der;         // its bytes
  std::string key_sha256;  // what scripts/lib/publisher-key prints for it
};

// A self-signed certificate for common name `name` with a fresh key of `key_type` ("rsa:2048",
// "ec" for P-256), written as `stem`.der into `folder`. Throws std::runtime_error with openssl's
// output when it fails.
TestCertificate make_test_certificate(const std::string& folder, const std::string& stem,
                                      const std::string& name,
                                      const std::string& key_type = "rsa:2048");

}  // namespace test_support
