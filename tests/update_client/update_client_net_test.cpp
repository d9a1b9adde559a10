// The self-update client against a loopback server that the version address's policy points to.
#include <gtest/gtest.h>

#include "engine/installer_handoff.h"
#include "platform/http.h"
#include "support/address_policy.h"
#include "support/http_server.h"
#include "update_client/update_client.h"

namespace {

using test_support::HttpAnswer;
using test_support::HttpServer;

class SelfUpdate : public testing::Test {
 protected:
  void SetUp() override { policy_.set("VersionUrl", server_.url("/Software/Corvane/version.json")); }
  void serve(HttpAnswer a) { server_.answer("/Software/Corvane/version.json", std::move(a)); }

  HttpServer server_;
  test_support::AddressPolicy policy_;
};

TEST_F(SelfUpdate, OfferWithTheDefaultInstallerAndNoCaching) {
  policy_.set("InstallerUrl", server_.url("/mirror/Corvane_Setup.exe"));
  serve(HttpAnswer::ok(R"({"version":" 1.99 ","notes":"Neu"})"));
  const auto offer = update_client::check_for_update("1.98");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "1.99");
  EXPECT_EQ(offer->url, server_.url("/mirror/Corvane_Setup.exe"));
  EXPECT_EQ(offer->notes, "Neu");
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache");
}

TEST_F(SelfUpdate, NoNewerVersionIsNoValue) {
  serve(HttpAnswer::ok(R"({"version":"1.98"})").without_length());
  EXPECT_FALSE(update_client::check_for_update("1.98"));
}

struct UnavailableCase {
  const char* name;
  HttpAnswer answer;
};
void PrintTo(const UnavailableCase& c, std::ostream* os) { *os << c.name; }

const UnavailableCase kUnavailable[] = {
    {"not_found", HttpAnswer::with_status(404, "nope")},
    {"byte_order_mark", HttpAnswer::ok("\xEF\xBB\xBF{\"version\":\"1.99\"}")},
    {"not_utf8", HttpAnswer::ok("{\"version\":\"1.99\",\"notes\":\"f\xfcr\"}")},
    {"array", HttpAnswer::ok(R"([{"version":"1.99"}])")},
    {"html_of_a_captive_portal", HttpAnswer::ok("<html><body>Anmelden</body></html>")},
    {"endless_file", HttpAnswer::ok("{\"notes\":\"" + std::string(3u << 20, 'x') + "\"}").without_length()},
    // Beyond the 8-second limit.
    {"time_out", HttpAnswer::ok(R"({"version":"1.99"})").delayed(12000)},
};

class SelfUpdateUnavailable : public SelfUpdate,
                              public testing::WithParamInterface<UnavailableCase> {};

TEST_P(SelfUpdateUnavailable, RaisesWithTheCausesText) {
  serve(GetParam().answer);
  try {
    update_client::check_for_update("1.98");
    FAIL() << "no failure";
  } catch (const engine::UpdateCheckUnavailable& e) {
    EXPECT_STRNE(e.what(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(SelfUpdate, SelfUpdateUnavailable, testing::ValuesIn(kUnavailable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdate, APlainHttpVersionAddressIsRefusedWithoutARequest) {
  std::string by_name = server_.url("/Software/Corvane/version.json");
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
  policy_.set("VersionUrl", by_name);
  serve(HttpAnswer::ok(R"({"version":"1.99"})"));
  try {
    update_client::check_for_update("1.98");
    FAIL() << "no failure";
  } catch (const engine::UpdateCheckUnavailable& e) {
    EXPECT_NE(std::string(e.what()).find("keine https-Adresse"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SelfUpdate, AVersionFileThatNamesAPlainHttpInstallerMakesNoOffer) {
  serve(HttpAnswer::ok(R"({"version":"1.99","url":"http://downloads.corvane.example/Corvane_Setup.exe"})"));
  EXPECT_THROW(update_client::check_for_update("1.98"), engine::UpdateCheckUnavailable);
}

TEST_F(SelfUpdate, TheOfferCarriesTheVersionFilesHash) {
  const std::string hash(64, 'f');
  serve(HttpAnswer::ok(R"({"version":"1.99","sha256":")" + hash + R"("})"));
  const auto offer = update_client::check_for_update("1.98");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->sha256, hash);
}

// A company that re-signs names its own keys; a policy without one usable key leaves the build's.
TEST_F(SelfUpdate, ThePolicysPublisherKeysReplaceTheBuildsWhenOneIsUsable) {
  const std::string mine(64, 'a'), theirs(64, 'b');
  policy_.set_list("InstallerPublisherKeySha256", {mine, "  " + std::string(64, 'B') + " ", "kein Schluessel"});
  EXPECT_EQ(engine::installer_publisher_keys(), (std::vector<std::string>{mine, theirs}));
  policy_.set_list("InstallerPublisherKeySha256", {"kein Schluessel"});
  EXPECT_EQ(engine::installer_publisher_keys(), engine::detail::built_in_publisher_keys());
  // A text where a list belongs counts as unset.
  policy_.set("InstallerPublisherKeySha256", mine);
  EXPECT_EQ(engine::installer_publisher_keys(), engine::detail::built_in_publisher_keys());
}

TEST_F(SelfUpdate, AnHttpFailureStaysAttachedAsTheCause) {
  serve(HttpAnswer::with_status(500, "boom"));
  try {
    update_client::check_for_update("1.98");
    FAIL() << "no failure";
  } catch (const engine::UpdateCheckUnavailable& e) {
    ASSERT_TRUE(e.cause());
    try {
      std::rethrow_exception(e.cause());
    } catch (const platform::HttpError& cause) {
      EXPECT_EQ(cause.status(), 500);
      EXPECT_STREQ(e.what(), cause.what());
    }
  }
}

}  // namespace
