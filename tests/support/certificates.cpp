#include "support/certificates.h"

#include <stdexcept>

#include "engine/runner.h"
#include "support/test_support.h"

namespace test_support {
namespace {

engine::CompletedProcess must_run(const engine::Command& cmd) {
  auto r = engine::_run(cmd, 60);
  if (r.returncode != 0) {
    throw std::runtime_error(cmd.front() + " failed: " + r.stdout_text + r.stderr_text);
  }
  return r;
}

}  // namespace

TestCertificate make_test_certificate(const std::string& folder, const std::string& stem,
                                      const std::string& name, const std::string& key_type) {
  const std::string key = folder + "/" + stem + ".key";
  const std::string pem = folder + "/" + stem + ".pem";
  TestCertificate c;
  c.der_path = folder + "/" + stem + ".der";
  engine::Command req = {"openssl", "req", "-x509", "-nodes", "-days", "2", "-subj", "/CN=" + name,
                         "-keyout", key, "-out", pem};
  if (key_type == "ec") {
    req.insert(req.end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
  } else {
    req.insert(req.end(), {"-newkey", key_type});
  }
  must_run(req);
  must_run({"openssl", "x509", "-in", pem, "-outform", "DER", "-out", c.der_path});
  c.der = read_file(c.der_path);
  std::string printed =
      must_run({std::string(CORVANE_SOURCE_DIR) + "/scripts/lib/publisher-key", pem}).stdout_text;
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
  c.key_sha256 = printed;
  return c;
}

}  // namespace test_support
