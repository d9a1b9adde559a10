// The running Windows version from its registry values, the published releases from the page's
// text, which of them are newer, and the Windows 11 requirement check.
#include <gtest/gtest.h>

#include "engine/windows_version.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "support/fake_pc.h"

namespace {

using engine::WindowsFeatureRelease;
using engine::WindowsVersionInfo;
using nlohmann::json;
using Releases = std::vector<WindowsFeatureRelease>;

struct PageCase {
  const char* name;
  std::string page;
  Releases releases;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

const PageCase kPageCases[] = {
    {"each_name_once_26h1_skipped",
     "<td>Version 24H2 (OS build 26100)</td> Version 23H2 (OS build 22631) "
     "<p>Version 24H2 (OS build 26100)</p> Version 26H1 (OS build 28000) x Version 24H2 (OS build 26100)",
     {{"24H2", 26100}, {"23H2", 22631}}},
    {"lower_case_version", "version 24H2 (OS build 26100)", {}},
    {"os_missing", "Version 24H2 (build 26100)", {}},
    {"lower_case_h", "Version 24h2 (OS build 26100)", {}},
    {"four_digit_build", "Version 24H2 (OS build 2610)", {}},
    {"blanks_before_the_parenthesis", "Version 24H2   (OS build 26100)", {{"24H2", 26100}}},
    {"line_break_before_the_parenthesis", "Version 24H2\r\n\t(OS build 26100)", {{"24H2", 26100}}},
    {"no_blank_before_the_parenthesis", "Version 24H2(OS build 26100)", {{"24H2", 26100}}},
    {"highest_build_per_name", "Version 24H2 (OS build 26100) Version 24H2 (OS build 26120)",
     {{"24H2", 26120}}},
    {"same_build_by_name_descending",
     "Version 24H2 (OS build 26100) Version 25H2 (OS build 26100)",
     {{"25H2", 26100}, {"24H2", 26100}}},
    {"six_digits_take_the_first_five", "Version 24H2 (OS build 261001)", {{"24H2", 26100}}},
    {"sorted_by_build", "Version 22H2 (OS build 22621) Version 25H2 (OS build 26200) "
                        "Version 21H2 (OS build 22000)",
     {{"25H2", 26200}, {"22H2", 22621}, {"21H2", 22000}}},
    {"cut_off_at_the_end", "Version 24H2 (OS build 261", {}},
    {"cut_off_after_the_word", "Version 2", {}},
    {"empty", "", {}},
    {"version_twice_then_a_match", "Version Version 23H2 (OS build 22631)", {{"23H2", 22631}}},
    {"replacement_characters_around", "\xEF\xBF\xBDVersion 23H2 (OS build 22631)\xEF\xBF\xBD",
     {{"23H2", 22631}}},
};

class ReleasePage : public testing::TestWithParam<PageCase> {};

TEST_P(ReleasePage, GivesTheReleases) {
  EXPECT_EQ(engine::detail::parse_windows_releases(GetParam().page), GetParam().releases);
}

INSTANTIATE_TEST_SUITE_P(WindowsVersion, ReleasePage, testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsVersion, AHostilePageOfRepeatsEndsWithNothing) {
  std::string page;
  for (int i = 0; i < 200000; ++i) page += "Version 2";
  EXPECT_TRUE(engine::detail::parse_windows_releases(page).empty());
}

const Releases kPublished = {{"25H2", 26200}, {"24H2", 26100}, {"23H2", 22631}};

struct NewerCase {
  const char* name;
  WindowsVersionInfo info;
  Releases newer;
};
void PrintTo(const NewerCase& c, std::ostream* os) { *os << c.name; }

const NewerCase kNewerCases[] = {
    {"windows_10_takes_all", {"Windows 10 Pro", "22H2", 19045, 0}, kPublished},
    {"windows_11_24h2_on_its_base_build", {"Windows 11 Pro", "24H2", 26100, 0}, {{"25H2", 26200}}},
    {"windows_11_25h2", {"Windows 11 Pro", "25H2", 26200, 0}, {}},
    {"equal_build_lower_case_same_name", {"Windows 11 Pro", "24h2", 26100, 0}, {{"25H2", 26200}}},
    {"newer_than_everything", {"Windows 11 Pro", "26H2", 27000, 0}, {}},
};

class NewerReleases : public testing::TestWithParam<NewerCase> {};

TEST_P(NewerReleases, InTheOrderGiven) {
  EXPECT_EQ(engine::newer_windows_releases(GetParam().info, kPublished), GetParam().newer);
}

INSTANTIATE_TEST_SUITE_P(WindowsVersion, NewerReleases, testing::ValuesIn(kNewerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsVersion, EqualBuildsCompareTheNames) {
  const WindowsVersionInfo running{"Windows 11 Pro", "24h2", 26100, 0};
  EXPECT_EQ(engine::newer_windows_releases(running, {{"24H2", 26100}}), Releases{});
  EXPECT_EQ(engine::newer_windows_releases(running, {{"25H2", 26100}}), (Releases{{"25H2", 26100}}));
}

platform::RegistryValue text(const std::string& s) { return {s, std::nullopt}; }
platform::RegistryValue number(std::uint64_t n) { return {std::nullopt, n}; }

struct RegistryCase {
  const char* name;
  std::map<std::string, platform::RegistryValue> values;
  WindowsVersionInfo info;
};
void PrintTo(const RegistryCase& c, std::ostream* os) { *os << c.name; }

const RegistryCase kRegistryCases[] = {
    {"windows_11_named_windows_10",
     {{"ProductName", text("Windows 10 Pro")}, {"CurrentBuildNumber", text("22631")},
      {"DisplayVersion", text("23H2")}, {"UBR", number(4890)}},
     {"Windows 11 Pro", "23H2", 22631, 4890}},
    {"windows_10_stays",
     {{"ProductName", text("Windows 10 Pro")}, {"CurrentBuildNumber", text("19045")},
      {"DisplayVersion", text("22H2")}, {"UBR", number(5371)}},
     {"Windows 10 Pro", "22H2", 19045, 5371}},
    {"threshold_itself", {{"ProductName", text("Windows 10 Home")}, {"CurrentBuildNumber", text("22000")}},
     {"Windows 11 Home", "", 22000, 0}},
    {"release_id_when_no_display_version",
     {{"ProductName", text("Windows 10 Enterprise")}, {"CurrentBuildNumber", text("17763")},
      {"ReleaseId", text("1809")}},
     {"Windows 10 Enterprise", "1809", 17763, 0}},
    {"release_id_when_display_version_empty",
     {{"DisplayVersion", text("")}, {"ReleaseId", text("2009")}}, {"Windows", "2009", 0, 0}},
    {"nothing_at_all", {}, {"Windows", "", 0, 0}},
    {"empty_build_and_ubr_as_text", {{"CurrentBuildNumber", text("")}, {"UBR", text("")}},
     {"Windows", "", 0, 0}},
    {"ubr_as_text", {{"UBR", text("3476")}}, {"Windows", "", 0, 3476}},
    {"broken_numbers", {{"CurrentBuildNumber", text("abc")}, {"UBR", text("99999999999999")}},
     {"Windows", "", 0, 0}},
    {"ubr_beyond_int", {{"UBR", number(0x100000000ull)}}, {"Windows", "", 0, 0}},
};

class VersionFromRegistry : public testing::TestWithParam<RegistryCase> {};

TEST_P(VersionFromRegistry, GivesTheRecord) {
  const auto info = engine::detail::windows_version_from_values(GetParam().values);
  const auto& want = GetParam().info;
  EXPECT_EQ(info.product, want.product);
  EXPECT_EQ(info.display_version, want.display_version);
  EXPECT_EQ(info.build, want.build);
  EXPECT_EQ(info.ubr, want.ubr);
}

INSTANTIATE_TEST_SUITE_P(WindowsVersion, VersionFromRegistry, testing::ValuesIn(kRegistryCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
// Wine's own registry answers as a Windows would.
TEST(WindowsVersion, ReadsTheRunningSystem) {
  const auto info = engine::get_windows_version_info();
  EXPECT_GT(info.build, 0);
  EXPECT_FALSE(info.product.empty());
}
#else
TEST(WindowsVersion, ReadsTheKeyAndFailsWithoutIt) {
  test_support::TempDir dir;
  const auto saved = platform::get_env("CORVANE_REGISTRY_DIR");
  platform::set_env("CORVANE_REGISTRY_DIR", dir.path());
  EXPECT_THROW(engine::get_windows_version_info(), platform::RegistryError);
  const std::string key(engine::detail::CURRENT_VERSION_KEY);
  platform::registry_write_string(platform::RegistryRoot::LocalMachine, key, "ProductName",
                                  "Windows 10 Pro");
  platform::registry_write_string(platform::RegistryRoot::LocalMachine, key, "CurrentBuildNumber",
                                  "26100");
  platform::registry_write_string(platform::RegistryRoot::LocalMachine, key, "UBR", "2605");
  const auto info = engine::get_windows_version_info();
  platform::set_env("CORVANE_REGISTRY_DIR", saved.value_or(""));
  EXPECT_EQ(info.product, "Windows 11 Pro");
  EXPECT_EQ(info.build, 26100);
  EXPECT_EQ(info.ubr, 2605);
}
#endif

struct ProblemCase {
  const char* name;
  std::string output;
  const char* architew6432;
  const char* architecture;
  std::vector<std::string> problems;
};
void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

const ProblemCase kProblemCases[] = {
    {"all_met", "TPM=2.0\r\nSB=True\r\n", "", "AMD64", {}},
    {"no_tpm_no_secure_boot", "TPM=\r\nSB=False\r\n", "", "AMD64",
     {"Kein TPM 2.0 gefunden", "Secure Boot ist nicht aktiv"}},
    {"tpm_1_2", "TPM=1.2\nSB=True\n", "", "AMD64", {"Kein TPM 2.0 gefunden"}},
    {"no_output", "", "", "ARM64", {"Kein TPM 2.0 gefunden", "Secure Boot ist nicht aktiv"}},
    {"secure_boot_lower_case", "TPM=2.0\nSB=true\n", "", "AMD64", {"Secure Boot ist nicht aktiv"}},
    {"arm64_lower_case", "TPM=2.0\nSB=True\n", "", "arm64", {}},
    {"32_bit_windows", "TPM=2.0\nSB=True\n", "", "x86", {"Kein 64-Bit-System"}},
    {"32_bit_process_on_64_bit", "TPM=2.0\nSB=True\n", "AMD64", "x86", {}},
    {"architecture_unset", "TPM=2.0\nSB=True\n", "", "", {"Kein 64-Bit-System"}},
    {"all_three_in_order", "SB=False", "", "x86",
     {"Kein TPM 2.0 gefunden", "Secure Boot ist nicht aktiv", "Kein 64-Bit-System"}},
};

class Win11Problems : public testing::TestWithParam<ProblemCase> {};

TEST_P(Win11Problems, InTheirOrder) {
  const auto& c = GetParam();
  EXPECT_EQ(engine::detail::win11_problems(c.output, c.architew6432, c.architecture), c.problems);
}

INSTANTIATE_TEST_SUITE_P(WindowsVersion, Win11Problems, testing::ValuesIn(kProblemCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsVersion, RequirementCheckAsksPowerShellWithTheOneLineCommand) {
  test_support::FakePc pc({{"faults", {{"powershell", {{"stdout", "TPM=1.2\r\nSB=True\r\n"}}}}}});
  const auto problems = engine::check_win11_requirements();
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems[0], "Kein TPM 2.0 gefunden");
  const auto calls = pc.journal("powershell");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"-NoProfile", "-NonInteractive", "-Command",
                                    engine::detail::WIN11_REQUIREMENTS_COMMAND}));
}

TEST(WindowsVersion, RequirementCheckOnAMachineWithoutTpmAndSecureBoot) {
  test_support::FakePc pc({{"win11_requirements", {{"tpm", ""}, {"secure_boot", false}}}});
  const auto problems = engine::check_win11_requirements();
  ASSERT_GE(problems.size(), 2u);
  EXPECT_EQ(problems[0], "Kein TPM 2.0 gefunden");
  EXPECT_EQ(problems[1], "Secure Boot ist nicht aktiv");
  EXPECT_EQ(pc.journal("powershell").at(0)["recogniser"], "win11-requirements");
}

TEST(WindowsVersion, RequirementCheckThatCannotRunReportsNothing) {
  {
    test_support::FakePc pc({{"faults", {{"powershell", {{"hang", true}}}}}});
    EXPECT_EQ(engine::detail::check_win11_requirements(1), std::vector<std::string>{});
  }
  if (!test_support::MissingMachineFolder::possible()) return;  // System32 is the prefix's own
  test_support::FakePc pc(json::object());
  test_support::MissingMachineFolder missing(test_support::MissingMachineFolder::System32);
  EXPECT_EQ(engine::check_win11_requirements(), std::vector<std::string>{});
}

}  // namespace
