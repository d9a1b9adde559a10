// The release page fetched from a loopback server that the page address's policy points to.
#include <gtest/gtest.h>

#include "engine/windows_version.h"
#include "platform/http.h"
#include "support/address_policy.h"
#include "support/http_server.h"

namespace {

using test_support::HttpAnswer;

// Each test starts its own server, stores that server's address in the policy and only then calls
// get_windows_releases, so fetching, following the redirect and parsing run as one path. One test
// expects the releases in page order, the other expects failed fetches to arrive as HttpError.
TEST(WindowsReleases, FetchedWithTheUserAgentAcrossARedirect) {
  test_support::HttpServer server;
  test_support::AddressPolicy policy;
  policy.set("Win11ReleaseInfoUrl", server.url("/old"));
  server.answer("/old", HttpAnswer::redirect(301, "/en-us/windows/release-health/windows11-release-information"));
  // The \xff between the rows is not valid UTF-8, so the second row is found only if a bad byte
  // does not end the reading.
  server.answer("/en-us/windows/release-health/windows11-release-information",
                HttpAnswer::ok("<tr><td>Version 25H2 (OS build 26200)</td></tr>\xff"
                               "<tr><td>Version 24H2 (OS build 26100)</td></tr>")
                    .without_length());
  const std::vector<engine::WindowsFeatureRelease> want = {{"25H2", 26200}, {"24H2", 26100}};
  EXPECT_EQ(engine::get_windows_releases(), want);
  const auto seen = server.requests();
  // Two requests are the redirect and its target.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Corvane");
}

TEST(WindowsReleases, FailuresReachTheCaller) {
  test_support::HttpServer server;
  test_support::AddressPolicy policy;
  policy.set("Win11ReleaseInfoUrl", server.url("/page"));
  EXPECT_THROW(engine::get_windows_releases(), platform::HttpError);  // 404
  // This page could be parsed, so the error has to come from the delay.
  server.answer("/page", HttpAnswer::ok("Version 25H2 (OS build 26200)").delayed(5000));
  EXPECT_THROW(engine::get_windows_releases(1), platform::HttpError);
}

}  // namespace
