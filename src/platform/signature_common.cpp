// The portable half of the signature check: the signer's key as the certificate carries it, and
// the judgement of name and key.
#include <algorithm>

#include "platform/sha256.h"
#include "platform/signature.h"

namespace platform {
namespace {

struct Element {
  std::size_t header = 0;  // tag and length bytes
  std::size_t length = 0;  // content bytes
  unsigned char tag = 0;
  std::size_t size() const { return header + length; }
};

// The DER element at `pos`, when it lies wholly inside [pos, end). Only what a certificate uses:
// one-byte tags and definite lengths of up to four bytes.
std::optional<Element> element_at(std::string_view der, std::size_t pos, std::size_t end) {
  if (end > der.size() || pos >= end || end - pos < 2) return std::nullopt;
  Element e;
  e.tag = static_cast<unsigned char>(der[pos]);
  if ((e.tag & 0x1f) == 0x1f) return std::nullopt;
  const auto first = static_cast<unsigned char>(der[pos + 1]);
  e.header = 2;
  if (first < 0x80) {
    e.length = first;
  } else {
    const std::size_t count = first & 0x7f;
    if (count == 0 || count > 4 || end - pos - 2 < count) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
      e.length = (e.length << 8) | static_cast<unsigned char>(der[pos + 2 + i]);
    }
    e.header += count;
  }
  if (e.length > end - pos - e.header) return std::nullopt;
  return e;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::optional<std::string> certificate_key_sha256(std::string_view der) {
  // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature }
  // TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer, validity,
  //                               subject, subjectPublicKeyInfo, ... }
  const auto certificate = element_at(der, 0, der.size());
  if (!certificate || certificate->tag != 0x30) return std::nullopt;
  const std::size_t certificate_end = certificate->size();
  const auto tbs = element_at(der, certificate->header, certificate_end);
  if (!tbs || tbs->tag != 0x30) return std::nullopt;
  const std::size_t end = certificate->header + tbs->size();
  std::size_t pos = certificate->header + tbs->header;
  auto next = element_at(der, pos, end);
  if (next && next->tag == 0xa0) {
    pos += next->size();
    next = element_at(der, pos, end);
  }
  for (int skipped = 0; skipped < 5; ++skipped) {
    if (!next) return std::nullopt;
    pos += next->size();
    next = element_at(der, pos, end);
  }
  if (!next || next->tag != 0x30) return std::nullopt;
  return sha256_hex(der.substr(pos, next->size()));
}

namespace detail {

void judge_signer(const std::string& path, const std::string& signer, const std::string& signer_key,
                  const std::string& expected_publisher,
                  const std::vector<std::string>& accepted_keys) {
  if (signer != expected_publisher) {
    throw SignatureError("Die Datei " + path + " ist von \"" + signer + "\" signiert, nicht von \"" +
                         expected_publisher + "\".");
  }
  if (accepted_keys.empty()) return;
  if (signer_key.empty()) {
    throw SignatureError("Der Schluessel des Zertifikats, mit dem " + path +
                         " signiert ist, liess sich nicht lesen.");
  }
  const std::string key = lower(signer_key);
  if (std::none_of(accepted_keys.begin(), accepted_keys.end(),
                   [&](const std::string& accepted) { return lower(accepted) == key; })) {
    throw SignatureError("Die Datei " + path + " ist zwar auf den Namen \"" + signer +
                         "\" signiert, aber nicht mit dem Schluessel des Herausgebers (SHA-256 des "
                         "Schluessels: " + key + "): ein Zertifikat mit demselben Namen, das "
                         "jemand anderes erhalten hat.");
  }
}

}  // namespace detail

}  // namespace platform
