// The machine policy's managed values: read from the policy key (under Wine the prefix's HKLM,
// natively the registry stand-in), whatever an administrator or a broken tool wrote there, and
// applied by the silent check and its JSON report on top of the user's own lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/policies.h"
#include "engine/runner.h"
#include "gui/app_ports.h"
#include "gui/startup.h"
#include "platform/environment.h"
#include "support/address_policy.h"
#include "support/fake_pc.h"

namespace {

using engine::ManagedPolicy;
using List = std::vector<std::string>;
using nlohmann::json;

platform::RegistryValue list(List items) {
  platform::RegistryValue v;
  v.list = std::move(items);
  return v;
}
platform::RegistryValue number(std::uint64_t n) {
  platform::RegistryValue v;
  v.number = n;
  return v;
}
platform::RegistryValue text(std::string t) {
  platform::RegistryValue v;
  v.text = std::move(t);
  return v;
}

TEST(ManagedPolicy, OnlyWellFormedEntriesOfTheRightTypeCount) {
  struct Case {
    const char* name;
    std::map<std::string, platform::RegistryValue> values;
    ManagedPolicy expected;
  };
  const std::string long_entry(engine::MANAGED_ENTRY_MAX_BYTES + 1, 'a');
  const std::string longest(engine::MANAGED_ENTRY_MAX_BYTES, 'a');
  List many;
  for (int i = 0; i < 1200; ++i) many.push_back("Id" + std::to_string(i));
  List first_thousand(many.begin(), many.begin() + engine::MANAGED_LIST_MAX_ENTRIES);
  const Case cases[] = {
      {"nothing", {}, {}},
      {"lists and hour",
       {{"WindowsExcludedKbs", list({"KB5034441", "890830"})},
        {"WingetExcludedIds", list({"Vendor.App"})},
        {"WingetExcludedSources", list({"msstore"})},
        {"SilentCheckHour", number(7)}},
       {{"KB5034441", "890830"}, {"Vendor.App"}, {"msstore"}, 7}},
      {"blanks trimmed, empty and repeated entries dropped",
       {{"WingetExcludedIds", list({"  Vendor.App\t", "", "   ", "Vendor.App", "Other"})}},
       {{}, {"Vendor.App", "Other"}, {}, std::nullopt}},
      {"control characters and over-long entries dropped",
       {{"WingetExcludedSources", list({"ms\x01store", "ok", "tab\tinside", long_entry, longest})}},
       {{}, {}, {"ok", longest}, std::nullopt}},
      {"a list of a thousand at most", {{"WingetExcludedIds", list(many)}}, {{}, first_thousand, {}, std::nullopt}},
      {"wrong types ignored",
       {{"WindowsExcludedKbs", text("KB5034441")},
        {"WingetExcludedIds", number(5)},
        {"SilentCheckHour", text("07")}},
       {}},
      {"hour 0 and 23 hold", {{"SilentCheckHour", number(0)}}, {{}, {}, {}, 0}},
      {"hour 23", {{"SilentCheckHour", number(23)}}, {{}, {}, {}, 23}},
      {"hour out of range", {{"SilentCheckHour", number(24)}}, {}},
      {"hour far out of range", {{"SilentCheckHour", number(0xFFFFFFFFull)}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::detail::managed_policy_from(c.values), c.expected);
  }
}

TEST(ManagedPolicy, UserEntriesComeFirstAndManagedOnesAreAddedOnce) {
  EXPECT_EQ(engine::with_managed({"b", "a"}, {"a", "c", "c"}), (List{"b", "a", "c"}));
  EXPECT_EQ(engine::with_managed({}, {}), List{});
}

TEST(ManagedPolicy, ReadFromThePolicyKeyWhateverWasWrittenThere) {
  {
    test_support::AddressPolicy policy;
    EXPECT_EQ(engine::read_managed_policy(), ManagedPolicy{});  // no key at all
    policy.set_list("WindowsExcludedKbs", {"KB5034441", "", "890830"});
    policy.set_list("WingetExcludedIds", {"Vendor.App"});
    policy.set_list("WingetExcludedSources", {"msstore"});
    policy.set_dword("SilentCheckHour", 6);
    EXPECT_EQ(engine::read_managed_policy(),
              (ManagedPolicy{{"KB5034441", "890830"}, {"Vendor.App"}, {"msstore"}, 6}));
    // The settings port hands out the KBs as the scan keys them.
    const gui::SettingsPort port = gui::store_settings();
    EXPECT_EQ(port.get_managed_windows_kbs(), (List{"5034441", "890830"}));
    EXPECT_EQ(port.get_managed_silent_check_hour(), 6);
  }
  {
    test_support::AddressPolicy policy;
    policy.set("WindowsExcludedKbs", "KB5034441");            // a text where a list belongs
    policy.set_binary("WingetExcludedIds", std::string("\xff\x00\xfe\x01garbage", 11));
    policy.set_binary("WingetExcludedSources", std::string("\x6d\x00\x73\x00", 4));  // no end
    policy.set("SilentCheckHour", "07");
    policy.set("VersionUrl", "https://mirror.example/version.json");  // an address, unaffected
    EXPECT_EQ(engine::read_managed_policy(), ManagedPolicy{});
  }
}

TEST(ManagedPolicy, TheSilentCheckLeavesOutManagedEntriesBesideTheUsersOwn) {
  test_support::AddressPolicy policy;
  policy.set_list("WindowsExcludedKbs", {"KB5999901"});
  policy.set_list("WingetExcludedIds", {"Policy.Only"});
  policy.set_list("WingetExcludedSources", {"policysource"});
  gui::SettingsPort user = gui::memory_settings();
  user.save_excluded_winget_ids({"User.Own"});
  user.get_managed_winget_ids = gui::store_settings().get_managed_winget_ids;
  user.get_managed_winget_sources = gui::store_settings().get_managed_winget_sources;
  user.get_managed_windows_kbs = gui::store_settings().get_managed_windows_kbs;
  const gui::SilentCheckExclusions x = gui::_silent_check_exclusions(user);
  EXPECT_EQ(x.winget_ids, (List{"User.Own", "Policy.Only"}));
  EXPECT_EQ(x.winget_sources, (List{"policysource"}));
  EXPECT_EQ(x.windows_kbs, (List{"5999901"}));
}

// The whole path: a managed KB and package are missing from the agent's report, counts included.
TEST(ManagedPolicy, TheJsonReportHidesAManagedKbAndPackage) {
  json packages = json::array();
  for (const char* id : {"Policy.Only", "Vendor.Kept"}) {
    packages.push_back({{"name", id}, {"id", id}, {"version", "1.0"}, {"available", "2.0"}, {"source", "winget"}});
  }
  json updates = json::array();
  for (const char* kb : {"5999901", "5999902"}) {
    updates.push_back({{"kb", {kb}}, {"update_id", std::string("id-") + kb}, {"title", kb}});
  }
  test_support::FakePc fake({{"winget", {{"packages", packages}}},
                             {"windows_update", {{"updates", updates}}}});
  test_support::AddressPolicy policy;
  policy.set_list("WindowsExcludedKbs", {"KB5999901"});
  policy.set_list("WingetExcludedIds", {"policy.only"});  // winget ids match in any case
  const auto r = engine::_run({test_support::test_tool("report_caller"), test_support::corvane_exe(),
                               "--silent-check", "--json"},
                              300);
  const json line = json::parse(r.stdout_text);
  EXPECT_EQ(r.returncode, 1u);
  EXPECT_EQ(line["pending"], (json{{"windows", 1}, {"programs", 1}, {"pinned", 0}}));
  EXPECT_EQ(line["windows"][0]["kb"], "5999902");
  EXPECT_EQ(line["programs"][0]["id"], "Vendor.Kept");
}

}  // namespace
