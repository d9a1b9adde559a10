// The feature upgrade: the script's lines as the engine reads them, the script as it is run, and
// tasklist's answer to whether an upgrade still runs.
#include <gtest/gtest.h>

#include "engine/feature_upgrade.h"
#include "platform/environment.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Feeds the engine prepared script lines and compares what comes back: the verdict, the log, the
// progress and the release found. run_lines sends a case's lines through the line reader with one
// shared state, then asks for the outcome and turns a thrown failure into text, so success and
// failure fit one table column. The later tests call the engine's entry points against a simulated
// PC, whose journal shows which programs ran and with what arguments. A FakePc has to exist before
// the engine call it answers, and lives to the end of its block.
struct Outcome {
  Lines log;
  std::vector<std::pair<std::string, int>> progress;
  Lines found;
  std::string result;  // "version|restart", or the failure as "Kind: text"
};

// The verdict depends on the lines together, so one state is carried through all of them and
// judged only after the last. A FOUND line by itself, for example, ends as "lieferte kein
// Ergebnis", because no download or install result followed it.
Outcome run_lines(const Lines& lines, const Lines& versions) {
  Outcome o;
  engine::detail::FeatureUpdateState state;
  for (const auto& line : lines) {
    engine::detail::read_feature_update_line(
        line, versions, state, [&](const std::string& t) { o.log.push_back(t); },
        [&](const std::string& phase, int pct) { o.progress.emplace_back(phase, pct); },
        [&](const std::string& v) { o.found.push_back(v); });
  }
  // Only the judging stands inside the try. A failure thrown while a line is read leaves this
  // function and fails the test, so an error line has to be kept in the state and not thrown at
  // once.
  try {
    const auto [version, restart] = engine::detail::feature_update_outcome(state, versions);
    o.result = version + "|" + (restart ? "true" : "false");
  } catch (const engine::Failure& e) {
    // Catching the base class lets the kind tell the failures apart: "Laufzeitfehler" for an
    // error, "Nicht angeboten" when no wanted release is on offer.
    o.result = std::string(e.kind()) + ": " + e.what();
  }
  return o;
}

// The name becomes part of the test's name, so it must be unique within its table and hold only
// letters, digits and underscores.
struct LineCase {
  const char* name;
  Lines versions;
  Lines lines;
  std::string result;
};
// GoogleTest finds this by argument type and uses it to print a parameter. Without it a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The order is the order of preference. 25H2 is wanted first, so finding 24H2 counts as falling
// back to an older release.
const Lines kTwo = {"25H2", "24H2"};
const Lines kSuccessTail = {"DOWNLOAD_RESULT|2|0x00000000", "INSTALL_RESULT|2|0x00000000",
                            "REBOOT_REQUIRED|True"};

// The head is taken by value and extended, so the shared tail stays unchanged for the next case.
Lines with_tail(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Result code 2 is success and 3 still goes on to the installation. 4 and 5 fail with a German
// word, while a code without one, such as 7, is shown as the number. An ERROR line outranks
// NOTFOUND and an earlier failed download. Lines that stop before the install result give no
// result, however far they got. The lists used here are defined above in the same file, which
// guarantees that they are initialised first.
const LineCase kLineCases[] = {
    {"found_newest", kTwo, with_tail({"SEARCH", "FOUND|25H2|Windows 11, version 25H2"}, kSuccessTail),
     "25H2|true"},
    {"restart_true_lower_case", kTwo,
     {"FOUND|24H2|x", "DOWNLOAD_RESULT|2|0x0", "INSTALL_RESULT|2|0x0", "REBOOT_REQUIRED| true "},
     "24H2|true"},
    {"restart_false", kTwo,
     {"FOUND|24H2|x", "DOWNLOAD_RESULT|2|0x0", "INSTALL_RESULT|2|0x0", "REBOOT_REQUIRED|False"},
     "24H2|false"},
    {"download_failed", kTwo, {"FOUND|24H2|x", "DOWNLOAD_RESULT|4|0x80240022"},
     "Laufzeitfehler: Download fehlgeschlagen (Fehlgeschlagen, 0x80240022)"},
    {"download_code_unknown", kTwo, {"FOUND|24H2|x", "DOWNLOAD_RESULT|7|0x80070005"},
     "Laufzeitfehler: Download fehlgeschlagen (7, 0x80070005)"},
    {"download_with_errors_goes_on", kTwo,
     {"FOUND|24H2|x", "DOWNLOAD_RESULT|3|0x00000000", "INSTALL_RESULT|2|0x0", "REBOOT_REQUIRED|True"},
     "24H2|true"},
    {"install_failed", kTwo,
     {"FOUND|24H2|x", "DOWNLOAD_RESULT|2|0x0", "INSTALL_RESULT|5|0x8024000B", "REBOOT_REQUIRED|False"},
     "Laufzeitfehler: Installation fehlgeschlagen (Abgebrochen, 0x8024000B)"},
    {"not_offered", kTwo, {"SEARCH", "OFFERED|Cumulative Update 24H2", "NOTFOUND"},
     "Nicht angeboten: 25H2, 24H2"},
    {"error_outranks_notfound", kTwo, {"SEARCH", "NOTFOUND", "ERROR: Zugriff verweigert"},
     "Laufzeitfehler: Zugriff verweigert"},
    {"later_error_replaces_earlier", kTwo,
     {"FOUND|24H2|x", "DOWNLOAD_RESULT|4|0x1", "ERROR: Ausnahme von HRESULT: 0x8024402C"},
     "Laufzeitfehler: Ausnahme von HRESULT: 0x8024402C"},
    {"silence", kTwo, {}, "Laufzeitfehler: Das Funktionsupdate-Skript lieferte kein Ergebnis."},
    {"only_noise", kTwo, {"WARNUNG: langsam", "SEARCH", "OFFERED|x"},
     "Laufzeitfehler: Das Funktionsupdate-Skript lieferte kein Ergebnis."},
    {"pipe_in_the_title", kTwo, with_tail({"FOUND|24H2|Feature | update"}, kSuccessTail), "24H2|true"},
    {"ended_after_found", kTwo, {"FOUND|24H2|x", "PCT|download|40"},
     "Laufzeitfehler: Das Funktionsupdate-Skript lieferte kein Ergebnis."},
    {"ended_after_the_download", kTwo, {"FOUND|24H2|x", "DOWNLOAD_RESULT|2|0x0", "PCT|install|10"},
     "Laufzeitfehler: Das Funktionsupdate-Skript lieferte kein Ergebnis."},
    {"found_line_without_fields", kTwo, with_tail({"FOUND|"}, kSuccessTail), "|true"},
};

class FeatureLines : public testing::TestWithParam<LineCase> {};

TEST_P(FeatureLines, GiveTheOutcome) {
  EXPECT_EQ(run_lines(GetParam().lines, GetParam().versions).result, GetParam().result);
}

// The generator names each test after its case, so a failure reads as "found_newest" and not as an
// index.
INSTANTIATE_TEST_SUITE_P(FeatureUpgrade, FeatureLines, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The found release is compared with the first wanted one: 24H2 is not 25H2, so the extra log line
// names both. The WARNING line matches no keyword and is passed to the log unchanged.
TEST(FeatureUpgrade, OlderReleaseOnOfferIsTakenAndSaidSo) {
  const auto o = run_lines(with_tail({"SEARCH", "OFFERED|Windows 11, version 24H2",
                                      "FOUND|24H2|Windows 11, version 24H2", "PCT|download|0",
                                      "PCT|download|55", "PCT|install|", "WARNING: something"},
                                     kSuccessTail),
                           kTwo);
  EXPECT_EQ(o.result, "24H2|true");
  EXPECT_EQ(o.found, Lines{"24H2"});
  // The whole log is compared, so order counts too. Percentages and the restart line must leave no
  // trace in it.
  const Lines want_log = {
      "Suche das Funktionsupdate bei Windows Update (Microsoft) ...",
      "Windows Update bietet an: Windows 11, version 24H2",
      "25H2 wird fuer diesen PC (noch) nicht angeboten - nehme die neueste angebotene Version 24H2.",
      "Gefunden: Windows 11, version 24H2 - Download startet ...",
      "WARNING: something",
      "Download abgeschlossen - Installation wird vorbereitet ...",
  };
  EXPECT_EQ(o.log, want_log);
  // "PCT|install|" carries no number and is reported as 0, not dropped.
  const std::vector<std::pair<std::string, int>> want_progress = {
      {"download", 0}, {"download", 55}, {"install", 0}};
  EXPECT_EQ(o.progress, want_progress);
}

// 25H2 is the first entry of kTwo, so the line about an older release must be absent. The result
// is not compared, since these lines end before a download result and yield a failure.
TEST(FeatureUpgrade, FirstWantedFoundIsNotCalledOlder) {
  const auto o = run_lines({"FOUND|25H2|Windows 11, version 25H2"}, kTwo);
  EXPECT_EQ(o.log, Lines{"Gefunden: Windows 11, version 25H2 - Download startet ..."});
}

TEST(FeatureUpgrade, ScriptCarriesTheVersionsReducedToLettersAndDigits) {
  const std::string script =
      engine::detail::feature_update_script({"25H2", "24H2'; Remove-Item C:\\ -Recurse #"});
  EXPECT_NE(script.find("@('25H2','24H2RemoveItemCRecurse')"), std::string::npos);
  // No placeholder may be left over, or the script would search for its literal text.
  EXPECT_EQ(script.find("__VERSIONS__"), std::string::npos);
  EXPECT_NE(script.find("$searcher.ServerSelection = 2"), std::string::npos);
  EXPECT_NE(script.find("8C3F1CDD-6173-4591-AEBD-A56A53CA77C1"), std::string::npos);
  EXPECT_NE(script.find("45F4F6F3-D602-4F98-9A8A-3EFA152AD2D3"), std::string::npos);
}

struct TasklistCase {
  const char* name;
  std::string csv;
  bool running;
};
void PrintTo(const TasklistCase& c, std::ostream* os) { *os << c.name; }

// The name must fill a quoted field from its opening quote on, which is why MySetupHost.exe does
// not count although it ends the same. The column does not matter: setupprep.exe in the third
// field is enough.
const TasklistCase kTasklistCases[] = {
    {"setuphost_quoted", "\"System\",\"4\",\"Services\",\"0\",\"144 K\"\r\n"
                         "\"SetupHost.exe\",\"8812\",\"Console\",\"1\",\"12,345 K\"\r\n", true},
    {"longer_name_ending_the_same", "\"MySetupHost.exe\",\"8812\",\"Console\",\"1\",\"12,345 K\"\r\n",
     false},
    {"assistant", "\"Windows11InstallationAssistant.exe\",\"1\",\"Console\",\"1\",\"1 K\"\r\n", true},
    {"name_in_another_column", "\"explorer.exe\",\"1\",\"setupprep.exe\",\"1\",\"1 K\"\r\n", true},
    {"nothing_of_it", "\"explorer.exe\",\"1\",\"Console\",\"1\",\"1 K\"\r\n", false},
    {"empty", "", false},
};

class Tasklist : public testing::TestWithParam<TasklistCase> {};

TEST_P(Tasklist, TellsWhetherAnUpgradeRuns) {
  EXPECT_EQ(engine::detail::upgrade_in_tasklist(GetParam().csv), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(FeatureUpgrade, Tasklist, testing::ValuesIn(kTasklistCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two kinds of failure are told apart. A tasklist that runs, exits with 1 and prints nothing
// counts as no upgrade, while one that cannot be started at all counts as an upgrade in progress.
// The inner block ends the first simulated PC before the second is set up.
TEST(FeatureUpgrade, TasklistThatCannotRunCountsAsRunning) {
  {
    test_support::FakePc pc({{"faults", {{"tasklist", {{"exit_code", 1}, {"stdout", ""}}}}}});
    EXPECT_FALSE(engine::windows_upgrade_running());
    // The /nh switch leaves out the header row, so the output holds process rows only. The at(0)
    // throws if tasklist was not started, which also fails the test.
    EXPECT_EQ(pc.journal("tasklist").at(0)["argv"], json({"/fo", "csv", "/nh"}));
  }
  // Where the folder cannot be made to vanish the test ends here as passed, with only its first
  // half checked.
  if (!test_support::MissingMachineFolder::possible()) return;  // System32 is the prefix's own
  test_support::FakePc pc(json::object());
  test_support::MissingMachineFolder missing(test_support::MissingMachineFolder::System32);
  EXPECT_TRUE(engine::windows_upgrade_running());
}

}  // namespace

namespace {

// The callbacks write into this by reference, so it has to outlive the engine call.
struct AgentRun {
  Lines log;
  Lines found;
  std::vector<std::pair<std::string, int>> progress;
};

TEST(FeatureUpgradeAgent, TakesTheOlderReleaseOnOffer) {
  // The entry under "other" names 25H2 in its title but is a cumulative update. Taking it for the
  // feature update would give 25H2 instead of the expected 24H2.
  test_support::FakePc pc(
      {{"feature_update",
        {{"offered", {"Windows 11, version 24H2"}},
         {"other", {"2025-01 Cumulative Update for Windows 11 Version 25H2"}},
         {"progress", {0, 60, 100}},
         {"reboot_required", true}}}});
  AgentRun r;
  const auto result = engine::install_windows_feature_update(
      kTwo, [&](const std::string& t) { r.log.push_back(t); },
      [&](const std::string& phase, int pct) { r.progress.emplace_back(phase, pct); },
      [&](const std::string& v) { r.found.push_back(v); });
  EXPECT_EQ(result, std::make_pair(std::string("24H2"), true));
  EXPECT_EQ(r.found, Lines{"24H2"});
  // Three configured percentages in two phases, download and install, make six calls.
  EXPECT_EQ(r.progress.size(), 6u);
  // This must be an ASSERT, because the next check reads index 2 and would run past the end of a
  // shorter log.
  ASSERT_GE(r.log.size(), 4u);
  EXPECT_EQ(r.log[2],
            "25H2 wird fuer diesen PC (noch) nicht angeboten - nehme die neueste angebotene Version 24H2.");
  const auto calls = pc.journal("powershell");
  // Search, download and installation share a single PowerShell process.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["recogniser"], "feature-update");
  EXPECT_EQ(calls[0]["values"]["versions"], json({"25H2", "24H2"}));
}

// The caller can tell the two endings apart by type. When nothing is on offer, the text holds just
// the wanted versions joined by a comma, and the words "Nicht angeboten" come from the kind. A
// script that says nothing is a plain runtime failure.
TEST(FeatureUpgradeAgent, NothingOnOfferAndSilence) {
  {
    test_support::FakePc pc({{"feature_update", {{"offered", json::array()}}}});
    try {
      engine::install_windows_feature_update(kTwo);
      FAIL() << "no failure";
    } catch (const engine::FeatureUpdateNotOffered& e) {
      EXPECT_STREQ(e.what(), "25H2, 24H2");
    }
  }
  test_support::FakePc pc({{"feature_update", {{"outcome", "silence"}}}});
  try {
    engine::install_windows_feature_update(kTwo);
    FAIL() << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Das Funktionsupdate-Skript lieferte kein Ergebnis.");
  }
}

TEST(FeatureUpgradeAgent, FailedDownloadNamesItsResult) {
  test_support::FakePc pc({{"feature_update",
                            {{"offered", {"Windows 11, version 25H2"}},
                             {"download", {4, "0x80240022"}}}}});
  try {
    engine::install_windows_feature_update(kTwo);
    FAIL() << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Download fehlgeschlagen (Fehlgeschlagen, 0x80240022)");
  }
}

}  // namespace

namespace {

// The same whole-name rule as in the table, now through a real call of the simulated tasklist:
// SetupHost.exe counts, MySetupHost.exe does not.
TEST(FeatureUpgradeAgent, TasklistOfTheSimulatedPc) {
  {
    test_support::FakePc pc({{"processes", {"explorer.exe", {{"name", "SetupHost.exe"}}}}});
    EXPECT_TRUE(engine::windows_upgrade_running());
  }
  test_support::FakePc pc({{"processes", {"explorer.exe", "MySetupHost.exe"}}});
  EXPECT_FALSE(engine::windows_upgrade_running());
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/text.h"

namespace {

// The safe form of the assistant's start: the checked file stays open with read sharing only until
// it has been started. This holds only if Windows can still start a program so held, and no one can
// open it for writing meanwhile.
TEST(FeatureUpgrade, AProgramHeldDenyWriteCannotBeWrittenButStarts) {
  test_support::FakePc pc(json::object());
  test_support::TempDir dir;
  const std::string path = dir.file("held_probe.exe");
  std::filesystem::copy_file(test_support::fakewin(), path);
  const std::wstring wpath = platform::widen(path);
  // Sharing for reading only makes Windows refuse later opens for writing or deleting while this
  // handle is open. Starting a program needs no write access and so is still possible.
  HANDLE held = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // This open allows others both reading and writing, so a refusal can only come from the share
  // mode of the handle held above.
  HANDLE writer = CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  // Deleting needs delete sharing from every open handle, and the held one does not grant it.
  EXPECT_FALSE(DeleteFileW(wpath.c_str()));
  engine::_start_detached({path});
  // The probe is no role of the simulated PC: it writes its journal line and ends.
  bool started = false;
  // A detached start gives nothing to wait on, so the journal is polled: at most 100 rounds of 100
  // ms, about ten seconds, ending at the first line.
  for (int i = 0; i < 100 && !started; ++i) {
    started = !pc.journal("held_probe").empty();
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Closed only after the wait, so the file was held through the whole start, and before the
  // temporary folder goes, since a file still held could not be deleted.
  CloseHandle(held);
  EXPECT_TRUE(started);
}

}  // namespace
#endif
