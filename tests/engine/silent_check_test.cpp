// The daily silent check, its notification and the scheduled task, against the simulated PC.
#include <gtest/gtest.h>

#include "engine/runner.h"
#include "engine/silent_check.h"
#include "platform/environment.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;

json packages(int n) {
  json list = json::array();
  for (int i = 1; i <= n; ++i) {
    list.push_back({{"name", "App " + std::to_string(i)},
                    {"id", "Vendor.App" + std::to_string(i)},
                    {"version", "1.0"},
                    {"available", "2.0"},
                    {"source", "winget"}});
  }
  return list;
}

json updates(int n) {
  json list = json::array();
  for (int i = 1; i <= n; ++i) {
    list.push_back({{"kb", {std::to_string(5000000 + i)}}, {"update_id", "id-" + std::to_string(i)},
                    {"title", "Update " + std::to_string(i)}});
  }
  return list;
}

json pc(int programs, int windows) {
  return {{"winget", {{"packages", packages(programs)}}},
          {"windows_update", {{"updates", updates(windows)}}}};
}

TEST(SilentCheck, MessagePhrasesInTheirOrder) {
  EXPECT_EQ(engine::detail::silent_check_message(0, 0), "");
  EXPECT_EQ(engine::detail::silent_check_message(1, 0),
            "1 Programm-Update(s) gefunden. Corvane zum Installieren oeffnen.");
  EXPECT_EQ(engine::detail::silent_check_message(0, 2),
            "2 Windows-Update(s) gefunden. Corvane zum Installieren oeffnen.");
  EXPECT_EQ(engine::detail::silent_check_message(3, 2),
            "3 Programm-Update(s) und 2 Windows-Update(s) gefunden. Corvane zum Installieren "
            "oeffnen.");
}

std::vector<json> toasts(const test_support::FakePc& fake) {
  std::vector<json> found;
  for (const auto& call : fake.journal("powershell")) {
    if (call["recogniser"] == "toast") found.push_back(call);
  }
  return found;
}

TEST(SilentCheck, TheProgramInSilentModeShowsExactlyOneToast) {
  test_support::FakePc fake(pc(3, 2));
  const auto r = engine::_run({test_support::corvane_exe(), "--silent-check"}, 120);
  EXPECT_EQ(r.returncode, 0u);
  const auto shown = toasts(fake);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["values"]["title"], "Corvane: Updates verfuegbar");
  EXPECT_EQ(shown[0]["values"]["message"],
            "3 Programm-Update(s) und 2 Windows-Update(s) gefunden. Corvane zum Installieren "
            "oeffnen.");
  EXPECT_EQ(shown[0]["values"]["appId"],
            "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe");
  // The standard search, never the online one.
  for (const auto& call : fake.journal("powershell")) {
    if (call["recogniser"] == "windows-update-search") {
      EXPECT_EQ(call["values"]["online"], false);
    }
  }
}

TEST(SilentCheck, NothingPendingStartsNoNotification) {
  test_support::FakePc fake(pc(0, 0));
  engine::silent_check();
  EXPECT_TRUE(toasts(fake).empty());
  EXPECT_EQ(fake.journal("winget").size(), 1u);
}

TEST(SilentCheck, OneProgramUpdateAloneHasNoUnd) {
  test_support::FakePc fake(pc(1, 0));
  engine::silent_check();
  const auto shown = toasts(fake);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["values"]["message"],
            "1 Programm-Update(s) gefunden. Corvane zum Installieren oeffnen.");
}

TEST(SilentCheck, ExcludedPackagesAndKeysAreNotCounted) {
  test_support::FakePc fake(pc(3, 2));
  engine::silent_check({" vendor.app1 "}, {}, {"5000002"});
  const auto shown = toasts(fake);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["values"]["message"],
            "2 Programm-Update(s) und 1 Windows-Update(s) gefunden. Corvane zum Installieren "
            "oeffnen.");
}

TEST(SilentCheck, FailedScansCountAsNothingFound) {
  json scenario = pc(0, 2);
  scenario["faults"] = {{"winget", {{"exit_code", 1}, {"stdout", "Fehler: Quelle nicht erreichbar\r\n"}}}};
  test_support::FakePc fake(scenario);
  engine::silent_check();
  auto shown = toasts(fake);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["values"]["message"],
            "2 Windows-Update(s) gefunden. Corvane zum Installieren oeffnen.");

  json broken = pc(1, 0);
  broken["windows_update"]["search"] = {{"error", "0x8024402C"}};
  test_support::FakePc second(broken);
  engine::silent_check();
  shown = toasts(second);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["values"]["message"],
            "1 Programm-Update(s) gefunden. Corvane zum Installieren oeffnen.");
}

TEST(ScheduledTask, CreateReplaceQueryAndDelete) {
  test_support::FakePc fake(json::object());
  EXPECT_FALSE(engine::is_scheduled_task_enabled());
  EXPECT_EQ(engine::create_scheduled_task(0),
            (std::pair<bool, std::string>{true, "Taegliche Pruefung um 00:00 Uhr eingeplant."}));
  EXPECT_EQ(engine::create_scheduled_task(23, 5),
            (std::pair<bool, std::string>{true, "Taegliche Pruefung um 23:05 Uhr eingeplant."}));
  EXPECT_TRUE(engine::is_scheduled_task_enabled());
  EXPECT_EQ(engine::remove_scheduled_task(),
            (std::pair<bool, std::string>{true, "Geplante Pruefung entfernt."}));
  EXPECT_FALSE(engine::is_scheduled_task_enabled());
  const auto again = engine::remove_scheduled_task();
  EXPECT_FALSE(again.first);
  EXPECT_EQ(again.second, "ERROR: The system cannot find the file specified.");

  const auto calls = fake.journal("schtasks");
  ASSERT_GE(calls.size(), 2u);
  const auto [exe, args] = engine::_current_exe_and_args();
  EXPECT_EQ(args, "--silent-check");
  EXPECT_EQ(calls[1]["argv"],
            json({"/Create", "/TN", "Corvane_SilentCheck", "/TR", "\"" + exe + "\" --silent-check",
                  "/SC", "DAILY", "/ST", "00:00", "/RL", "HIGHEST", "/F"}));
}

TEST(ScheduledTask, ErrorTextFromStderrThenStdout) {
  test_support::FakePc only_stdout(
      {{"tasks", {{"create_error", {{"stdout", "  FEHLER: Zugriff verweigert.\r\n"}, {"exit_code", 1}}}}}});
  EXPECT_EQ(engine::create_scheduled_task(9),
            (std::pair<bool, std::string>{false, "FEHLER: Zugriff verweigert."}));
  test_support::FakePc silent({{"tasks", {{"create_error", {{"exit_code", 5}}}}}});
  EXPECT_EQ(engine::create_scheduled_task(9),
            (std::pair<bool, std::string>{false, "unbekannter Fehler"}));
}

TEST(ScheduledTask, ActionKeepsAPathWithBlanksInQuotes) {
  test_support::FakePc fake(json::object());
  const std::string exe = "C:\\Program Files\\Corvane\\corvane.exe";
  EXPECT_TRUE(engine::detail::create_scheduled_task_for(exe, 9, 0).first);
  const auto calls = fake.journal("schtasks");
  ASSERT_EQ(calls.size(), 1u);
  // The whole action arrives as one argument, its quotes included.
  EXPECT_EQ(calls[0]["argv"][4], "\"C:\\Program Files\\Corvane\\corvane.exe\" --silent-check");
  EXPECT_EQ(calls[0]["argv"][8], "09:00");
}

}  // namespace
