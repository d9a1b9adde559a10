// Authenticode code signatures of downloaded programs. A checked file stays open and cannot be
// written until its holder lets go, so that it cannot be swapped between the check and the start.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// The file is not signed, not trusted, signed by another publisher, or could not be checked. The
// text is German and names the reason.
class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VerifiedFile {
 public:
  // Opens `path` with read sharing only, verifies its signature and the whole certificate chain
  // (revocation included) and compares the signer's name, taken from the same verification, with
  // `expected_publisher`. Throws SignatureError; the file is closed again then. The POSIX stand-in
  // cannot check anything and therefore always throws.
  static std::unique_ptr<VerifiedFile> verify(const std::string& path,
                                              const std::string& expected_publisher);
  ~VerifiedFile();
  VerifiedFile(const VerifiedFile&) = delete;
  VerifiedFile& operator=(const VerifiedFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& signer() const { return signer_; }

 private:
  VerifiedFile(std::string path, std::string signer, void* handle)
      : path_(std::move(path)), signer_(std::move(signer)), handle_(handle) {}
  std::string path_;
  std::string signer_;
  void* handle_;  // Windows: the open file, deny-write
};

}  // namespace platform
