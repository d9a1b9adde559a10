// The daily silent check, its notification and the scheduled task, against the simulated PC.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/runner.h"
#include "engine/silent_check.h"
#include "engine/system_tools.h"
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

// The access check for the tests of the task's command line: everything is admins-only.
platform::AccessCheck admins_only(const std::string&) { return {true, true, ""}; }

std::pair<bool, std::string> create_task(int hour, int minute = 0) {
  return engine::detail::create_scheduled_task_for(engine::_current_exe_and_args().first, hour,
                                                   minute, admins_only);
}

TEST(ScheduledTask, CreateReplaceQueryAndDelete) {
  test_support::FakePc fake(json::object());
  EXPECT_FALSE(engine::is_scheduled_task_enabled());
  EXPECT_EQ(create_task(0),
            (std::pair<bool, std::string>{true, "Taegliche Pruefung um 00:00 Uhr eingeplant."}));
  EXPECT_EQ(create_task(23, 5),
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
  // Every call went to the Task Scheduler's program in System32, not to a lookup on PATH.
  for (const auto& call : calls) EXPECT_EQ(call["program"], engine::system_tool("schtasks"));
}

TEST(ScheduledTask, ErrorTextFromStderrThenStdout) {
  test_support::FakePc only_stdout(
      {{"tasks", {{"create_error", {{"stdout", "  FEHLER: Zugriff verweigert.\r\n"}, {"exit_code", 1}}}}}});
  EXPECT_EQ(create_task(9), (std::pair<bool, std::string>{false, "FEHLER: Zugriff verweigert."}));
  test_support::FakePc silent({{"tasks", {{"create_error", {{"exit_code", 5}}}}}});
  EXPECT_EQ(create_task(9), (std::pair<bool, std::string>{false, "unbekannter Fehler"}));
}

TEST(ScheduledTask, ActionKeepsAPathWithBlanksInQuotes) {
  test_support::FakePc fake(json::object());
  const std::string exe = "C:\\Program Files\\Corvane\\corvane.exe";
  EXPECT_TRUE(engine::detail::create_scheduled_task_for(exe, 9, 0, admins_only).first);
  const auto calls = fake.journal("schtasks");
  ASSERT_EQ(calls.size(), 1u);
  // The whole action arrives as one argument, its quotes included.
  EXPECT_EQ(calls[0]["argv"][4], "\"C:\\Program Files\\Corvane\\corvane.exe\" --silent-check");
  EXPECT_EQ(calls[0]["argv"][8], "09:00");
}

// The task runs the program with the highest rights and no prompt: it is only made for a program
// file that no standard user can replace, in folders nobody else can rename.
const std::string REFUSAL =
    "Die taegliche Pruefung kann nur eingerichtet werden, wenn Corvane in einem Ordner liegt, den "
    "nur Administratoren aendern koennen (z. B. C:\\Program Files\\Corvane). Bitte Corvane zuerst "
    "installieren.";

struct RefusalCase {
  const char* name;
  std::string exe;
  std::string open_item;  // the item the check finds changeable ("" for none)
  bool unexaminable;      // the check could not examine `open_item`
  std::vector<std::string> asked;  // what the check is asked, in order
  std::optional<std::string> refusal;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusalCases[] = {
    {"installed", "C:\\Program Files\\Corvane\\corvane.exe", "", false,
     {"C:\\Program Files\\Corvane\\corvane.exe", "C:\\Program Files\\Corvane", "C:\\Program Files", "C:\\"},
     std::nullopt},
    {"program_file_writable", "C:\\Program Files\\Corvane\\corvane.exe",
     "C:\\Program Files\\Corvane\\corvane.exe", false, {"C:\\Program Files\\Corvane\\corvane.exe"},
     REFUSAL + " (\"C:\\Program Files\\Corvane\\corvane.exe\" koennen auch andere aendern: Benutzer: Schreiben)"},
    {"from_downloads", "C:\\Users\\me\\Downloads\\corvane.exe", "C:\\Users\\me\\Downloads", false,
     {"C:\\Users\\me\\Downloads\\corvane.exe", "C:\\Users\\me\\Downloads"},
     REFUSAL + " (\"C:\\Users\\me\\Downloads\" koennen auch andere aendern: Benutzer: Schreiben)"},
    {"drive_root_writable", "D:\\Tools\\corvane.exe", "D:\\", false,
     {"D:\\Tools\\corvane.exe", "D:\\Tools", "D:\\"},
     REFUSAL + " (\"D:\\\" koennen auch andere aendern: Benutzer: Schreiben)"},
    {"not_examinable", "C:\\Program Files\\Corvane\\corvane.exe", "C:\\Program Files", true,
     {"C:\\Program Files\\Corvane\\corvane.exe", "C:\\Program Files\\Corvane", "C:\\Program Files"},
     REFUSAL + " (\"C:\\Program Files\" konnte nicht geprueft werden: Benutzer: Schreiben)"},
    {"network_share_up_to_the_share", "\\\\srv\\apps\\Corvane\\corvane.exe", "", false,
     {"\\\\srv\\apps\\Corvane\\corvane.exe", "\\\\srv\\apps\\Corvane", "\\\\srv\\apps"}, std::nullopt},
    {"posix_path", "/opt/corvane/corvane", "", false,
     {"/opt/corvane/corvane", "/opt/corvane", "/opt", "/"}, std::nullopt},
};

class TaskProgram : public testing::TestWithParam<RefusalCase> {};

TEST_P(TaskProgram, EveryFolderUpToTheRootIsAdminsOnly) {
  const RefusalCase& c = GetParam();
  std::vector<std::string> asked;
  const auto check = [&](const std::string& path) {
    asked.push_back(path);
    if (path != c.open_item) return platform::AccessCheck{true, true, ""};
    return platform::AccessCheck{!c.unexaminable, false, "Benutzer: Schreiben"};
  };
  EXPECT_EQ(engine::detail::task_program_refusal(c.exe, check), c.refusal);
  EXPECT_EQ(asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(ScheduledTask, TaskProgram, testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduledTask, RefusedCreationRunsNoTaskScheduler) {
  test_support::FakePc fake(json::object());
  const auto writable = [](const std::string&) { return platform::AccessCheck{true, false, "x"}; };
  const auto result = engine::detail::create_scheduled_task_for("C:\\Users\\me\\Downloads\\corvane.exe",
                                                                9, 0, writable);
  EXPECT_FALSE(result.first);
  EXPECT_EQ(result.second.rfind(REFUSAL, 0), 0u) << result.second;
  EXPECT_TRUE(fake.journal().empty());
}

#ifndef _WIN32
// With the real check: a folder above the program that everyone may write is named.
TEST(ScheduledTask, RefusedForAProgramBelowAWorldWritableFolder) {
  test_support::TempDir dir;
  const std::string open = dir.file("offen");
  const std::string exe = test_support::join(open, "corvane");
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  std::ofstream(exe) << "x";
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  auto refusal = engine::detail::task_program_refusal(exe, platform::check_admins_only);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->rfind(REFUSAL + " (\"" + open + "\" koennen auch andere aendern", 0), 0u) << *refusal;
  // The program file itself writable by the group: it is named first.
  ASSERT_EQ(::chmod(exe.c_str(), 0775), 0);
  refusal = engine::detail::task_program_refusal(exe, platform::check_admins_only);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->rfind(REFUSAL + " (\"" + exe + "\" koennen auch andere aendern", 0), 0u) << *refusal;
}
#endif

}  // namespace
