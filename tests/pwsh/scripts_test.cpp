// Each of the program's PowerShell scripts, rendered by the engine, run by PowerShell 7 against the
// doubles of the Windows interfaces, and read by the engine: through the engine's own operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/feature_upgrade.h"
#include "engine/installer_handoff.h"
#include "platform/sha256.h"
#include "platform/signature.h"
#include "support/certificates.h"
#include "support/test_support.h"
#include "engine/lenovo.h"
#include "engine/office.h"
#include "engine/restore_point.h"
#include "engine/silent_check.h"
#include "engine/windows_update.h"
#include "engine/windows_version.h"
#include "engine/work_folders.h"
#include "gui/app.h"
#include "gui/fake_ui.h"
#include "platform/environment.h"
#include "pwsh_support.h"

namespace {

using nlohmann::json;
using pwsh_test::Doubles;

// Typographic quotes, an apostrophe, umlauts and a character beyond the BMP: what titles bring.
const std::string HOSTILE_TITLE = "Peter's \xe2\x80\x9eGr\xc3\xb6\xc3\x9f" "e\xe2\x80\x9c \xe2\x80\x98x\xe2\x80\x99 $env:X `n \xf0\x9f\x98\x80";
const std::string DRIVER_ID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string MS_GUID = "7971f918-a847-4430-9279-4a52d1efe18d";

json wu_updates() {
  return json::array({
      {{"kb", {"5034441"}}, {"update_id", "11111111-1111-4111-8111-111111111111"}, {"title", HOSTILE_TITLE},
       {"size_bytes", 1572864}, {"severity", "Critical"}},
      {{"kb", {"5034122", "5034123"}}, {"update_id", "22222222-2222-4222-8222-222222222222"},
       {"title", "Two KBs"}, {"size_bytes", 0}, {"severity", nullptr}, {"result", 3}, {"reboot", true},
       {"eula_accepted", false}},
      {{"kb", json::array()}, {"update_id", DRIVER_ID}, {"title", "Intel - Display - 31.0"},
       {"size_bytes", 104857600}, {"driver", true}},
      {{"kb", {"890830"}}, {"update_id", "33333333-3333-4333-8333-333333333333"},
       {"title", "Office online only"}, {"online_only", true}},
  });
}

std::vector<std::string> keys(const std::vector<engine::WindowsUpdate>& updates) {
  std::vector<std::string> out;
  for (const auto& u : updates) out.push_back(u.kb);
  return out;
}

// --- Windows Update search ---------------------------------------------------------------------

struct SearchCase {
  const char* name;
  json fixture;
  bool online;
  std::vector<std::string> keys;  // expected, in order
  const char* error;              // a part of the expected failure's text, or nullptr
  const char* code = nullptr;     // the known code whose explanation the program finds in it
};

// The failure's text as the program reads it carries the agent's code, which the program explains.
void expect_failure(const engine::RuntimeFailure& e, const char* part, const char* code) {
  EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  if (!code) return;
  const auto known = engine::explain_code(engine::CodeSource::WindowsUpdate, code);
  ASSERT_TRUE(known) << code;
  const auto found = engine::explain_failure(engine::CodeSource::WindowsUpdate, e);
  ASSERT_TRUE(found) << e.what();
  EXPECT_EQ(found->cause, known->cause) << e.what();
}

TEST(PwshWindowsUpdateSearch, ResultsAndFailuresAsTheProgramReadsThem) {
  REQUIRE_PWSH();
  const SearchCase cases[] = {
      {"nothing pending: no output at all", json::object(), false, {}, nullptr},
      {"one update: ConvertTo-Json prints an object",
       {{"windows_update", {{"updates", json::array({wu_updates()[0]})}}}}, false, {"5034441"}, nullptr},
      {"standard search: software only, not the online service's",
       {{"windows_update", {{"updates", wu_updates()}}}}, false, {"5034441", "5034122,5034123"}, nullptr},
      {"online search: drivers by update ID and the service's own updates",
       {{"windows_update", {{"updates", wu_updates()}}}}, true,
       {"5034441", "5034122,5034123", DRIVER_ID, "890830"}, nullptr},
      {"the agent fails the search with its HRESULT",
       {{"windows_update", {{"search", {{"error", "Der WSUS-Server ist nicht erreichbar"}, {"hresult", "0x8024402C"}}}}}},
       false, {}, "Der WSUS-Server ist nicht erreichbar (Ausnahme von HRESULT: 0x8024402C)", "0x8024402C"},
      {"an agent's code the system has no text for: the bare code",
       {{"windows_update", {{"search", {{"error", ""}, {"hresult", "0x80244022"}}}}}},
       false, {}, "\"Ausnahme von HRESULT: 0x80244022\"", "0x80244022"},
      {"the service registration is refused",
       {{"windows_update", {{"updates", wu_updates()}, {"register_error", "Zugriff verweigert"}, {"register_hresult", "0x80070005"}}}},
       true, {}, "Zugriff verweigert (Ausnahme von HRESULT: 0x80070005)", "0x80070005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles(c.fixture);
    if (c.error) {
      try {
        engine::list_windows_updates(c.online);
        ADD_FAILURE() << "no failure";
      } catch (const engine::RuntimeFailure& e) {
        expect_failure(e, c.error, c.code);
      }
      continue;
    }
    const auto updates = engine::list_windows_updates(c.online);
    EXPECT_EQ(keys(updates), c.keys);
    const auto searches = doubles.calls("IUpdateSearcher.Search");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0]["criteria"], std::string(engine::_search_criteria(c.online)));
    EXPECT_EQ(searches[0]["server_selection"], c.online ? 3 : 0);
    EXPECT_EQ(doubles.calls("IUpdateServiceManager2.AddService2").size(), c.online ? 1u : 0u);
  }
}

TEST(PwshWindowsUpdateSearch, TheRecordCarriesTheAgentsValuesThroughTheDecoding) {
  REQUIRE_PWSH();
  Doubles doubles({{"windows_update", {{"updates", wu_updates()}}}});
  const auto updates = engine::list_windows_updates(true, nullptr, {" 5034122,5034123 "});
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].title, HOSTILE_TITLE);
  EXPECT_DOUBLE_EQ(updates[0].size_mb, 1.5);
  EXPECT_EQ(updates[0].severity, "Critical");
  EXPECT_FALSE(updates[0].is_driver);
  EXPECT_EQ(updates[1].kb, DRIVER_ID);
  EXPECT_TRUE(updates[1].is_driver);
  EXPECT_DOUBLE_EQ(updates[1].size_mb, 100.0);
  EXPECT_EQ(updates[1].severity, "");
  const auto added = doubles.calls("IUpdateServiceManager2.AddService2");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["service_id"], MS_GUID);
  EXPECT_EQ(added[0]["flags"], 7);
  EXPECT_EQ(added[0]["authorization_cab"], "");
  EXPECT_EQ(added[0]["client_application_id"], "Corvane");
  for (const auto& made : doubles.calls("New-Object")) {
    if (made["prog_id"] == "Microsoft.Update.ServiceManager") {
      EXPECT_EQ(made["strict"], true);
    }
  }
  EXPECT_EQ(doubles.calls("IUpdateSearcher.Search")[0]["service_id"], MS_GUID);
}

// The whole way of a known code: the agent's COMException, PowerShell's wrapping of it, the
// script's ERROR: line, the engine's failure, and the tab's log line and error box with the
// program's explanation of the code.
TEST(PwshWindowsUpdateSearch, AKnownCodeReachesTheTabsLogAndBoxWithItsExplanation) {
  REQUIRE_PWSH();
  const auto wsus = engine::explain_code(engine::CodeSource::WindowsUpdate, "0x8024402C");
  ASSERT_TRUE(wsus);
  Doubles doubles({{"windows_update", {{"search", {{"error", ""}, {"hresult", "0x8024402C"}}}}}});
  test_gui::FakeUi ui;
  test_gui::FakeServices services;
  gui::AppServices s = services.services();
  // Windows Update only: the other sources of the scan have doubles of their own elsewhere.
  s.windows = gui::real_windows_engine();
  s.windows.dell_command_update_available = [] { return false; };
  s.windows.lenovo_updates_available = [] { return false; };
  s.windows.office_c2r_info = [] { return std::optional<engine::OfficeC2RInfo>(); };
  gui::App app(ui, s);
  app._on_built();
  ui.workers.clear();  // the self-update check of the start
  app._scan_windows_updates(false);
  ASSERT_EQ(ui.workers.size(), 1u);
  ui.workers.front()();
  while (!app.run_posted()) {
  }
  const std::string log = ui.log;
  const std::string failed = "Fehler bei der Suche: Laufzeitfehler: ";
  const std::size_t at = log.rfind(failed);
  ASSERT_NE(at, std::string::npos) << log;
  std::string line = log.substr(at);
  line = line.substr(0, line.find('\n'));
  EXPECT_NE(line.find("\"Ausnahme von HRESULT: 0x8024402C\""), std::string::npos) << line;
  const std::string suffix = engine::explanation_log_suffix(wsus);
  ASSERT_GE(line.size(), suffix.size());
  EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
  ASSERT_EQ(ui.errors.size(), 1u);
  const std::string& box = ui.errors[0];
  EXPECT_EQ(box.rfind("Windows-Update-Suche fehlgeschlagen:\n", 0), 0u) << box;
  EXPECT_NE(box.find("0x8024402C"), std::string::npos) << box;
  const std::string paragraph = engine::explanation_paragraph(wsus);
  ASSERT_GE(box.size(), paragraph.size());
  EXPECT_EQ(box.substr(box.size() - paragraph.size()), paragraph) << box;
  EXPECT_EQ(doubles.calls("IUpdateSearcher.Search").size(), 1u);
}

// --- Windows Update installation ---------------------------------------------------------------

struct InstallCase {
  const char* name;
  json fixture;
  std::vector<std::string> wanted;
  bool online;
  std::map<std::string, std::string> results;
  bool reboot;
  const char* error;
  const char* code = nullptr;
  // For a failure: the progress steps reported before it, and how many installations were asked for.
  std::vector<std::string> progress_before = {};
  std::size_t installs = 0;
};

TEST(PwshWindowsUpdateInstall, OneByOneWithTheProtocolTheProgramReads) {
  REQUIRE_PWSH();
  const json all = {{"windows_update", {{"updates", wu_updates()}}}};
  std::string driver_upper = DRIVER_ID;
  for (auto& ch : driver_upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const InstallCase cases[] = {
      {"no wanted key found: NOOP", all, {"9999999", "it's \xe2\x80\x99", ""}, false, {}, false, nullptr},
      {"two updates, one needs a restart, one succeeded with errors", all,
       {"5034441", "5034122,5034123"}, false,
       {{"5034441", "Erfolgreich"}, {"5034122,5034123", "Erfolgreich (mit Fehlern)"}}, true, nullptr},
      {"a key in other letter case finds its driver online", all, {driver_upper, "890830"}, true,
       {{DRIVER_ID, "Erfolgreich"}, {"890830", "Erfolgreich"}}, false, nullptr},
      {"the agent throws during the second installation",
       {{"windows_update", {{"updates", wu_updates()}, {"install", {{"error", "Schwerwiegender Fehler bei der Installation."}, {"hresult", "0x80070643"}, {"error_after", 1}}}}}},
       {"5034441", "5034122,5034123"}, false, {}, false,
       "Schwerwiegender Fehler bei der Installation. (Ausnahme von HRESULT: 0x80070643)", nullptr,
       {"download 1/2", "download 2/2", "install 1/2"}, 2},
      {"the agent throws during the download of the second update: nothing is installed",
       {{"windows_update", {{"updates", [] {
          json u = wu_updates();
          u[1]["download_error"] = "";
          u[1]["hresult"] = "0x80072EE2";
          return u;
        }()}}}},
       {"5034441", "5034122,5034123"}, false, {}, false, "\"Ausnahme von HRESULT: 0x80072EE2\"", "0x80072EE2",
       {"download 1/2"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles(c.fixture);
    std::vector<std::string> log;
    std::vector<std::string> progress;
    auto on_log = [&](const std::string& line) { log.push_back(line); };
    auto on_progress = [&](const std::string& phase, int i, int n) {
      progress.push_back(phase + " " + std::to_string(i) + "/" + std::to_string(n));
    };
    if (c.error) {
      try {
        engine::install_windows_updates(c.wanted, c.online, on_log, on_progress);
        ADD_FAILURE() << "no failure";
      } catch (const engine::RuntimeFailure& e) {
        expect_failure(e, c.error, c.code);
      }
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back().rfind("ERROR:", 0), 0u);
      EXPECT_EQ(progress, c.progress_before);
      EXPECT_EQ(doubles.calls("IUpdateInstaller.Install").size(), c.installs);
      continue;
    }
    const auto outcome = engine::install_windows_updates(c.wanted, c.online, on_log, on_progress);
    EXPECT_EQ(outcome.results, c.results);
    EXPECT_EQ(outcome.reboot_required, c.reboot);
    if (c.results.empty()) {
      EXPECT_EQ(log, std::vector<std::string>{"NOOP"});
      continue;
    }
    const std::string n = std::to_string(c.results.size());
    std::vector<std::string> expected;
    for (const char* phase : {"download", "install"}) {
      for (std::size_t i = 1; i <= c.results.size(); ++i) expected.push_back(std::string(phase) + " " + std::to_string(i) + "/" + n);
    }
    EXPECT_EQ(progress, expected);
    // One update per call, so that each gives a progress step.
    for (const auto& call : doubles.calls("IUpdateDownloader.Download")) EXPECT_EQ(call["titles"].size(), 1u);
    for (const auto& call : doubles.calls("IUpdateInstaller.Install")) EXPECT_EQ(call["titles"].size(), 1u);
    EXPECT_EQ(doubles.calls("IUpdateInstaller.Install").size(), c.results.size());
  }
}

// A failed update's HRESULT travels with its result, so the program can name and explain it;
// a success carries none. A download the agent ends as failed without throwing (a full disk) is
// reported with its own code, and that update is not handed to the installer; the others go on.
TEST(PwshWindowsUpdateInstall, AFailedResultCarriesTheAgentsHresult) {
  REQUIRE_PWSH();
  const struct {
    const char* name;
    json failure;  // what the first update's fixture gets
    const char* hresult;
    std::size_t installs;
  } cases[] = {
      {"the installation fails", {{"result", 4}, {"install_hresult", "0x800F0922"}}, "0x800F0922", 2},
      {"the download fails without throwing", {{"download_result", json::array({4, "0x80070070"})}},
       "0x80070070", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json updates = wu_updates();
    updates[0].update(c.failure);
    Doubles doubles({{"windows_update", {{"updates", updates}}}});
    const auto outcome = engine::install_windows_updates({"5034441", "5034122,5034123"});
    EXPECT_EQ(outcome.results, (std::map<std::string, std::string>{
                                   {"5034441", "Fehlgeschlagen"},
                                   {"5034122,5034123", "Erfolgreich (mit Fehlern)"}}));
    EXPECT_EQ(outcome.hresults, (std::map<std::string, std::string>{{"5034441", c.hresult}}));
    EXPECT_EQ(doubles.calls("IUpdateInstaller.Install").size(), c.installs);
  }
}

TEST(PwshWindowsUpdateInstall, AnUnacceptedEulaIsAcceptedBeforeTheDownload) {
  REQUIRE_PWSH();
  Doubles doubles({{"windows_update", {{"updates", wu_updates()}}}});
  engine::install_windows_updates({"5034122,5034123"});
  const auto accepted = doubles.calls("IUpdate.AcceptEula");
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0]["title"], "Two KBs");
}

// --- Feature update ----------------------------------------------------------------------------

struct FeatureCase {
  const char* name;
  json section;
  std::string result;  // the installed release; empty when a failure is expected
  const char* error;
  bool not_offered;
  const char* code = nullptr;
  bool install_started = false;  // for a failure: whether the installation was begun
};

TEST(PwshFeatureUpdate, SearchChoiceAndAsynchronousInstallation) {
  REQUIRE_PWSH();
  const json offered = {"Windows 11, version 24H2", "Windows 11, version 24H2x (Insider)"};
  const FeatureCase cases[] = {
      {"the newest wanted release is not offered: the next one is taken",
       {{"offered", offered}, {"other", {"2025-01 Kumulatives Update f\xc3\xbcr Windows 11 Version 25H2"}},
        {"progress", {0, 40, 100}}, {"reboot_required", true}},
       "24H2", nullptr, false},
      {"only a cumulative update names the release: not offered",
       {{"other", {"2025-01 Cumulative Update for Windows 11 Version 24H2"}}}, "", nullptr, true},
      {"a failed download ends before the installation",
       {{"offered", offered}, {"download", {4, "0x80240022"}}}, "",
       "Download fehlgeschlagen (Fehlgeschlagen, 0x80240022)", false, "0x80240022"},
      {"a failed installation with a negative HRESULT",
       {{"offered", offered}, {"install", {4, "0x80070643"}}}, "",
       "Installation fehlgeschlagen (Fehlgeschlagen, 0x80070643)", false, nullptr, true},
      {"the search fails", {{"outcome", "error"}, {"message", "Keine Verbindung zu Windows Update"}}, "",
       "Keine Verbindung zu Windows Update (Ausnahme von HRESULT: 0x80072EE2)", false, "0x80072EE2"},
      {"the agent refuses to begin the download",
       {{"offered", offered}, {"download_error", {{"message", ""}, {"hresult", "0x80072EFD"}}}}, "",
       "\"Ausnahme von HRESULT: 0x80072EFD\"", false, "0x80072EFD"},
      {"the agent refuses to begin the installation",
       {{"offered", offered}, {"install_error", {{"message", "Auf dem Datentraeger ist nicht genug Speicherplatz verfuegbar."}, {"hresult", "0x80070070"}}}}, "",
       "Auf dem Datentraeger ist nicht genug Speicherplatz verfuegbar. (Ausnahme von HRESULT: 0x80070070)", false,
       "0x80070070", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles({{"feature_update", c.section}});
    std::vector<std::string> log;
    std::vector<std::string> progress;
    std::string found;
    auto run = [&] {
      return engine::install_windows_feature_update(
          {"25H2", "24H2"}, [&](const std::string& l) { log.push_back(l); },
          [&](const std::string& phase, int pct) { progress.push_back(phase + " " + std::to_string(pct)); },
          [&](const std::string& v) { found = v; });
    };
    if (c.not_offered) {
      EXPECT_THROW(run(), engine::FeatureUpdateNotOffered);
      continue;
    }
    if (c.error) {
      try {
        run();
        ADD_FAILURE() << "no failure";
      } catch (const engine::RuntimeFailure& e) {
        expect_failure(e, c.error, c.code);
      }
      EXPECT_EQ(doubles.calls("IUpdateInstaller.BeginInstall").size(), c.install_started ? 1u : 0u);
      continue;
    }
    const auto [version, reboot] = run();
    EXPECT_EQ(version, c.result);
    EXPECT_TRUE(reboot);
    EXPECT_EQ(found, "24H2");
    EXPECT_EQ(progress, (std::vector<std::string>{"download 0", "download 40", "download 100", "install 0",
                                                 "install 40", "install 100"}));
    // The agent took the script's callback object through its documented interfaces.
    const auto callbacks = doubles.calls("Callback");
    ASSERT_EQ(callbacks.size(), 4u);
    for (const auto& cb : callbacks) EXPECT_EQ(cb["accepted"], true) << cb.dump();
    const auto searches = doubles.calls("IUpdateSearcher.Search");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0]["server_selection"], 2);
    EXPECT_EQ(searches[0]["client_application_id"], "Corvane");
    EXPECT_EQ(doubles.calls("IUpdate.AcceptEula").size(), 1u);
  }
}

// --- Lenovo ------------------------------------------------------------------------------------

json lenovo_packages() {
  return json::array({
      {{"ID", "n3xuj25w"}, {"Title", HOSTILE_TITLE}, {"Type", "BIOS"}, {"Version", "1.25"},
       {"Severity", "Critical"}, {"Size", 33554432}, {"Unattended", true},
       {"install", {{"success", true}, {"pending", "REBOOT_MANDATORY"}, {"reason", ""}}}},
      {{"ID", "n3xtg11w"}, {"Title", "Intel Graphics"}, {"Size", 654311424}, {"Unattended", true},
       {"install", {{"success", false}, {"pending", "NONE"}, {"reason", "Exit-Code 5 | kein Zugriff"}}}},
      {{"ID", "n3xfw07w"}, {"Title", "Thunderbolt (interaktiv)"}, {"Size", 8388608}, {"Unattended", false},
       {"install_error", "Download abgebrochen"}},
  });
}

TEST(PwshLenovo, TheListStaysAListForZeroOneAndMany) {
  REQUIRE_PWSH();
  struct Case {
    const char* name;
    json packages;
    std::size_t count;
  } cases[] = {
      {"none", json::array(), 0},
      {"one", json::array({lenovo_packages()[0]}), 1},
      {"three", lenovo_packages(), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles({{"lenovo", {{"packages", c.packages}}}});
    const auto updates = engine::detail::list_lenovo_updates(pwsh_test::lsu_psd1(), nullptr);
    ASSERT_EQ(updates.size(), c.count);
    if (c.count == 3) {
      EXPECT_EQ(updates[0], (engine::LenovoUpdate{"n3xuj25w", HOSTILE_TITLE, "BIOS", "1.25", "Critical", 33554432, true}));
      EXPECT_FALSE(updates[2].unattended);
      EXPECT_EQ(updates[1].size_bytes, 654311424);
    }
  }
}

TEST(PwshLenovo, ListFailures) {
  REQUIRE_PWSH();
  {
    Doubles doubles({{"lenovo", {{"error", "Katalog von Lenovo nicht erreichbar"}}}});
    try {
      engine::detail::list_lenovo_updates(pwsh_test::lsu_psd1(), nullptr);
      ADD_FAILURE() << "no failure";
    } catch (const engine::RuntimeFailure& e) {
      EXPECT_EQ(std::string(e.what()), "Katalog von Lenovo nicht erreichbar");
    }
  }
  {
    // A module that cannot be imported leaves PowerShell's error and no protocol line.
    Doubles doubles({{"lenovo", {{"packages", lenovo_packages()}}}});
    try {
      engine::detail::list_lenovo_updates(doubles.folder("missing'\xc3\xa4/LSUClient.psd1"), nullptr);
      ADD_FAILURE() << "no failure";
    } catch (const engine::RuntimeFailure& e) {
      EXPECT_EQ(std::string(e.what()), engine::detail::LSU_NO_ANSWER);
    }
  }
}

TEST(PwshLenovo, InstallPackageByPackage) {
  REQUIRE_PWSH();
  Doubles doubles({{"lenovo", {{"packages", lenovo_packages()}}}});
  const std::string dir = doubles.folder("ProgramData/Corvane/LSU Pakete 'x'");
  std::vector<std::string> log;
  std::vector<std::pair<int, int>> progress;
  const auto outcome = engine::detail::install_lenovo_updates(
      pwsh_test::lsu_psd1(), dir, {"N3XUJ25W", "n3xtg11w", "n3xfw07w", "gone"},
      [&](const std::string& l) { log.push_back(l); },
      [&](int done, int total) { progress.emplace_back(done, total); });
  EXPECT_TRUE(outcome.reboot_required);
  EXPECT_EQ(outcome.results, (std::map<std::string, std::string>{
                                 {"n3xuj25w", "Erfolgreich"},
                                 {"n3xtg11w", "Fehlgeschlagen (Exit-Code 5 | kein Zugriff)"},
                                 {"n3xfw07w", "Fehlgeschlagen (Download abgebrochen)"}}));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Lenovo 1/3: " + HOSTILE_TITLE);
  for (const auto& call : doubles.calls("Install-LSUpdate")) {
    EXPECT_EQ(call["path"], dir);
    EXPECT_EQ(call["save_bios_info"], true);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(PwshLenovo, InstallFailures) {
  REQUIRE_PWSH();
  {
    Doubles doubles({{"lenovo", {{"error", "Katalog kaputt"}}}});
    EXPECT_THROW(engine::detail::install_lenovo_updates(pwsh_test::lsu_psd1(), doubles.folder("ProgramData/Corvane/p"), {"a"},
                                                        nullptr, nullptr),
                 engine::RuntimeFailure);
  }
  {
    Doubles doubles({{"lenovo", {{"packages", lenovo_packages()}}}});
    std::vector<std::string> log;
    const auto outcome = engine::detail::install_lenovo_updates(
        doubles.folder("nothing.psd1"), doubles.folder("ProgramData/Corvane/p"), {"n3xuj25w"},
        [&](const std::string& l) { log.push_back(l); }, nullptr);
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_FALSE(outcome.reboot_required);
    if (log.empty()) {
      // Once seen on a loaded machine: what the same script prints when run on its own.
      const auto again = engine::_run(
          engine::_powershell_command(engine::detail::lsu_install_script(
              doubles.folder("nothing.psd1"), {"n3xuj25w"}, doubles.folder("ProgramData/Corvane/p"))),
          120);
      ADD_FAILURE() << "PowerShell's own error reaches the log; run again, exit code "
                    << again.returncode << ", stdout: " << again.stdout_text
                    << ", stderr: " << again.stderr_text;
    }
  }
}

TEST(PwshLenovo, TheManufacturerQuery) {
  REQUIRE_PWSH();
  struct Case {
    const char* name;
    json lenovo;
    bool expected;
  } cases[] = {
      {"capitals", {{"manufacturer", "LENOVO"}}, true},
      {"followed by more words", {{"manufacturer", "Lenovo Group Limited"}}, true},
      {"another maker", {{"manufacturer", "Dell Inc."}}, false},
      // WMI refuses: the program's fallback, not a Lenovo, even when the error text names one (it
      // goes to standard error, which the reader does not take for the answer).
      {"the CIM query fails", {{"manufacturer_error", "Ungueltige Klasse (Anbieter LENOVO)"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles({{"lenovo", c.lenovo}});
    engine::detail::reset_lenovo_cache();
    EXPECT_EQ(engine::detail::is_lenovo_device(30), c.expected);
    // Asked once, and the answer kept, a failure's too.
    EXPECT_EQ(engine::detail::is_lenovo_device(30), c.expected);
    EXPECT_EQ(doubles.calls("Get-CimInstance").size(), 1u);
  }
  engine::detail::reset_lenovo_cache();
}

// --- Windows 11 requirements ---------------------------------------------------------------------

TEST(PwshWin11Requirements, TheOneLineCommandAsTheProgramReadsIt) {
  REQUIRE_PWSH();
  const std::string tpm_problem = "Kein TPM 2.0 gefunden";
  const std::string sb_problem = "Secure Boot ist nicht aktiv";
  struct Case {
    json section;
    std::vector<std::string> problems;
  } cases[] = {
      {{{"tpm", "2.0"}, {"secure_boot", true}}, {}},
      {{{"tpm", ""}, {"secure_boot", false}}, {tpm_problem, sb_problem}},
      {{{"tpm", "1.2"}, {"secure_boot", true}}, {tpm_problem}},
      {{{"tpm", "2.0"}, {"secure_boot", "unsupported"}}, {sb_problem}},
  };
  const pwsh_test::ScopedEnv architecture("PROCESSOR_ARCHITECTURE", "AMD64");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section.dump());
    Doubles doubles({{"win11_requirements", c.section}});
    EXPECT_EQ(engine::detail::check_win11_requirements(60), c.problems);
    EXPECT_EQ(doubles.calls("Get-CimInstance").at(0)["namespace"], "root/cimv2/Security/MicrosoftTpm");
  }
}

// --- Office --------------------------------------------------------------------------------------

TEST(PwshOffice, TheNewestBuildOfTheChannel) {
  REQUIRE_PWSH();
  const std::string guid = "492350F6-3A01-4F97-B9C0-C7C6DDF67D60";
  const engine::OfficeC2RInfo info{"O365ProPlusRetail", "http://officecdn.microsoft.com/pr/" + guid, "16.0.1"};
  struct Case {
    const char* name;
    json section;
    std::optional<std::string> newest;
  } cases[] = {
      {"64-bit build", {{"channels", {{guid, {{"I640Version", "16.0.17928.20156"}, {"I320Version", "16.0.1"}}}}}}, "16.0.17928.20156"},
      {"only Build", {{"channels", {{guid, {{"Build", "16.0.17000.1"}}}}}}, "16.0.17000.1"},
      {"no version in the manifest", {{"channels", {{guid, json::object()}}}}, std::nullopt},
      {"the cabinet holds no descriptor", {{"channels", {{guid, {{"Build", "1"}}}}}, {"descriptor_missing", true}}, std::nullopt},
      {"unknown channel: 404", {{"channels", json::object()}}, std::nullopt},
      {"no network", {{"check_error", "Der Remotename konnte nicht aufgel\xc3\xb6st werden"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles({{"office", c.section}});
    EXPECT_EQ(engine::office_c2r_latest_version(info, 60), c.newest);
    // The work folder goes in every case, and nothing was unpacked into the user's TEMP.
    EXPECT_TRUE(std::filesystem::is_empty(doubles.folder("temp")));
    EXPECT_FALSE(std::filesystem::exists(engine::program_data_folder("Office")));
    const auto fetched = doubles.calls("Invoke-WebRequest");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_NE(fetched[0]["uri"].get<std::string>().find("/pr/" + guid + "/office/data/v32.cab"), std::string::npos);
    EXPECT_EQ(fetched[0]["timeout"], 20);
  }
}

// --- Restore point ---------------------------------------------------------------------------------

TEST(PwshRestorePoint, OutcomesAndTheDescriptionAsTheCmdletReceivesIt) {
  REQUIRE_PWSH();
  struct Case {
    const char* name;
    json section;
    bool ok;
    const char* message_part;
  } cases[] = {
      {"made", json::object(), true, "Wiederherstellungspunkt erstellt."},
      {"System Restore is off", {{"outcome", "error"}, {"message", "Die Systemwiederherstellung ist deaktiviert."}}, false,
       "Die Systemwiederherstellung ist deaktiviert."},
      {"one within 24 hours already: a warning before OK", {{"outcome", "warning"}, {"message", "Es wurde bereits einer erstellt."}},
       false, "Es wurde bereits einer erstellt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles({{"restore_point", c.section}});
    const auto [ok, message] = engine::create_restore_point(HOSTILE_TITLE);
    EXPECT_EQ(ok, c.ok);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    const auto calls = doubles.calls("Checkpoint-Computer");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["description"], HOSTILE_TITLE);
    EXPECT_EQ(calls[0]["type"], "MODIFY_SETTINGS");
  }
}

// --- Toast -------------------------------------------------------------------------------------------

TEST(PwshToast, TheNotificationReachesTheWindowsRuntimeSeamIntact) {
  REQUIRE_PWSH();
  const std::vector<engine::ToastSender> senders = {
      {engine::detail::POWERSHELL_APP_ID, ""},
      {engine::APP_USER_MODEL_ID, engine::TOAST_LAUNCH_URI}};
  for (const auto& sender : senders) {
    for (const json& section : {json::object(), json{{"error", "Keine Benachrichtigungen"}}}) {
      SCOPED_TRACE(sender.app_id + " " + section.dump());
      Doubles doubles({{"toast", section}});
      engine::show_toast_notification(HOSTILE_TITLE, "3 Programm-Update(s) \xe2\x80\x99; Remove-Item",
                                      sender.app_id, sender.launch);
      const auto shown = doubles.calls("Show");
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0]["title"], HOSTILE_TITLE);
      EXPECT_EQ(shown[0]["message"], "3 Programm-Update(s) \xe2\x80\x99; Remove-Item");
      EXPECT_EQ(shown[0]["app_id"], sender.app_id);
      EXPECT_EQ(shown[0]["launch"], sender.launch);
    }
  }
}

// --- Installer hand-off ----------------------------------------------------------------------------

// Real certificates from openssl, pinned as the release pins its own: the script must find in
// SignerCertificate.RawData the same key the program finds (platform::certificate_key_sha256) and
// openssl prints, for an RSA and an EC key, and refuse a certificate of the right name whose key
// is another.
TEST(PwshInstallerHandoff, StartsOnlyTheCheckedInstallerOfThePublishersKey) {
  REQUIRE_PWSH();
  test_support::TempDir certs;
  const auto rsa = test_support::make_test_certificate(certs.path(), "rsa", "Halvorn GmbH");
  const auto ec = test_support::make_test_certificate(certs.path(), "ec", "Halvorn GmbH", "ec");
  const auto other_key = test_support::make_test_certificate(certs.path(), "other", "Halvorn GmbH");
  const auto other_name = test_support::make_test_certificate(certs.path(), "name", "Halvorn GmbH (Test)");
  for (const auto* c : {&rsa, &ec}) EXPECT_EQ(platform::certificate_key_sha256(c->der), c->key_sha256);
  const std::vector<std::string> keys = {rsa.key_sha256, ec.key_sha256, other_name.key_sha256};
  const std::string setup_bytes = "MZ setup";
  const auto with = [](const std::string& status, const std::string& certificate) {
    return json{{"status", status}, {"certificate", certificate}};
  };
  struct Case {
    const char* name;
    json signature;
    bool right_hash;
    bool starts;
  } cases[] = {
      {"the publisher's RSA key", with("Valid", rsa.der_path), true, true},
      {"the publisher's EC key", with("Valid", ec.der_path), true, true},
      {"the right name but another key", with("Valid", other_key.der_path), true, false},
      {"a pinned key but another name", with("Valid", other_name.der_path), true, false},
      {"a certificate of the name made on the spot", {{"status", "Valid"}, {"signer", "Halvorn GmbH"}}, true, false},
      {"another file than the program checked", with("Valid", rsa.der_path), false, false},
      {"altered after signing", with("HashMismatch", rsa.der_path), true, false},
      {"not signed", {{"status", "NotSigned"}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles doubles({{"signature", c.signature}});
    const std::string folder = doubles.folder("Peter's \xe2\x80\x99Ordner\xe2\x80\x99 \xc3\xa4");
    std::filesystem::create_directories(folder);
    const std::string exe = folder + "/corvane.exe";
    const std::string setup = folder + "/Corvane_Setup.exe";
    std::ofstream(exe) << "exe";
    std::ofstream(setup, std::ios::binary) << setup_bytes;
    const std::string sha256 = platform::sha256_hex(c.right_hash ? setup_bytes : setup_bytes + "!");
    // Run and waited for here, where the program starts it detached.
    const auto r = engine::_run(
        engine::installer_handoff_powershell(exe, setup, {"Halvorn GmbH", keys, sha256}), 90);
    EXPECT_EQ(r.returncode, 0u) << r.stdout_text << r.stderr_text;
    const auto checked = doubles.calls("Get-AuthenticodeSignature");
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0]["path"], setup);
    const auto started = doubles.calls("Start-Process");
    ASSERT_EQ(started.size(), c.starts ? 1u : 0u) << r.stdout_text << r.stderr_text;
    if (c.starts) {
      EXPECT_EQ(started[0]["file"], setup);
      EXPECT_EQ(started[0]["arguments"],
                json({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/RESTARTAPP"}));
    }
  }
}

TEST(PwshInstallerHandoff, WithoutAKeyNothingStarts) {
  REQUIRE_PWSH();
  test_support::TempDir certs;
  const auto rsa = test_support::make_test_certificate(certs.path(), "rsa", "Halvorn GmbH");
  Doubles doubles({{"signature", {{"status", "Valid"}, {"certificate", rsa.der_path}}}});
  const std::string folder = doubles.folder("w");
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/corvane.exe") << "exe";
  std::ofstream(folder + "/Corvane_Setup.exe", std::ios::binary) << "MZ";
  const auto r = engine::_run(engine::installer_handoff_powershell(
                                  folder + "/corvane.exe", folder + "/Corvane_Setup.exe",
                                  {"Halvorn GmbH", {}, platform::sha256_hex("MZ")}),
                              90);
  EXPECT_EQ(r.returncode, 0u) << r.stdout_text << r.stderr_text;
  EXPECT_TRUE(doubles.calls("Start-Process").empty());
}

}  // namespace

namespace {

// Windows PowerShell 5.1 and PowerShell 7 print the same records differently: 5.1's ConvertTo-Json
// escapes <, >, &, ' as \u003c, \u003e, \u0026, \u0027 and writes one record as an object, 7
// writes them plain. The readers must take both.
TEST(ReaderBothForms, WindowsUpdateSearchAndLenovoList) {
  const std::string title_51 = R"(KB \u0027a\u0027 \u003cx\u003e \u0026 \u00e4)";
  const std::string title_7 = "KB 'a' <x> & \xc3\xa4";
  for (const std::string& title : {title_51, title_7}) {
    SCOPED_TRACE(title);
    const std::string record = R"({"KB":"1","UpdateID":"u","IsDriver":false,"Title":")" + title +
                               R"(","SizeMB":1.5,"Severity":null,"IsDownloaded":false})";
    for (const std::string& output : {record, "[" + record + "]"}) {
      const auto updates = engine::detail::parse_windows_update_search(output + "\r\n");
      ASSERT_EQ(updates.size(), 1u);
      EXPECT_EQ(updates[0].title, title_7);
    }
    const auto packages = engine::detail::parse_lsu_list(
        "JSON:[{\"ID\":\"a\",\"Title\":\"" + title + "\",\"Size\":\"12\",\"Unattended\":true}]\r\n");
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].title, title_7);
    EXPECT_EQ(packages[0].size_bytes, 12);
  }
}

}  // namespace
