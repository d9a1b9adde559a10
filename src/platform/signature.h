// Authenticode code signatures of downloaded programs. A checked file stays open and cannot be
// written until its holder lets go, so that it cannot be swapped between the check and the start.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file is not signed, not trusted, signed by another publisher or with another key, or could
// not be checked. The text is German and names the reason.
class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The SHA-256 (64 lower-case hex digits) of the certificate's SubjectPublicKeyInfo, the DER bytes
// exactly as the certificate `der_certificate` carries them: what `openssl x509 -pubkey | openssl
// pkey -pubin -outform DER | sha256sum` prints and what the hand-off script computes from
// SignerCertificate.RawData. A key outlives the certificates issued for it, and only its owner can
// sign with it, where a name is what any authority may write into a certificate for anyone. No
// value for bytes that are not a certificate.
std::optional<std::string> certificate_key_sha256(std::string_view der_certificate);

class VerifiedFile {
 public:
  // Opens `path` with read sharing only, verifies its signature and the whole certificate chain
  // (revocation included), and compares the signer's name, taken from the same verification, with
  // `expected_publisher`; with `accepted_keys` (certificate_key_sha256 values, either case) the
  // signer's key must be one of them as well. Throws SignatureError; the file is closed again
  // then. The POSIX stand-in cannot check anything and therefore always throws.
  static std::unique_ptr<VerifiedFile> verify(const std::string& path,
                                              const std::string& expected_publisher,
                                              const std::vector<std::string>& accepted_keys = {});
  ~VerifiedFile();
  VerifiedFile(const VerifiedFile&) = delete;
  VerifiedFile& operator=(const VerifiedFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& signer() const { return signer_; }
  const std::string& signer_key_sha256() const { return key_; }
  // The product version of the file's version resource ("1.98.0.0"), empty when it has none.
  const std::string& product_version() const { return version_; }

 private:
  VerifiedFile(std::string path, std::string signer, std::string key, std::string version,
               void* handle)
      : path_(std::move(path)),
        signer_(std::move(signer)),
        key_(std::move(key)),
        version_(std::move(version)),
        handle_(handle) {}
  std::string path_;
  std::string signer_;
  std::string key_;
  std::string version_;
  void* handle_;  // Windows: the open file, deny-write
};

namespace detail {
// What follows a signature found valid: the name exactly, then, with `accepted_keys`, the key
// (`signer_key` empty: unreadable). Throws SignatureError naming `path`.
void judge_signer(const std::string& path, const std::string& signer, const std::string& signer_key,
                  const std::string& expected_publisher,
                  const std::vector<std::string>& accepted_keys);
}  // namespace detail

}  // namespace platform
