// What makes a downloaded setup the one the maker published: only secure addresses, the version
// file's hash, the signer's key (as the release pins it with openssl), and no step back to an
// older version.
#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/installer_handoff.h"
#include "platform/sha256.h"
#include "platform/signature.h"
#include "update_client/update_client.h"
#ifndef _WIN32
#include "support/certificates.h"
#include "support/test_support.h"
#endif

namespace {

TEST(Sha256, KnownDigestsAcrossBlockEdgesAndPieces) {
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::sha256_hex(c.data), c.digest) << c.data.size() << " bytes";
    // Fed in uneven pieces, as the download hands it on.
    platform::Sha256 h;
    for (std::size_t at = 0; at < c.data.size(); at += 63) {
      h.update(c.data.data() + at, std::min<std::size_t>(63, c.data.size() - at));
    }
    EXPECT_EQ(h.hex_digest(), c.digest) << c.data.size() << " bytes in pieces";
  }
}

TEST(SecureAddress, HttpsOrPlainHttpToALoopbackNumberOnly) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://downloads.corvane.example/Software/Corvane/version.json", true},
      {"HTTPS://downloads.corvane.example/x", true},
      {"http://127.0.0.1:8080/Software/Corvane/version.json", true},
      {"http://127.1.2.3/x", true},
      {"http://[::1]:8080/x", true},
      {"http://downloads.corvane.example/Software/Corvane/version.json", false},
      {"http://localhost:8080/x", false},  // a name the hosts file may send anywhere
      {"http://127.0.0.1.evil.example/x", false},
      {"http://127.0.0.1@evil.example/x", false},
      {"http://127.0.0.1:80@evil.example/x", false},
      {"http://127.0.0.1\\@evil.example/x", false},
      {"http://128.0.0.1/x", false},
      {"http://127.0.0.256/x", false},
      {"http://[::2]/x", false},
      {"http://127.0.0.1:80x/x", false},
      {"ftp://downloads.corvane.example/x", false},
      {"file:///C:/Corvane_Setup.exe", false},
      {"downloads.corvane.example/x", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.allowed) {
      EXPECT_NO_THROW(update_client::require_secure_url(c.url));
      continue;
    }
    try {
      update_client::require_secure_url(c.url);
      ADD_FAILURE() << "accepted";
    } catch (const engine::RuntimeFailure& e) {
      EXPECT_NE(std::string(e.what()).find("keine https-Adresse"), std::string::npos) << e.what();
    }
  }
}

TEST(VersionFile, TheInstallerAddressAndTheHashMustBeUsable) {
  struct Case {
    const char* name;
    const char* body;
    bool offered;
    std::string sha256;
  } cases[] = {
      {"hash named", R"({"version":"1.99","sha256":" ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789 "})",
       true, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
      {"no hash", R"({"version":"1.99"})", true, ""},
      {"null hash", R"({"version":"1.99","sha256":null})", true, ""},
      {"short hash", R"({"version":"1.99","sha256":"abcdef"})", false, ""},
      {"hash not hex", R"({"version":"1.99","sha256":"zzcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"})", false, ""},
      {"hash as a number", R"({"version":"1.99","sha256":12})", false, ""},
      {"plain http installer", R"({"version":"1.99","url":"http://mirror.example/Corvane_Setup.exe"})", false, ""},
      {"loopback installer", R"({"version":"1.99","url":"http://127.0.0.1:9/Corvane_Setup.exe"})", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.offered) {
      EXPECT_THROW(update_client::detail::offer_from_version_file(
                       c.body, "1.98", "https://downloads.corvane.example/Corvane_Setup.exe"),
                   engine::UpdateCheckUnavailable);
      continue;
    }
    const auto offer = update_client::detail::offer_from_version_file(
        c.body, "1.98", "https://downloads.corvane.example/Corvane_Setup.exe");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->sha256, c.sha256);
  }
}

TEST(NoDowngrade, ASetupOlderThanTheRunningVersionIsRefused) {
  struct Case {
    const char* setup;
    bool refused;
  } cases[] = {
      {"1.99.0.0", false}, {"1.98.0.0", false}, {"1.98", false},  {"2.0.0.0", false},
      {"1.97.0.0", true},  {"1.9.0.0", true},   {"0.0.0.0", true}, {"", true},
      {"  ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    if (c.refused) {
      EXPECT_THROW(update_client::refuse_downgrade(c.setup, "1.98"), engine::RuntimeFailure);
    } else {
      EXPECT_NO_THROW(update_client::refuse_downgrade(c.setup, "1.98"));
    }
  }
}

TEST(PublisherKeys, EntriesAreNormalisedAndOnlySha256ValuesKept) {
  const std::string a(64, 'a'), b = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string colons;
  for (std::size_t i = 0; i < b.size(); i += 2) colons += (i ? ":" : "") + b.substr(i, 2);
  for (char& ch : colons) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(engine::detail::publisher_keys_from({a + ", " + colons, "  " + a + " ", "nonsense",
                                                 std::string(63, 'a'), std::string(64, 'g')}),
            (std::vector<std::string>{a, b}));
  EXPECT_TRUE(engine::detail::publisher_keys_from({""}).empty());
  // This build pins none: a development build accepts no installer.
  EXPECT_TRUE(engine::detail::built_in_publisher_keys().empty());
}

TEST(SignerJudgement, TheNameExactlyAndThenTheKey) {
  const std::string key(64, 'b');
  struct Case {
    const char* name;
    std::string signer, signer_key;
    std::vector<std::string> accepted;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"name and key", "Halvorn IT-Service", key, {std::string(64, 'a'), key}, nullptr},
      {"key in capitals", "Halvorn IT-Service", std::string(64, 'B'), {key}, nullptr},
      {"no keys asked for (Microsoft's assistant)", "Halvorn IT-Service", "", {}, nullptr},
      {"same name, another key", "Halvorn IT-Service", std::string(64, 'c'), {key},
       "nicht mit dem Schluessel des Herausgebers"},
      {"key unreadable", "Halvorn IT-Service", "", {key}, "liess sich nicht lesen"},
      {"right key, other name", "Halvorn IT-Service (Test)", key, {key}, "nicht von"},
      {"name in another case", "halvorn it-service", key, {key}, "nicht von"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      platform::detail::judge_signer("C:\\x.exe", c.signer, c.signer_key, "Halvorn IT-Service",
                                     c.accepted);
      EXPECT_EQ(c.refusal, nullptr) << "accepted";
    } catch (const platform::SignatureError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

#ifndef _WIN32
// The program's key of a certificate is what the release pins with openssl, for either kind of key.
TEST(SignerKey, IsWhatTheReleasePinsWithOpenssl) {
  test_support::TempDir dir;
  for (const char* type : {"rsa:2048", "ec"}) {
    SCOPED_TRACE(type);
    const auto cert = test_support::make_test_certificate(dir.path(), type[0] == 'r' ? "rsa" : "ec",
                                                          "Halvorn IT-Service", type);
    ASSERT_EQ(cert.key_sha256.size(), 64u) << cert.key_sha256;
    EXPECT_EQ(platform::certificate_key_sha256(cert.der), cert.key_sha256);
    // Not the certificate's own hash, which changes with every renewal.
    EXPECT_NE(platform::sha256_hex(cert.der), cert.key_sha256);
  }
}

TEST(SignerKey, BytesThatAreNoCertificateGiveNoKey) {
  test_support::TempDir dir;
  const std::string der = test_support::make_test_certificate(dir.path(), "c", "X").der;
  std::string long_length = der;
  long_length[1] = static_cast<char>(0x89);  // nine length bytes
  std::string past_the_end = der;
  past_the_end[2] = static_cast<char>(0x7f);  // the outer length claims more than there is
  const std::string cases[] = {
      "", std::string(1, '\x30'), "\x30\x03\x02\x01\x01", der.substr(0, der.size() / 2),
      der.substr(0, 40), long_length, past_the_end, std::string(300, '\xff'),
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(platform::certificate_key_sha256(bytes)) << bytes.size() << " bytes";
  }
}
#endif

}  // namespace
