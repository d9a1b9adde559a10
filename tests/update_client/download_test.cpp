// Downloading an installer: progress with and without a length, the file overwritten, failures
// and what they leave behind (nothing), the maximum size and the deadline.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/errors.h"
#include "platform/http.h"
#include "platform/sha256.h"
#include "support/http_server.h"
#include "support/test_support.h"
#include "update_client/update_client.h"

namespace {

using test_support::HttpAnswer;
using test_support::HttpServer;

struct DownloadCase {
  const char* name;
  std::size_t size;
  bool content_length;
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

const DownloadCase kCases[] = {
    {"with_length", 200000, true},
    {"without_length", 200000, false},
    {"exactly_one_chunk", 65536, true},
    {"empty", 0, true},
};

class Download : public testing::TestWithParam<DownloadCase> {};

TEST_P(Download, WritesTheFileAndCountsTheBytes) {
  const auto& c = GetParam();
  std::string body(c.size, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  HttpServer server;
  server.answer("/old", HttpAnswer::redirect(302, "/Corvane_Setup.exe"));
  server.answer("/Corvane_Setup.exe", c.content_length ? HttpAnswer::ok(body) : HttpAnswer::ok(body).without_length());
  test_support::TempDir dir;
  const std::string dest = dir.file("Corvane_Setup.exe");
  {
    std::ofstream(dest, std::ios::binary) << std::string(300000, 'o');  // an older, longer file
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  update_client::download_installer(server.url("/old"), dest,
                                    [&](std::uint64_t read, std::uint64_t total) {
                                      calls.emplace_back(read, total);
                                    });
  EXPECT_EQ(test_support::read_file(dest), body);
  std::uint64_t last = 0;
  for (const auto& [read, total] : calls) {
    EXPECT_GT(read, last);
    EXPECT_LE(read - last, update_client::DOWNLOAD_CHUNK_BYTES);
    EXPECT_EQ(total, c.content_length ? c.size : 0u);
    last = read;
  }
  EXPECT_EQ(last, c.size);
}

INSTANTIATE_TEST_SUITE_P(UpdateClient, Download, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateClient, DownloadOf404RaisesAndWritesNothing) {
  HttpServer server;
  test_support::TempDir dir;
  EXPECT_THROW(update_client::download_installer(server.url("/missing.exe"), dir.file("x.exe")),
               platform::HttpError);
  EXPECT_FALSE(std::ifstream(dir.file("x.exe")).good());
}

// A download that fails once the file was begun leaves nothing behind, whatever ended it.
struct FailedDownloadCase {
  const char* name;
  HttpAnswer answer;
  update_client::DownloadLimits limits;
};
void PrintTo(const FailedDownloadCase& c, std::ostream* os) { *os << c.name; }

const FailedDownloadCase kFailedCases[] = {
    {"endless_body", HttpAnswer::ok(std::string(65536, 'e')).without_length().endless(64u << 20),
     {1u << 20, 600}},
    {"broken_off_before_the_announced_end", HttpAnswer::ok(std::string(70000, 'b')).announcing(200000),
     {}},
    {"trickling_past_the_deadline", HttpAnswer::ok(std::string(600, 't')).without_length().trickling(1000),
     {1u << 20, 2}},
};

class FailedDownload : public testing::TestWithParam<FailedDownloadCase> {};

TEST_P(FailedDownload, RemovesTheFile) {
  HttpServer server;
  server.answer("/Corvane_Setup.exe", GetParam().answer);
  test_support::TempDir dir;
  const std::string dest = dir.file("Corvane_Setup.exe");
  std::uint64_t last = 0;
  EXPECT_THROW(update_client::download_installer(
                   server.url("/Corvane_Setup.exe"), dest,
                   [&](std::uint64_t read, std::uint64_t) { last = read; }, GetParam().limits),
               platform::HttpError);
  EXPECT_LE(last, GetParam().limits.max_bytes);
  EXPECT_FALSE(std::ifstream(dest).good());
}

INSTANTIATE_TEST_SUITE_P(UpdateClient, FailedDownload, testing::ValuesIn(kFailedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateClient, AnInstallerAnnouncedAboveTheMaximumIsRefusedBeforeAnyFile) {
  HttpServer server;
  server.answer("/x.exe", HttpAnswer::ok("MZ").announcing((512ll << 20) + 1));
  test_support::TempDir dir;
  try {
    update_client::download_installer(server.url("/x.exe"), dir.file("x.exe"));
    FAIL() << "no failure";
  } catch (const platform::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("erlaubt sind hoechstens 536870912 Bytes"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(std::ifstream(dir.file("x.exe")).good());
}

TEST(UpdateClient, DownloadIntoAFolderThatIsMissingRaises) {
  HttpServer server;
  server.answer("/x.exe", HttpAnswer::ok("MZ"));
  test_support::TempDir dir;
  EXPECT_THROW(update_client::download_installer(server.url("/x.exe"),
                                                 test_support::join(dir.file("nope"), "x.exe")),
               engine::RuntimeFailure);
}

}  // namespace

// The version file's hash decides whether the download is the published setup.
TEST(UpdateClient, ASetupOfAnotherHashThanTheVersionFileNamesIsRefusedAndDeleted) {
  const std::string body(150000, 's');
  const std::string published = platform::sha256_hex(body);
  std::string upper = published;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  HttpServer server;
  server.answer("/Corvane_Setup.exe", HttpAnswer::ok(body));
  server.answer("/swapped.exe", HttpAnswer::ok(body.substr(1) + "S"));
  test_support::TempDir dir;
  const std::string dest = dir.file("Corvane_Setup.exe");

  EXPECT_EQ(update_client::download_installer(server.url("/Corvane_Setup.exe"), dest, nullptr, {}, upper),
            published);
  EXPECT_EQ(test_support::read_file(dest), body);
  // Without a hash to meet, the download still reports its own.
  EXPECT_EQ(update_client::download_installer(server.url("/swapped.exe"), dest),
            platform::sha256_hex(body.substr(1) + "S"));

  try {
    update_client::download_installer(server.url("/swapped.exe"), dest, nullptr, {}, published);
    FAIL() << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_NE(std::string(e.what()).find("nicht der veroeffentlichte"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(published), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::ifstream(dest).good());
}

TEST(UpdateClient, AnInstallerAddressThatIsNotHttpsIsNeverAsked) {
  HttpServer server;
  server.answer("/Corvane_Setup.exe", HttpAnswer::ok("MZ"));
  test_support::TempDir dir;
  // The loopback server by a name instead of its number: plain http to anything but a loopback
  // number is refused before a connection.
  std::string by_name = server.url("/Corvane_Setup.exe");
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
  EXPECT_THROW(update_client::download_installer(by_name, dir.file("x.exe")), engine::RuntimeFailure);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::ifstream(dir.file("x.exe")).good());
}
