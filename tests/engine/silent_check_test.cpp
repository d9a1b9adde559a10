// The daily silent check, its notification and the scheduled task, against the simulated PC.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/runner.h"
#include "engine/silent_check.h"
#include "engine/system_tools.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"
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
  // No Start menu shortcut in this sandbox: PowerShell's ID, and no click action.
  EXPECT_EQ(shown[0]["values"]["appId"],
            "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(shown[0]["values"]["launch"], "");
  // The standard search, never the online one.
  for (const auto& call : fake.journal("powershell")) {
    if (call["recogniser"] == "windows-update-search") {
      EXPECT_EQ(call["values"]["online"], false);
    }
  }
}

TEST(SilentCheck, TheToastComesFromCorvaneWhereItsStartMenuShortcutCarriesItsId) {
  using engine::ToastSender;
  const ToastSender own{engine::APP_USER_MODEL_ID, engine::TOAST_LAUNCH_URI};
  const ToastSender powershell{engine::detail::POWERSHELL_APP_ID, ""};
  struct Case {
    const char* what;
    platform::ShortcutAppId shortcut;
    ToastSender sender;
  };
  for (const Case& c : std::vector<Case>{
           {"no shortcut: a copy never installed", {false, false, ""}, powershell},
           {"the installers' shortcut", {true, true, "Halvorn.Corvane"}, own},
           {"a shortcut without an ID", {true, true, ""}, powershell},
           {"a shortcut of another ID", {true, true, "Halvorn.Corvane.Alt"}, powershell},
           {"a shortcut whose properties cannot be read", {true, false, ""}, own},
       }) {
    EXPECT_EQ(engine::detail::toast_sender(c.shortcut), c.sender) << c.what;
  }

  // The shortcut looked for is the common Start menu's: there, the daily check's toast is
  // Corvane's and opens it when clicked.
  test_support::FakePc fake(pc(1, 0));
  test_support::TempDir start_menu;
  platform::detail::override_known_folder(platform::KnownFolder::CommonPrograms, start_menu.path());
  struct Restore {
    ~Restore() { platform::detail::override_known_folder(platform::KnownFolder::CommonPrograms, ""); }
  } restore;
  const std::string link = platform::join_path(start_menu.path(), "Corvane.lnk");
  std::ofstream(link) << "not a shell link";  // unreadable, as a link to the shell it is not
  engine::silent_check();
  auto shown = toasts(fake);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["values"]["appId"], "Halvorn.Corvane");
  EXPECT_EQ(shown[0]["values"]["launch"], "corvane:open");
  std::remove(link.c_str());
  engine::silent_check();
  shown = toasts(fake);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]["values"]["appId"], engine::detail::POWERSHELL_APP_ID);
  EXPECT_EQ(shown[1]["values"]["launch"], "");
}

TEST(SilentCheck, NothingPendingStartsNoNotification) {
  test_support::FakePc fake(pc(0, 0));
  engine::silent_check();
  EXPECT_TRUE(toasts(fake).empty());
  // The listing, then the client's version and its pins; never --include-pinned.
  const auto calls = fake.journal("winget");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2]["argv"][0], "pin");
  for (const auto& c : calls) EXPECT_EQ(c.dump().find("--include-pinned"), std::string::npos) << c;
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

// An id the client cut and the export resolved is a pending upgrade like any other: counted,
// excluded by its whole id, and reported whole.
TEST(SilentCheck, ACutIdResolvedFromTheExportCountsAndIsReportedWhole) {
  test_support::FakePc fake(
      {{"winget",
        {{"cut", {{"id", 14}}},
         {"packages", json::array({{{"name", "Vendor Desktop"}, {"id", "Vendor.LongPackageName.Desktop"}},
                                   {{"name", "Other Suite"}, {"id", "Other.LongToolName.Suite"}},
                                   {{"name", "Kurz"}, {"id", "Kurz.App"}}})}}}});
  const engine::SilentCheckReport report =
      engine::run_silent_check_scans({"other.longtoolname.suite"}, {}, {});
  ASSERT_EQ(report.programs.size(), 2u);
  EXPECT_EQ(report.programs[0].id, "Vendor.LongPackageName.Desktop");
  EXPECT_FALSE(report.programs[0].id_cut);
  EXPECT_EQ(report.programs[1].id, "Kurz.App");
  EXPECT_EQ(engine::silent_check_exit_code(report), 1);
  const auto calls = fake.journal("winget");
  ASSERT_EQ(calls.size(), 4u);  // the listing, the export, the version and the pins
  EXPECT_EQ(calls[1]["argv"][0], "export");
  const json line = json::parse(
      engine::silent_check_json(report, "PC-1", "2026-01-01T00:00:00Z", "1.98"), nullptr, false);
  EXPECT_EQ(line["pending"]["programs"], 2);
  ASSERT_EQ(line["programs"].size(), 2u);
  EXPECT_EQ(line["programs"][0],
            (json{{"id", "Vendor.LongPackageName.Desktop"}, {"installed", "1.0"}, {"available", "2.0"}}));
}

// The access check for the tests of the task's command line: everything is admins-only.
platform::AccessCheck admins_only(const std::string&, platform::AccessScope) { return {true, true, ""}; }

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
  // `open_item` only lets others add entries of their own: open as an item, not as a folder above.
  bool adds_only = false;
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
    // Windows grants Authenticated Users the right to make folders in C:\ itself; that moves
    // nothing below C:\Program Files.
    {"system_drive_root_where_users_add_folders", "C:\\Program Files\\Corvane\\corvane.exe", "C:\\", false,
     {"C:\\Program Files\\Corvane\\corvane.exe", "C:\\Program Files\\Corvane", "C:\\Program Files", "C:\\"},
     std::nullopt, true},
    // Beside the program a user's DLL would be loaded by it.
    {"own_folder_where_users_add_files", "C:\\Tools\\corvane.exe", "C:\\Tools", false,
     {"C:\\Tools\\corvane.exe", "C:\\Tools"},
     REFUSAL + " (\"C:\\Tools\" koennen auch andere aendern: Benutzer: Schreiben)", true},
};

class TaskProgram : public testing::TestWithParam<RefusalCase> {};

TEST_P(TaskProgram, EveryFolderUpToTheRootIsAdminsOnly) {
  const RefusalCase& c = GetParam();
  std::vector<std::string> asked;
  const auto check = [&](const std::string& path, platform::AccessScope scope) {
    asked.push_back(path);
    if (path != c.open_item || (c.adds_only && scope == platform::AccessScope::Ancestor)) {
      return platform::AccessCheck{true, true, ""};
    }
    return platform::AccessCheck{!c.unexaminable, false, "Benutzer: Schreiben"};
  };
  EXPECT_EQ(engine::detail::task_program_refusal(c.exe, check), c.refusal);
  EXPECT_EQ(asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(ScheduledTask, TaskProgram, testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduledTask, RefusedCreationRunsNoTaskScheduler) {
  test_support::FakePc fake(json::object());
  const auto writable = [](const std::string&, platform::AccessScope) {
    return platform::AccessCheck{true, false, "x"};
  };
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

// A folder above the program's own folder that everyone may add to but, with the sticky bit, nobody
// may rename another's entries in (as /tmp) moves nothing the task runs; the program's own folder
// under the same bits is refused, since a file beside the program could be loaded by it.
TEST(ScheduledTask, AFolderAboveOnlyHasToKeepItsEntries) {
  test_support::TempDir dir;
  const std::string shared = dir.file("geteilt");
  const std::string own = test_support::join(shared, "Corvane");
  const std::string exe = test_support::join(own, "corvane");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
  std::ofstream(exe) << "x";
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const auto refusal = engine::detail::task_program_refusal(exe, platform::check_admins_only);
  EXPECT_TRUE(!refusal || refusal->find("\"" + shared + "\"") == std::string::npos) << *refusal;
  // Without the sticky bit anyone could rename "Corvane" away and put his own in its place.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  auto open = engine::detail::task_program_refusal(exe, platform::check_admins_only);
  ASSERT_TRUE(open);
  EXPECT_NE(open->find("\"" + shared + "\" koennen auch andere aendern"), std::string::npos) << *open;
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(own.c_str(), 01777), 0);
  open = engine::detail::task_program_refusal(exe, platform::check_admins_only);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->rfind(REFUSAL + " (\"" + own + "\" koennen auch andere aendern", 0), 0u) << *open;
}
#endif

}  // namespace

namespace {

// The report as an agent sees it: corvane started by a small caller with a pipe as its standard
// output, the bytes it wrote and its exit code.
struct Report {
  unsigned code = 0;
  std::string raw;
  json line;
};

Report run_report() {
  // Below the test's own time-out, so that a hang fails here with its text.
  const auto r = engine::_run({test_support::test_tool("report_caller"), test_support::corvane_exe(),
                               "--silent-check", "--json"},
                              100);
  Report out;
  out.code = r.returncode;
  out.raw = r.stdout_text;
  out.line = json::parse(r.stdout_text, nullptr, false);
  return out;
}

// The schema, exactly: these keys and no others, of these types.
void expect_schema(const json& line) {
  ASSERT_TRUE(line.is_object()) << line;
  std::set<std::string> keys;
  for (const auto& [k, v] : line.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"schema", "computer", "time", "version", "pending",
                                         "windows", "programs", "errors", "omitted"}));
  EXPECT_EQ(line["schema"], 1);
  EXPECT_TRUE(line["computer"].is_string());
  EXPECT_TRUE(std::regex_match(line["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << line["time"];
  EXPECT_EQ(line["version"], "1.98");
  EXPECT_TRUE(line["pending"]["windows"].is_number_unsigned());
  EXPECT_TRUE(line["pending"]["programs"].is_number_unsigned());
  EXPECT_EQ(line["pending"].size(), line["pending"].contains("pinned") ? 3u : 2u);
  for (const auto& w : line["windows"]) {
    EXPECT_EQ(w.size(), 3u);
    EXPECT_TRUE(w["kb"].is_string() && w["title"].is_string() && w["driver"].is_boolean()) << w;
  }
  for (const auto& p : line["programs"]) {
    // "id_cut" only where it is true.
    EXPECT_EQ(p.size(), p.contains("id_cut") ? 4u : 3u);
    if (p.contains("id_cut")) EXPECT_EQ(p["id_cut"], true) << p;
    EXPECT_TRUE(p["id"].is_string() && p["installed"].is_string() && p["available"].is_string()) << p;
  }
  for (const auto& e : line["errors"]) {
    EXPECT_EQ(e.size(), 3u);
    EXPECT_TRUE(e["source"] == "windows_update" || e["source"] == "winget") << e;
    EXPECT_TRUE(e["code"].is_string() && e["message"].is_string()) << e;
  }
  EXPECT_TRUE(line["omitted"].is_number_unsigned());
}

json long_packages(int n) {
  json list = packages(n);
  for (auto& p : list) p["id"] = p["id"].get<std::string>() + ".MitEinemRechtLangenNamen.Fuer.Diesen.Test";
  return list;
}

}  // namespace

// The three outcomes, one test each: every case starts the real program under Wine, which takes
// its time on a loaded machine.
struct OutcomeCase {
  const char* name;
  std::function<json()> scenario;
  unsigned code;
  std::size_t windows, programs, errors;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class SilentCheckJsonOutcome : public testing::TestWithParam<OutcomeCase> {};

INSTANTIATE_TEST_SUITE_P(
    SilentCheckJson, SilentCheckJsonOutcome,
    testing::Values(OutcomeCase{"NothingPending", [] { return pc(0, 0); }, 0, 0, 0, 0},
                    OutcomeCase{"Pending", [] { return pc(3, 2); }, 1, 2, 3, 0},
                    OutcomeCase{"NothingPendingButASourceFailed",
                                [] {
                                  json failed = pc(0, 0);
                                  failed["windows_update"]["search"] = {{"error", "0x8024402C"}};
                                  return failed;
                                },
                                2, 0, 0, 1}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_P(SilentCheckJsonOutcome, ExitCodeAndOneSchemaLine) {
  const OutcomeCase& c = GetParam();
  {
    test_support::FakePc fake(c.scenario());
    const Report r = run_report();
    EXPECT_EQ(r.code, c.code);
    // One line, UTF-8 without a byte order mark, ended once.
    ASSERT_FALSE(r.raw.empty());
    EXPECT_NE(r.raw.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(r.raw.find('\n'), r.raw.size() - 1) << r.raw;
    expect_schema(r.line);
    EXPECT_EQ(r.line["pending"]["windows"], c.windows);
    EXPECT_EQ(r.line["pending"]["programs"], c.programs);
    EXPECT_EQ(r.line["windows"].size(), c.windows);
    EXPECT_EQ(r.line["programs"].size(), c.programs);
    EXPECT_EQ(r.line["errors"].size(), c.errors);
    EXPECT_EQ(r.line["omitted"], 0);
    // No notification in this mode, whatever is pending.
    EXPECT_TRUE(toasts(fake).empty());
  }
}

TEST(SilentCheckJson, EntriesCarryWhatTheSourcesSaid) {
  json scenario = pc(1, 0);
  scenario["windows_update"]["updates"] = {
      {{"kb", {"5034441"}}, {"update_id", "u1"}, {"title", "Sicherheitsupdate für Windows"}},
      {{"kb", json::array()}, {"update_id", "0f3b-77"}, {"title", "Ohne KB"}}};
  test_support::FakePc fake(scenario);
  const Report r = run_report();
  ASSERT_EQ(r.line["programs"].size(), 1u);
  EXPECT_EQ(r.line["programs"][0],
            (json{{"id", "Vendor.App1"}, {"installed", "1.0"}, {"available", "2.0"}}));
  ASSERT_EQ(r.line["windows"].size(), 2u);
  EXPECT_EQ(r.line["windows"][0]["kb"], "5034441");
  EXPECT_EQ(r.line["windows"][0]["title"], "Sicherheitsupdate für Windows");
  EXPECT_EQ(r.line["windows"][0]["driver"], false);
  EXPECT_EQ(r.line["windows"][1]["kb"], "0f3b-77");  // the update key: its ID without a KB
}

TEST(SilentCheckJson, ALongReportKeepsTheFirstEntriesWithin2048BytesAndCountsTheRest) {
  test_support::FakePc fake({{"winget", {{"packages", long_packages(40)}}},
                             {"windows_update", {{"updates", updates(40)}}}});
  const Report r = run_report();
  EXPECT_EQ(r.code, 1u);
  EXPECT_LE(r.raw.size() - 1, engine::SILENT_CHECK_JSON_MAX_BYTES);
  expect_schema(r.line);
  EXPECT_EQ(r.line["pending"]["programs"], 40);
  EXPECT_EQ(r.line["pending"]["windows"], 40);
  const std::size_t kept = r.line["windows"].size() + r.line["programs"].size();
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(r.line["omitted"].get<std::size_t>() + kept, 80u);
  for (std::size_t i = 0; i < r.line["programs"].size(); ++i) {
    EXPECT_EQ(r.line["programs"][i]["id"], long_packages(40)[i]["id"]);
  }
}

TEST(SilentCheckJson, TheCapHoldsForAnyMixOfListsAndTexts) {
  struct Case {
    std::size_t windows, programs, title_bytes;
  };
  const Case cases[] = {{0, 0, 10}, {200, 0, 10}, {0, 200, 10}, {3, 500, 10}, {50, 50, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windows) + "/" + std::to_string(c.programs));
    engine::SilentCheckReport report;
    for (std::size_t i = 0; i < c.windows; ++i) {
      report.windows.push_back({std::to_string(5000000 + i), std::string(c.title_bytes, 'T') + "\xc3\xa4",
                                1.0, "", i % 2 == 0});
    }
    for (std::size_t i = 0; i < c.programs; ++i) {
      report.programs.push_back({"Vendor.App" + std::to_string(i), "App", "1.0", "2.0", "winget"});
    }
    report.errors.push_back({"winget", "2", std::string(4000, 'x')});
    const std::string text = engine::silent_check_json(report, "PC-01", "2026-12-21T09:00:00Z", "1.98");
    EXPECT_LE(text.size(), engine::SILENT_CHECK_JSON_MAX_BYTES);
    const json line = json::parse(text);  // also: no character was cut in half
    expect_schema(line);
    EXPECT_EQ(line["pending"]["windows"], c.windows);
    EXPECT_EQ(line["pending"]["programs"], c.programs);
    EXPECT_EQ(line["windows"].size() + line["programs"].size() + line["omitted"].get<std::size_t>(),
              c.windows + c.programs);
    // What fits is not left out.
    if (c.windows + c.programs <= 3) {
      EXPECT_EQ(line["omitted"], 0);
    }
  }
}

TEST(SilentCheckJson, KeysStandInTheSchemasOrder) {
  engine::SilentCheckReport report;
  report.windows.push_back({"5034441", "T", 1.0, "", true});
  report.programs.push_back({"A.B", "A", "1", "2", "winget"});
  report.errors.push_back({"winget", "2", "fehlt"});
  EXPECT_EQ(engine::silent_check_json(report, "PC", "2026-12-21T09:00:00Z", "1.98"),
            R"({"schema":1,"computer":"PC","time":"2026-12-21T09:00:00Z","version":"1.98",)"
            R"("pending":{"windows":1,"programs":1},"windows":[{"kb":"5034441","title":"T",)"
            R"("driver":true}],"programs":[{"id":"A.B","installed":"1","available":"2"}],)"
            R"("errors":[{"source":"winget","code":"2","message":"fehlt"}],"omitted":0})");
}

// Messages are measured as the line writes them: a control character takes six bytes there. The
// lists give way first, then the messages' tails, then whole errors; the line never outgrows its
// limit.
struct ErrorFitCase {
  const char* name;
  std::vector<std::string> messages;
  std::size_t programs;
  std::size_t max_bytes;
  std::size_t errors_kept;
  std::size_t omitted;
  std::size_t at_limit;  // kept messages cut at their 300 bytes; the others gave up more
};
void PrintTo(const ErrorFitCase& c, std::ostream* os) { *os << c.name; }

const std::string kControls(3000, '\x01');
const std::string kOtherControls(3000, '\x1f');

const ErrorFitCase kErrorFitCases[] = {
    {"two_messages_of_control_characters", {kControls, kOtherControls}, 0, 2048, 2, 0, 2},
    {"quotes_and_backslashes", {std::string(1500, '"') + std::string(1500, '\\')}, 0, 2048, 1, 0, 1},
    {"line_breaks_and_umlauts", {[] {
       std::string m;
       for (int i = 0; i < 500; ++i) m += "\xc3\xa4\n\t\xe2\x82\xac";
       return m;
     }()},
     0, 2048, 1, 0, 1},
    {"the_lists_give_way_first", {kControls, kOtherControls}, 60, 2048, 2, 40, 2},
    // The last error's message goes first.
    {"then_the_messages_tails", {kControls, kOtherControls}, 5, 600, 2, 5, 1},
    {"then_whole_errors", {kControls, kOtherControls}, 5, 250, 1, 6, 0},
    {"nothing_but_the_frame_left", {kControls, kOtherControls}, 5, 190, 0, 7, 0},
};

class SilentCheckJsonErrors : public testing::TestWithParam<ErrorFitCase> {};

TEST_P(SilentCheckJsonErrors, FitWithinTheLimitAfterEscaping) {
  const ErrorFitCase& c = GetParam();
  engine::SilentCheckReport report;
  for (std::size_t i = 0; i < c.programs; ++i) {
    report.programs.push_back({"Vendor.App" + std::to_string(i), "App", "1.0", "2.0", "winget"});
  }
  const char* sources[] = {"winget", "windows_update"};
  for (std::size_t i = 0; i < c.messages.size(); ++i) {
    report.errors.push_back({sources[i % 2], "error", c.messages[i]});
  }
  const std::string text =
      engine::silent_check_json(report, "PC-01", "2026-12-21T09:00:00Z", "1.98", c.max_bytes);
  EXPECT_LE(text.size(), c.max_bytes) << text;
  const json line = json::parse(text, nullptr, false);  // also: no character was cut in half
  ASSERT_FALSE(line.is_discarded()) << text;
  expect_schema(line);
  EXPECT_EQ(line["errors"].size(), c.errors_kept) << text;
  EXPECT_EQ(line["omitted"], c.omitted) << text;
  EXPECT_EQ(line["pending"]["programs"], c.programs);
  for (std::size_t i = 0; i < line["errors"].size(); ++i) {
    const auto& e = line["errors"][i];
    EXPECT_EQ(e["source"], sources[i % 2]);
    std::string message = e["message"];
    const std::size_t written = json(message).dump().size() - 2;
    EXPECT_LE(written, 300u);
    if (i < c.at_limit) {
      EXPECT_GT(written, 280u) << "cut by more than its limit: " << text;
    } else {
      EXPECT_LT(written, 280u) << text;
    }
    // The beginning of what the source said, and a mark where its tail gave way.
    if (message.size() >= 3 && message.compare(message.size() - 3, 3, "…") == 0) {
      message.resize(message.size() - 3);
    }
    EXPECT_EQ(c.messages[i].compare(0, message.size(), message), 0) << c.name << " #" << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SilentCheckJson, SilentCheckJsonErrors, testing::ValuesIn(kErrorFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An ID that winget cut and nothing resolved is marked; a whole one carries no mark.
TEST(SilentCheckJson, AnUnresolvedCutIdIsMarked) {
  engine::SilentCheckReport report;
  report.programs.push_back({"Vendor.LongPack…", "Vendor Desktop", "1.0", "2.0", "winget"});
  report.programs.back().id_cut = true;
  report.programs.push_back({"Kurz.App", "Kurz", "1.0", "2.0", "winget"});
  const json line = json::parse(engine::silent_check_json(report, "PC", "2026-12-21T09:00:00Z", "1.98"));
  expect_schema(line);
  EXPECT_EQ(line["programs"][0],
            (json{{"id", "Vendor.LongPack…"}, {"installed", "1.0"}, {"available", "2.0"}, {"id_cut", true}}));
  EXPECT_FALSE(line["programs"][1].contains("id_cut"));
}

TEST(SilentCheckJson, ABrokenTitleBecomesReplacementCharactersNotALostReport) {
  engine::SilentCheckReport report;
  report.windows.push_back({"1", "Kaputt \xff\xfe Titel", 1.0, "", false});
  const json line = json::parse(engine::silent_check_json(report, "PC", "2026-12-21T09:00:00Z", "1.98"));
  EXPECT_EQ(line["windows"][0]["title"], "Kaputt \xef\xbf\xbd\xef\xbf\xbd Titel");
}
