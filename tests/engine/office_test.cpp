// The Office Click-to-Run source: build comparison, the channel pattern, the registry view, the
// version check against the simulated CDN, and starting the simulated updater.
#include <gtest/gtest.h>

#include "engine/office.h"
#include "engine/system_tools.h"
#include "engine/vendor_fixture.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/fake_pc.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using nlohmann::json;
using test_support::TempDir;

constexpr const char* CURRENT = "492350f6-3a01-4f97-b9c0-c7c6ddf67d60";
constexpr const char* LTSC2024 = "7983bac0-e531-40cf-be00-fd24fe66619c";

struct VersionCase {
  const char* name;
  std::string newest;
  std::string installed;
  bool offered;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

const VersionCase kVersionCases[] = {
    {"equal", "16.0.17932.21056", "16.0.17932.21056", false},
    {"older", "16.0.17928.20000", "16.0.17932.21056", false},
    {"newer_last_part", "16.0.17932.21060", "16.0.17932.21056", true},
    {"numbers_not_text", "16.0.10", "16.0.9", true},
    {"numbers_not_text_reverse", "16.0.9", "16.0.10", false},
    {"one_part_more_is_newer", "16.0.17932.21056.1", "16.0.17932.21056", true},
    {"one_part_less_is_older", "16.0.17932", "16.0.17932.21056", false},
    {"letters_in_newest", "16.0.x", "16.0.1", false},
    {"empty_part", "16..0", "15.0", false},
    {"installed_unreadable", "16.0.2", "", false},
};

class OfficeVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(OfficeVersion, NewerBuildIsOffered) {
  EXPECT_EQ(engine::detail::office_version_newer(GetParam().newest, GetParam().installed),
            GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(Office, OfficeVersion, testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Office, VersionTuple) {
  EXPECT_EQ(engine::_office_version_tuple("16.0.17932.21056"),
            (std::vector<std::uint64_t>{16, 0, 17932, 21056}));
  EXPECT_FALSE(engine::_office_version_tuple("16.0."));
  EXPECT_FALSE(engine::_office_version_tuple(" 16.0"));
  EXPECT_FALSE(engine::_office_version_tuple("-1.0"));
  EXPECT_FALSE(engine::_office_version_tuple("99999999999999999999999.1"));
}

TEST(Office, ChannelGuidByThePatternAsWritten) {
  EXPECT_EQ(engine::detail::office_channel_guid(std::string("http://officecdn.microsoft.com/pr/") + CURRENT),
            CURRENT);
  EXPECT_EQ(engine::detail::office_channel_guid("http://officecdn.microsoft.com/pr/7983BAC0-E531-40CF-BE00-FD24FE66619C"),
            "7983BAC0-E531-40CF-BE00-FD24FE66619C");
  EXPECT_FALSE(engine::detail::office_channel_guid("http://officecdn.microsoft.com/db/" + std::string(CURRENT)));
  EXPECT_FALSE(engine::detail::office_channel_guid("/pr/492350f6-3a01"));
  EXPECT_FALSE(engine::detail::office_channel_guid(""));
}

TEST(Office, ScriptOutputReading) {
  EXPECT_EQ(engine::detail::read_office_version_output(" 16.0.17932.21056 \r\n"), "16.0.17932.21056");
  EXPECT_FALSE(engine::detail::read_office_version_output("ERROR:VersionDescriptor.xml nicht gefunden"));
  EXPECT_FALSE(engine::detail::read_office_version_output("  \r\n"));
}

engine::OfficeC2RInfo info(const std::string& channel, const std::string& version = "16.0.17932.21056") {
  return {"ProPlus2024Volume", channel, version};
}

struct CheckCase {
  const char* name;
  json office;
  std::string channel;
  std::optional<std::string> latest;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const CheckCase kCheckCases[] = {
    {"x64_build_first", {{"channels", {{LTSC2024, {{"I640Version", "16.0.17932.21060"}, {"I320Version", "16.0.1"}, {"Build", "16.0.2"}}}}}},
     std::string("http://officecdn.microsoft.com/pr/") + LTSC2024, "16.0.17932.21060"},
    {"build_only", {{"channels", {{LTSC2024, {{"Build", "16.0.17932.21070"}}}}}},
     std::string("http://officecdn.microsoft.com/pr/") + LTSC2024, "16.0.17932.21070"},
    {"guid_in_capitals", {{"channels", {{LTSC2024, {{"I640Version", "16.0.3"}}}}}},
     "http://officecdn.microsoft.com/pr/7983BAC0-E531-40CF-BE00-FD24FE66619C", "16.0.3"},
    {"manifest_without_version", {{"channels", {{LTSC2024, json::object()}}}},
     std::string("http://officecdn.microsoft.com/pr/") + LTSC2024, std::nullopt},
    {"descriptor_missing", {{"descriptor_missing", true}, {"channels", {{LTSC2024, {{"Build", "1"}}}}}},
     std::string("http://officecdn.microsoft.com/pr/") + LTSC2024, std::nullopt},
    {"download_error", {{"check_error", "Die Verbindung mit dem Remoteserver kann nicht hergestellt werden."}},
     std::string("http://officecdn.microsoft.com/pr/") + CURRENT, std::nullopt},
    {"unknown_channel", json::object(), std::string("http://officecdn.microsoft.com/pr/") + CURRENT, std::nullopt},
};

class OfficeCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(OfficeCheck, NewestBuildOrNone) {
  test_support::FakePc pc({{"office", GetParam().office}});
  EXPECT_EQ(engine::office_c2r_latest_version(info(GetParam().channel)), GetParam().latest);
  const auto calls = pc.journal("powershell");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["recogniser"], "office-version-check");
  EXPECT_EQ(calls[0]["values"]["guid"], *engine::detail::office_channel_guid(GetParam().channel));
  EXPECT_EQ(calls[0]["values"]["host"], "officecdn.microsoft.com");
  EXPECT_EQ(calls[0]["values"]["expand_by_full_path"], true);
  // The System32 the system names, never a SystemRoot or PATH the user may have set.
  EXPECT_EQ(calls[0]["values"]["expand"], engine::system_tool("expand"));
}

INSTANTIATE_TEST_SUITE_P(Office, OfficeCheck, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Office, NoChannelNoCheck) {
  test_support::FakePc pc(json::object());
  EXPECT_FALSE(engine::office_c2r_latest_version(info("")));
  EXPECT_FALSE(engine::office_c2r_update_available(info("http://example.invalid/nothing")));
  EXPECT_TRUE(pc.journal().empty());
}

TEST(Office, AHangingCheckGivesNoValue) {
  test_support::FakePc pc({{"office", {{"check_hang", true}}}});
  EXPECT_FALSE(engine::office_c2r_latest_version(info(std::string("/pr/") + CURRENT), 1.0));
}

// A check that gave no answer says why, so that "not checked" is never taken for "current".
TEST(Office, ACheckWithoutAnswerSaysWhy) {
  const std::string current = std::string("http://officecdn.microsoft.com/pr/") + CURRENT;
  const struct {
    const char* name;
    json office;
    std::string channel;
    double timeout;
    std::optional<std::string> newer;
    std::optional<std::string> failure;
  } cases[] = {
      {"no channel", json::object(), "", 30, std::nullopt,
       "Office nennt keinen Update-Kanal (CDNBaseUrl fehlt)."},
      {"a channel without its GUID", json::object(), "http://example.invalid/nothing", 30,
       std::nullopt,
       "Der Update-Kanal von Office ist unbekannt (CDNBaseUrl \"http://example.invalid/nothing\" "
       "ohne Kanal-Kennung)."},
      {"the script's error",
       {{"check_error", "Die Verbindung mit dem Remoteserver kann nicht hergestellt werden."}},
       current, 30, std::nullopt,
       "Die Verbindung mit dem Remoteserver kann nicht hergestellt werden."},
      {"no answer in time", {{"check_hang", true}}, current, 1, std::nullopt,
       "Keine Antwort innerhalb von 1 Sekunden."},
      {"current", {{"channels", {{CURRENT, {{"I640Version", "16.0.17932.21056"}}}}}}, current, 30,
       std::nullopt, std::nullopt},
      {"newer", {{"channels", {{CURRENT, {{"I640Version", "16.0.17932.21057"}}}}}}, current, 30,
       "16.0.17932.21057", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakePc pc({{"office", c.office}});
    const engine::OfficeC2RCheck check = engine::office_c2r_check(info(c.channel), c.timeout);
    EXPECT_EQ(check.newer, c.newer);
    EXPECT_EQ(check.failure, c.failure);
    // An answer, newer or not, is the channel's newest build.
    EXPECT_EQ(check.newest.has_value(), !c.failure.has_value());
  }
}

TEST(Office, UpdateOfferedOnlyForANewerBuild) {
  test_support::FakePc pc({{"office", {{"channels", {{CURRENT, {{"I640Version", "16.0.10"}}}}}}}});
  const std::string channel = std::string("http://officecdn.microsoft.com/pr/") + CURRENT;
  EXPECT_EQ(engine::office_c2r_update_available(info(channel, "16.0.9")), "16.0.10");
  EXPECT_FALSE(engine::office_c2r_update_available(info(channel, "16.0.10")));
  EXPECT_FALSE(engine::office_c2r_update_available(info(channel, "16.0.11")));
}

// The key as Click-to-Run writes it: under Wine the prefix's real HKLM, put back afterwards;
// natively the stand-in's folder of this test. One test works on the key, so none run at once.
class OfficeRegistry {
 public:
  OfficeRegistry() {
#ifndef _WIN32
    env_.set("CORVANE_REGISTRY_DIR", dir_.path());
#endif
    remove();
  }
  ~OfficeRegistry() { remove(); }
  void set(const std::string& name, const std::string& value) {
    platform::registry_write_string(platform::RegistryRoot::LocalMachine,
                                    engine::detail::OFFICE_C2R_REG_KEY, name, value);
  }
  void remove() {
#ifdef _WIN32
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration");
#else
    std::error_code ec;
    std::filesystem::remove_all(test_support::utf8_path(dir_.path()) / "HKLM", ec);
#endif
  }

 private:
  TempDir dir_;
  test_support::ScopedEnv env_;
};

TEST(Office, InstallationFromTheRegistry) {
  OfficeRegistry registry;
  EXPECT_FALSE(engine::office_c2r_info());  // no Click-to-Run Office
  registry.set("ProductReleaseIds", "ProPlus2024Volume");
  registry.set("CDNBaseUrl", std::string("http://officecdn.microsoft.com/pr/") + LTSC2024);
  EXPECT_FALSE(engine::office_c2r_info());  // VersionToReport missing
  registry.set("VersionToReport", "16.0.17932.21056");
  EXPECT_EQ(engine::office_c2r_info(),
            (engine::OfficeC2RInfo{"ProPlus2024Volume",
                                   std::string("http://officecdn.microsoft.com/pr/") + LTSC2024,
                                   "16.0.17932.21056"}));
  registry.set("ProductReleaseIds", "");
  EXPECT_EQ(engine::office_c2r_info()->product, "Office (Click-to-Run)");
}

class OfficeUpdater : public testing::Test {
 protected:
  static constexpr const char* CLIENT = "Microsoft Shared/ClickToRun/OfficeC2RClient.exe";
  test_support::MachineFolder common_{platform::KnownFolder::CommonProgramFiles, "CommonProgramFiles",
                                      {CLIENT}};
  test_support::MachineFolder common_x86_{platform::KnownFolder::CommonProgramFilesX86,
                                          "CommonProgramFiles(x86)", {CLIENT}};
};

TEST_F(OfficeUpdater, MissingUpdaterIsNamed) {
  EXPECT_FALSE(engine::find_office_c2r_client());
  try {
    engine::run_office_c2r_update();
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(),
                 "Office Click-to-Run-Updater (OfficeC2RClient.exe) wurde nicht gefunden - vermutlich "
                 "ist kein Click-to-Run-Office (u.a. LTSC 2021/2024) installiert.");
  }
}

TEST_F(OfficeUpdater, StartsTheUpdateWithoutDialogsAndReturnsItsCode) {
  const std::string rest = "Microsoft Shared/ClickToRun/OfficeC2RClient.exe";
  test_support::install_role("OfficeC2RClient", common_x86_.path(), rest);
  ASSERT_TRUE(engine::find_office_c2r_client());
  test_support::install_role("OfficeC2RClient", common_.path(), rest);
  EXPECT_EQ(engine::find_office_c2r_client()->rfind(common_.path() + platform::PATH_SEPARATOR, 0), 0u);
  test_support::FakePc pc({{"office", {{"client_lines", {"Update gestartet.  ", ""}}, {"client_exit_code", 17}}}});
  std::vector<std::string> logged;
  EXPECT_EQ(engine::run_office_c2r_update([&](const std::string& l) { logged.push_back(l); }), 17u);
  EXPECT_EQ(logged, (std::vector<std::string>{"Update gestartet."}));
  const auto calls = pc.journal("officec2rclient");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"/update", "user", "displaylevel=False", "updatepromptuser=False",
                                    "forceappshutdown=False"}));
}

}  // namespace
