// The Installation Assistant fetched from a loopback server that the assistant address's policy
// points to, into ProgramData\Corvane\Upgrade. Nothing served here carries Microsoft's signature,
// so every download must be refused: deleted and never started (natively the check cannot succeed
// at all; it fails closed). A download that fails is deleted too, and one whose folder cannot be
// protected is never begun.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/feature_upgrade.h"
#include "platform/access.h"
#include "platform/environment.h"
#include "platform/http.h"
#include "support/address_policy.h"
#include "support/fake_pc.h"
#include "support/http_server.h"

namespace {

using test_support::HttpAnswer;

class Assistant : public testing::Test {
 protected:
  void SetUp() override {
    platform::detail::override_known_folder(platform::KnownFolder::ProgramData,
                                            program_data_.path());
    policy_.set("Win11AssistantUrl", server_.url("/fwlink/?linkid=2171764"));
  }
  void TearDown() override {
    platform::detail::override_known_folder(platform::KnownFolder::ProgramData, "");
  }

  // Where the program takes ProgramData from: the test's own sandbox.
  std::string program_data() const {
    return platform::known_folder(platform::KnownFolder::ProgramData);
  }
  std::string folder() const {
    return test_support::join(test_support::join(program_data(), "Corvane"), "Upgrade");
  }
  std::string target() const {
    return test_support::join(folder(), "Windows11InstallationAssistant.exe");
  }

  test_support::TempDir program_data_;
  test_support::HttpServer server_;
  test_support::AddressPolicy policy_;
};

// An unsigned program (the simulated PC's own, which would write a journal line if started).
TEST_F(Assistant, UnsignedDownloadIsDeletedAndNotStarted) {
  test_support::FakePc pc(nlohmann::json::object());
  server_.answer("/fwlink/?linkid=2171764", HttpAnswer::redirect(302, "/dl/assistant.exe"));
  server_.answer("/dl/assistant.exe",
                 HttpAnswer::ok(test_support::read_file(test_support::fakewin())).without_length());
  std::vector<std::string> log;
  try {
    engine::run_windows_feature_upgrade([&](const std::string& t) { log.push_back(t); });
    ADD_FAILURE() << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    // The signature's verdict, not some earlier failure of opening or writing the file.
    EXPECT_NE(std::string(e.what()).find("Die Signatur von"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::ifstream(target()).good());
  const std::vector<std::string> want = {
      "Lade Windows-11-Installationsassistent von Microsoft ...",
      "Starte Upgrade im Hintergrund (Programme und Daten bleiben erhalten) ...",
  };
  EXPECT_EQ(log, want);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(pc.journal().empty());
  const auto seen = server_.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Corvane");
}

TEST_F(Assistant, FailedDownloadReachesTheCaller) {
  EXPECT_THROW(engine::run_windows_feature_upgrade(), platform::HttpError);  // 404
}

TEST_F(Assistant, ADownloadThatDoesNotEndIsDeletedAndNotStarted) {
  test_support::FakePc pc(nlohmann::json::object());
  server_.answer("/fwlink/?linkid=2171764",
                 HttpAnswer::ok(std::string(600, 'M')).without_length().trickling(1000));
  EXPECT_THROW(engine::detail::run_windows_feature_upgrade(nullptr, 2), platform::HttpError);
  EXPECT_FALSE(std::ifstream(target()).good());
  EXPECT_TRUE(pc.journal().empty());
}

TEST_F(Assistant, AFolderThatCannotBeProtectedStopsBeforeTheDownload) {
  // A folder in the prefix's own ProgramData would stand in the way of every other test there.
  if (program_data() != program_data_.path()) GTEST_SKIP() << "ProgramData is the system's here";
#ifdef _WIN32
  GTEST_SKIP() << "an item that cannot be moved is made natively only";
#else
  // Somebody's folder, open to all, where ProgramData\Corvane should be, that cannot be moved
  // aside: it is not taken over where it stands either.
  const std::string blocker = program_data_.file("Corvane");
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(blocker)));
  std::filesystem::permissions(std::filesystem::path(blocker), std::filesystem::perms::all);
  test_support::Immovable immovable(blocker);
  if (!immovable.held()) GTEST_SKIP() << "no immutable flag here (needs root and ext4 or alike)";
  server_.answer("/fwlink/?linkid=2171764", HttpAnswer::ok("MZ"));
  try {
    engine::run_windows_feature_upgrade();
    ADD_FAILURE() << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + blocker + "\""), std::string::npos) << e.what();
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(platform::check_admins_only(blocker).admins_only);
#endif
}

}  // namespace
