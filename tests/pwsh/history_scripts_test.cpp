// The history, hide and uninstall scripts in PowerShell 7 against the doubles of
// IUpdateHistoryEntry, IUpdate.IsHidden and IUpdateInstaller.Uninstall, read by the engine.
#include <gtest/gtest.h>

#include <ctime>

#include "engine/errors.h"
#include "engine/update_history.h"
#include "engine/update_uninstall.h"
#include "gui/history_list.h"
#include "pwsh_support.h"

namespace {

using nlohmann::json;
using pwsh_test::Doubles;

const std::string TITLE = "2024-05 Kumulatives Update f\xc3\xbcr \xe2\x80\x9eWindows 10\xe2\x80\x9c 'x' (KB5037768)";

json history_entries(int n) {
  json all = json::array();
  for (int i = 0; i < n; ++i) {
    all.push_back({{"date", "2024-04-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T10:00:00Z"},
                   {"title", "Update " + std::to_string(i) + " (KB" + std::to_string(5000000 + i) + ")"},
                   {"update_id", "00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i)}});
  }
  return all;
}

TEST(PwshUpdateHistory, EveryFieldOfAnEntryReachesTheRecord) {
  REQUIRE_PWSH();
  Doubles doubles({{"windows_update",
                    {{"history",
                      json::array({{{"date", "2024-05-14T08:03:11Z"}, {"operation", 1}, {"result", 2},
                                    {"hresult", 0}, {"title", TITLE},
                                    {"update_id", "11111111-1111-4111-8111-111111111111"},
                                    {"support_url", "https://support.microsoft.com/help/5037768"},
                                    {"client", "AutomaticUpdates"}, {"description", "egal"}},
                                   // A failure: the agent's HRESULT is negative as a signed int.
                                   {{"date", "2024-05-13T12:00:00Z"}, {"operation", 2}, {"result", 4},
                                    {"hresult", -2145124318}, {"title", "Entfernen (KB5034441)"},
                                    {"update_id", "22222222-2222-4222-8222-222222222222"}}})}}}});
  const auto h = engine::read_windows_update_history();
  EXPECT_EQ(h.total, 2);
  EXPECT_EQ(h.skipped, 0);
  ASSERT_EQ(h.records.size(), 2u);
  const auto& r = h.records[0];
  EXPECT_EQ(r.time, "2024-05-14T08:03:11Z");
  EXPECT_EQ(r.title, TITLE);
  EXPECT_EQ(r.id, "5037768");
  EXPECT_EQ(r.update_id, "11111111-1111-4111-8111-111111111111");
  EXPECT_EQ(r.operation, "Installation");
  EXPECT_EQ(r.result, "ok");
  EXPECT_EQ(r.code, "");
  EXPECT_EQ(r.support_url, "https://support.microsoft.com/help/5037768");
  EXPECT_EQ(r.caller, "AutomaticUpdates");
  const auto& f = h.records[1];
  EXPECT_EQ(f.operation, "Deinstallation");
  EXPECT_EQ(f.result, "failed");
  EXPECT_EQ(f.code, "0x80240022");
  EXPECT_NE(gui::history_details(gui::make_history_row(f)).find("Ursache"), std::string::npos)
      << "the known code is explained";
}

TEST(PwshUpdateHistory, PagesOfAHundredAndAnEmptyHistory) {
  REQUIRE_PWSH();
  {
    Doubles doubles({{"windows_update", {{"history", history_entries(250)}}}});
    const auto h = engine::read_windows_update_history();
    EXPECT_EQ(h.total, 250);
    ASSERT_EQ(h.records.size(), 250u);
    EXPECT_EQ(h.records[249].id, "5000249");
    std::vector<std::pair<int, int>> pages;
    for (const auto& c : doubles.calls("IUpdateSearcher.QueryHistory")) pages.emplace_back(c["start"], c["count"]);
    EXPECT_EQ(pages, (std::vector<std::pair<int, int>>{{0, 100}, {100, 100}, {200, 50}}));
  }
  {
    Doubles doubles({{"windows_update", {{"history", json::array()}}}});
    const auto h = engine::read_windows_update_history();
    EXPECT_EQ(h.total, 0);
    EXPECT_TRUE(h.records.empty());
    EXPECT_TRUE(doubles.calls("IUpdateSearcher.QueryHistory").empty()) << "no page of nothing";
  }
  {
    Doubles doubles({{"windows_update", {{"history_error", "Dienst beendet"}}}});
    EXPECT_THROW(engine::read_windows_update_history(), engine::RuntimeFailure);
  }
}

// The agent's time is UTC: a script that let PowerShell convert it (ToLocalTime, ToUniversalTime on
// a DATE without kind) would move it by the time zone of the PC. Midnight UTC is another local day
// west of Greenwich.
TEST(PwshUpdateHistory, MidnightUtcStaysUtcAndIsShownAsTheLocalDayBefore) {
  REQUIRE_PWSH();
  pwsh_test::ScopedEnv tz("TZ", "America/New_York");
  tzset();
  Doubles doubles({{"windows_update",
                    {{"history", json::array({{{"date", "2024-05-14T00:00:00Z"}, {"title", "Mitternacht (KB5037768)"}}})}}}});
  const auto h = engine::read_windows_update_history();
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].time, "2024-05-14T00:00:00Z");
  EXPECT_EQ(engine::history_local_time(h.records[0].time), "13.05.2024 20:00");
  unsetenv("TZ");
  tzset();
}

json pending(bool mandatory, bool hidden) {
  return {{"windows_update",
           {{"updates", json::array({{{"kb", {"5034441"}}, {"update_id", "11111111-1111-4111-8111-111111111111"},
                                      {"title", "Pflicht"}, {"mandatory", mandatory}, {"hidden", hidden}}})}}}};
}

TEST(PwshHideUpdate, SetAndRefusedForAMandatoryUpdate) {
  REQUIRE_PWSH();
  struct Case {
    const char* name;
    json fixture;
    bool hide;
    engine::HideOutcome outcome;
    int setter_calls;
  } cases[] = {
      {"hide a pending update", pending(false, false), true, engine::HideOutcome::done, 1},
      {"show a hidden one again", pending(false, true), false, engine::HideOutcome::done, 1},
      {"a hidden update is not found among the visible", pending(false, true), true,
       engine::HideOutcome::not_found, 0},
      {"a mandatory update refuses", pending(true, false), true, engine::HideOutcome::refused, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles(c.fixture);
    const auto r = engine::set_windows_update_hidden("5034441", c.hide);
    EXPECT_EQ(r.outcome, c.outcome) << r.message;
    const auto set = doubles.calls("IUpdate.IsHidden");
    ASSERT_EQ(set.size(), static_cast<std::size_t>(c.setter_calls));
    if (!set.empty()) EXPECT_EQ(set[0]["value"], c.hide);
    if (c.outcome == engine::HideOutcome::refused) {
      EXPECT_TRUE(r.mandatory);
      EXPECT_EQ(r.hresult, "0x80240036");
      EXPECT_NE(r.message.find("Pflichtupdate"), std::string::npos) << r.message;
    }
  }
  Doubles doubles(pending(false, true));
  const auto hidden = engine::list_hidden_windows_updates(false);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].kb, "5034441");
}

TEST(PwshUninstallUpdate, TheAgentRemovesAnUninstallableUpdateWithItsResult) {
  REQUIRE_PWSH();
  Doubles doubles({{"windows_update",
                    {{"installed",
                      json::array({{{"kb", {"5001716"}}, {"update_id", "aaaaaaaa-1111-4111-8111-111111111111"},
                                    {"title", "Update (KB5001716)"}, {"uninstallable", true}, {"reboot", true}},
                                   {{"kb", {"5002000"}}, {"update_id", "dddddddd-1111-4111-8111-111111111111"},
                                    {"title", "Fails"}, {"uninstallable", true}, {"uninstall_result", 4},
                                    {"uninstall_hresult", -2147024891}}})}}}});
  const auto ok = engine::uninstall_windows_update({"5001716", "aaaaaaaa-1111-4111-8111-111111111111", "Update (KB5001716)"});
  EXPECT_EQ(ok.way, engine::UninstallWay::agent);
  EXPECT_TRUE(ok.ok) << ok.message;
  EXPECT_TRUE(ok.reboot_required);
  const auto failed = engine::uninstall_windows_update({"5002000", "", "Fails"});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.code, "0x80070005");
  const auto calls = doubles.calls("IUpdateInstaller.Uninstall");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["titles"], json::array({"Update (KB5001716)"}));
}

TEST(PwshUninstallUpdate, AnUpdateTheAgentCannotRemoveIsLeftToDism) {
  REQUIRE_PWSH();
  Doubles doubles({{"windows_update",
                    {{"installed", json::array({{{"kb", {"5034441"}}, {"title", "Kumulativ"}, {"uninstallable", false}}})}}}});
  const auto out = engine::_run(
      engine::_powershell_command(engine::detail::windows_update_uninstall_script("", "5034441")), 120);
  EXPECT_NE(out.stdout_text.find("UNINSTALL_NOT_UNINSTALLABLE|5034441"), std::string::npos) << out.stdout_text;
  EXPECT_TRUE(doubles.calls("IUpdateInstaller.Uninstall").empty());
}

}  // namespace
