// Windows Update's history, hiding and uninstalling: the readers of the scripts' output as
// tables, and the uninstallation's three ways (the agent, DISM, the refusal of a servicing stack
// update) through the simulated PC.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/update_history.h"
#include "engine/update_uninstall.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;
using test_support::FakePc;

TEST(AgentHistory, EntriesAsTheTimelineReadsThem) {
  const std::string out =
      "WARNING: noise before the script\r\n"
      "HISTORY_COUNT|4\r\n"
      "{\"Date\":\"2024-05-14T08:03:11Z\",\"Operation\":1,\"ResultCode\":2,\"HResult\":\"0x00000000\","
      "\"Title\":\"2024-05 Kumulatives Update (KB5037768)\",\"UpdateID\":\"11111111-1111-4111-8111-111111111111\","
      "\"SupportUrl\":\"https://support.microsoft.com/help/5037768\",\"ClientApplicationID\":\"AutomaticUpdates\"}\r\n"
      "{\"Date\":\"2024-05-13T00:00:00Z\",\"Operation\":1,\"ResultCode\":4,\"HResult\":\"0x80240022\","
      "\"Title\":\"Treiber KB123 und (KB5034441, KB5034441)\",\"UpdateID\":\"\",\"SupportUrl\":\"javascript:alert(1)\"}\r\n"
      "{\"Date\":\"\",\"Operation\":2,\"ResultCode\":2,\"HResult\":\"0x00000000\",\"Title\":\"Entfernt\",\"UpdateID\":\"x\"}\r\n"
      "{\"Date\":\"2024-05-1\r\n"
      "HISTORY_END\r\n";
  const auto h = engine::detail::parse_windows_update_history(out);
  EXPECT_EQ(h.total, 4);
  EXPECT_EQ(h.skipped, 1);
  ASSERT_EQ(h.records.size(), 3u);
  const auto& ok = h.records[0];
  EXPECT_EQ(ok.source, "agent");
  EXPECT_EQ(ok.time, "2024-05-14T08:03:11Z");
  EXPECT_EQ(ok.id, "5037768");
  EXPECT_EQ(ok.operation, "Installation");
  EXPECT_EQ(ok.result, "ok");
  EXPECT_EQ(ok.code, "");
  EXPECT_EQ(ok.support_url, "https://support.microsoft.com/help/5037768");
  const auto& failed = h.records[1];
  EXPECT_EQ(failed.result, "failed");
  EXPECT_EQ(failed.code, "0x80240022");
  EXPECT_EQ(failed.id, "5034441") << "KB123 is too short for a KB number, the repeat counts once";
  EXPECT_EQ(failed.support_url, "") << "only a web address may reach the browser";
  EXPECT_EQ(h.records[2].operation, "Deinstallation");
  EXPECT_EQ(h.records[2].time, "");
}

TEST(AgentHistory, ResultCodesAndBrokenOutput) {
  struct Case {
    int result_code;
    const char* result;
  } cases[] = {{0, "not_started"}, {1, "started"}, {2, "ok"}, {3, "partial"}, {4, "failed"},
               {5, "cancelled"}, {99, "failed"}};
  for (const auto& c : cases) {
    const auto r = engine::detail::parse_agent_entry(
        "{\"Date\":\"2024-01-01T00:00:00Z\",\"ResultCode\":" + std::to_string(c.result_code) +
        ",\"HResult\":\"0x8024001f\",\"Title\":\"T\"}");
    ASSERT_TRUE(r) << c.result_code;
    EXPECT_EQ(r->result, c.result) << c.result_code;
    if (std::string(c.result) != "ok") EXPECT_EQ(r->code, "0x8024001F");
  }
  EXPECT_EQ(engine::detail::parse_windows_update_history("HISTORY_COUNT|0\r\nHISTORY_END\r\n").total, 0);
  EXPECT_THROW(engine::detail::parse_windows_update_history("ERROR:Zugriff verweigert"),
               engine::RuntimeFailure);
  EXPECT_THROW(engine::detail::parse_windows_update_history("something else"), engine::RuntimeFailure);
  EXPECT_THROW(engine::detail::parse_windows_update_history(""), engine::RuntimeFailure);
}

TEST(HideUpdate, EveryAnswerOfTheScript) {
  using engine::HideOutcome;
  EXPECT_EQ(engine::detail::parse_hide_output("HIDE_DONE|True\r\n", "5034441", true).outcome, HideOutcome::done);
  EXPECT_EQ(engine::detail::parse_hide_output("HIDE_NOT_FOUND\r\n", "5034441", false).outcome,
            HideOutcome::not_found);
  const auto mandatory =
      engine::detail::parse_hide_output("HIDE_REFUSED|0x80240036|True|Ausnahme\r\n", "5034441", true);
  EXPECT_EQ(mandatory.outcome, HideOutcome::refused);
  EXPECT_TRUE(mandatory.mandatory);
  EXPECT_EQ(mandatory.hresult, "0x80240036");
  EXPECT_NE(mandatory.message.find("Pflichtupdate"), std::string::npos) << mandatory.message;
  const auto other = engine::detail::parse_hide_output("HIDE_REFUSED|0x80070005|False|x", "5034441", true);
  EXPECT_FALSE(other.mandatory);
  EXPECT_NE(other.message.find("0x80070005"), std::string::npos) << other.message;
  EXPECT_THROW(engine::detail::parse_hide_output("ERROR:kaputt", "k", true), engine::RuntimeFailure);
  EXPECT_THROW(engine::detail::parse_hide_output("", "k", true), engine::RuntimeFailure);
}

TEST(Dism, PackageNamesAreCheckedBeforeTheyReachACommandLine) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3930.1.7", true},
      {"Package_for_KB5034441~31bf3856ad364e35~amd64~~10.0.1.2", true},
      {"", false},
      {"Package with blank", false},
      {"Package\"/Quiet", false},
      {"Package_x /Remove-Package", false},
      {"..\\..\\evil", false},
      {"~leading", false},
      {"P\xc3\xa4ket", false},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::detail::is_valid_dism_package_name(c.name), c.valid) << c.name;
  EXPECT_FALSE(engine::detail::is_valid_dism_package_name(std::string(256, 'a')));
}

TEST(Dism, TheKbsPackageFromTheListAndItsDetails) {
  const auto packages = engine::detail::parse_dism_packages(
      "Packages listing:\r\n\r\n"
      "Package Identity : Package_for_KB5034441~31bf3856ad364e35~amd64~~10.0.1.2\r\n"
      "State : Superseded\r\nRelease Type : Update\r\n\r\n"
      "Package Identity : Package_for_KB50344410~31bf3856ad364e35~amd64~~10.0.1.2\r\n"
      "State : Installed\r\nRelease Type : Update\r\n\r\n"
      "Package Identity : Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3930.1.7\r\n"
      "State : Installed\r\nRelease Type : Security Update\r\n\r\n"
      "Package Identity : Package_for_RollupFix bad name\r\nState : Installed\r\n");
  ASSERT_EQ(packages.size(), 4u);
  bool exact = true;
  const auto c = engine::detail::dism_candidates(packages, "5034441", exact);
  EXPECT_FALSE(exact) << "a superseded package and a longer number are no match";
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], "Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3930.1.7");
  EXPECT_TRUE(engine::detail::dism_info_names_kb("Support Information : http://support.microsoft.com/?kbid=5034441", "5034441"));
  EXPECT_FALSE(engine::detail::dism_info_names_kb("kbid=50344412", "5034441"));
  EXPECT_EQ(engine::detail::dism_code(3010), "3010");
  EXPECT_EQ(engine::detail::dism_code(0x800F0825u), "0x800F0825");
}

const std::string SSU_TITLE = "2024-05 Wartungsstapelupdate f\xc3\xbcr Windows 10 (KB5037016)";

json uninstall_pc() {
  return {{"windows_update",
           {{"installed",
             json::array({{{"kb", {"5001716"}}, {"update_id", "aaaaaaaa-1111-4111-8111-111111111111"},
                           {"title", "Update (KB5001716)"}, {"uninstallable", true}, {"reboot", true}},
                          {{"kb", {"5034441"}}, {"update_id", "bbbbbbbb-1111-4111-8111-111111111111"},
                           {"title", "Kumulatives Update (KB5034441)"}, {"uninstallable", false}},
                          {{"kb", {"5035000"}}, {"update_id", "eeeeeeee-1111-4111-8111-111111111111"},
                           {"title", "Kumulatives Update (KB5035000)"}, {"uninstallable", false}},
                          {{"kb", {"5034999"}}, {"update_id", "cccccccc-1111-4111-8111-111111111111"},
                           {"title", "Kumulatives Update (KB5034999)"}, {"uninstallable", false}},
                          {{"kb", {"5002000"}}, {"update_id", "dddddddd-1111-4111-8111-111111111111"},
                           {"title", "Fails (KB5002000)"}, {"uninstallable", true},
                           {"uninstall_result", 4}, {"uninstall_hresult", "0x80070005"}}})}}},
          {"dism",
           {{"packages",
             json::array({{{"name", "Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3930.1.7"},
                           {"kb", "5034441"}, {"remove_exit", 0}},
                          {{"name", "Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3800.1.1"},
                           {"kb", "5035000"}, {"remove_exit", 3010}},
                          {{"name", "Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3900.1.1"},
                           {"kb", "5034999"}, {"remove_exit", 2148468773u},
                           {"log", {"2024-05-14 08:03:12, Error CBS Failed to remove package"}}}})}}}};
}

TEST(Uninstall, TheAgentDismAndTheRefusalEachWhereTheyBelong) {
  test_support::use_fakewin_machine();
  const FakePc pc(uninstall_pc());
  struct Case {
    engine::UninstallRequest request;
    engine::UninstallWay way;
    bool ok;
    bool reboot;
    const char* code;
    const char* in_message;
    bool wide_exit_code = false;  // natively an exit status keeps its low eight bits alone
  } cases[] = {
      {{"5001716", "aaaaaaaa-1111-4111-8111-111111111111", "Update (KB5001716)"},
       engine::UninstallWay::agent, true, true, "", "von Windows Update entfernt"},
      {{"5002000", "dddddddd-1111-4111-8111-111111111111", "Fails (KB5002000)"},
       engine::UninstallWay::agent, false, false, "0x80070005", "Zugriff"},
      {{"5034441", "bbbbbbbb-1111-4111-8111-111111111111", "Kumulatives Update (KB5034441)"},
       engine::UninstallWay::dism, true, false, "", "mit DISM entfernt."},
      {{"5035000", "eeeeeeee-1111-4111-8111-111111111111", "Kumulatives Update (KB5035000)"},
       engine::UninstallWay::dism, true, true, "", "ein Neustart schliesst es ab", true},
      {{"5034999", "cccccccc-1111-4111-8111-111111111111", "Kumulatives Update (KB5034999)"},
       engine::UninstallWay::dism, false, false, "0x800F0825", "Protokoll: 2024-05-14 08:03:12, Error CBS",
       true},
      {{"5037016", "", SSU_TITLE}, engine::UninstallWay::refused, false, false, "0x800F0825",
       "Wartungsstapelupdate"},
      {{"5099999", "", "Unbekannt (KB5099999)"}, engine::UninstallWay::dism, false, false, "",
       "kein installiertes Paket"},
  };
  std::size_t dism_removals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.kb);
#ifndef _WIN32
    if (c.wide_exit_code) continue;
#endif
    if (c.way == engine::UninstallWay::dism && c.code != std::string_view("")) ++dism_removals;
    if (c.way == engine::UninstallWay::dism && c.ok) ++dism_removals;
    const auto r = engine::uninstall_windows_update(c.request);
    EXPECT_EQ(r.way, c.way);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    EXPECT_EQ(r.reboot_required, c.reboot);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.message.find(c.in_message), std::string::npos) << r.message;
  }
  // The servicing stack's refusal carries the explanation of its code.
  const auto refused = engine::uninstall_windows_update({"5037016", "", SSU_TITLE});
  const auto known = engine::explain_code(engine::CodeSource::WindowsUpdate, "0x800F0825");
  ASSERT_TRUE(known);
  EXPECT_NE(refused.message.find(std::string(known->cause)), std::string::npos);

  // What reached DISM: English, online, the validated name, quiet and without a restart, the log
  // in the program's own folder. Nothing of the refused one, nothing of wusa.
  std::vector<json> removals;
  for (const auto& call : pc.journal("dism")) {
    const auto argv = call["argv"];
    EXPECT_EQ(argv[0], "/English");
    EXPECT_EQ(argv[1], "/Online");
    if (argv[2] == "/Remove-Package") removals.push_back(call);
  }
  ASSERT_EQ(removals.size(), dism_removals);
  const auto argv = removals[0]["argv"];
  EXPECT_EQ(argv[3], "/PackageName:Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3930.1.7");
  EXPECT_EQ(argv[4], "/Quiet");
  EXPECT_EQ(argv[5], "/NoRestart");
  EXPECT_NE(argv[6].get<std::string>().find("Corvane"), std::string::npos) << argv[6];
  EXPECT_TRUE(pc.journal("wusa").empty());
}

TEST(Uninstall, AServicingStackPackageFoundByDismIsRefusedToo) {
  test_support::use_fakewin_machine();
  const FakePc pc({{"dism",
                    {{"packages", json::array({{{"name", "Package_for_ServicingStack_3930~31bf3856ad364e35~amd64~~19041.3930.1.1"},
                                                {"kb", "5037016"}}})}}},
                   {"windows_update", {{"installed", json::array()}}}});
  // The title does not say it (an English title the rule misses, a record without one).
  const auto r = engine::uninstall_windows_update({"5037016", "", "KB5037016"});
  EXPECT_EQ(r.way, engine::UninstallWay::refused);
  EXPECT_EQ(r.code, "0x800F0825");
  for (const auto& call : pc.journal("dism")) EXPECT_NE(call["argv"][2], "/Remove-Package");
}

TEST(Kb, NumbersInTitles) {
  EXPECT_EQ(engine::kb_numbers_in("Update (KB5034441)"), "5034441");
  EXPECT_EQ(engine::kb_numbers_in("kb890830 und KB5034122, KB5034123"), "890830,5034122,5034123");
  EXPECT_EQ(engine::kb_numbers_in("XKB5034441 KB12 KB5034441x"), "");
  EXPECT_TRUE(engine::is_servicing_stack_update("2024-05 Servicing Stack Update for Windows 10"));
  EXPECT_TRUE(engine::is_servicing_stack_update(SSU_TITLE));
  EXPECT_FALSE(engine::is_servicing_stack_update("Kumulatives Update (KB5034441)"));
}

}  // namespace
