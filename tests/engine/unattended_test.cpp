// The unattended installation's decisions as tables, and its run against fake engine ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/unattended.h"
#include "engine/unattended_log.h"

namespace {

using engine::InstallOptions;
using engine::RunGate;
using nlohmann::json;
using platform::ConnectionCost;

// --- the command line ---

TEST(InstallArguments, ReadAsTheREADMESays) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string error_part;
  };
  const Case cases[] = {
      {{"--install"}, true, ""},
      {{"--install", "--json", "--sources=windows,drivers", "--restart=at=03:30", "--mains-only"}, true, ""},
      {{"--install", "--sources="}, false, "keine Quelle"},
      {{"--install", "--sources=windows,firmware"}, false, "\"firmware\""},
      {{"--install", "--restart=sometimes"}, false, "\"sometimes\""},
      {{"--install", "--restart=at=24:00"}, false, "\"at=24:00\""},
      {{"--install", "--restart=at=3:30"}, false, "\"at=3:30\""},
      {{"--install", "--restart=never", "--restart=if-needed"}, false, "mehrfach"},
      {{"--install", "--force"}, false, "\"--force\""},
      {{"--json"}, false, "--install fehlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto p = engine::parse_install_arguments(c.args);
    EXPECT_EQ(p.options.has_value(), c.ok) << p.error;
    if (!c.ok) {
      EXPECT_NE(p.error.find(c.error_part), std::string::npos) << p.error;
    }
  }
  const InstallOptions defaults = *engine::parse_install_arguments({"--install"}).options;
  EXPECT_EQ(defaults.sources, (engine::InstallSources{true, false, true, true, true, true}));
  EXPECT_EQ(defaults.restart.rule, engine::RestartRule::Never);
  EXPECT_FALSE(defaults.restore_point.has_value());
  const InstallOptions full = *engine::parse_install_arguments(
                                   {"--install", "--sources=drivers,office", "--restart=at=03:30",
                                    "--restore-point", "--json"})
                                   .options;
  EXPECT_EQ(full.sources, (engine::InstallSources{false, true, false, false, false, true}));
  EXPECT_EQ(full.restart, (engine::RestartRequest{engine::RestartRule::At, 3, 30, false}));
  EXPECT_EQ(full.restore_point, true);
  EXPECT_TRUE(full.json);
}

// --- power, cost, pending restart ---

TEST(InstallGate, PowerCostAndPendingRestart) {
  struct Case {
    const char* name;
    platform::PowerStatus power;
    ConnectionCost cost;
    bool pending, mains_only, allow_metered;
    bool refused;
    std::string code;
    bool firmware;
  };
  const platform::PowerStatus mains{true, false, std::nullopt}, mains_charging{true, false, 20},
      battery80{true, true, 80}, battery40{true, true, 40}, battery39{true, true, 39},
      battery_unknown{true, true, std::nullopt}, unknown{false, false, std::nullopt};
  const Case cases[] = {
      {"desktop", mains, ConnectionCost::Unrestricted, false, false, false, false, "", true},
      {"charging low", mains_charging, ConnectionCost::Unknown, false, false, false, false, "", true},
      {"battery 80", battery80, ConnectionCost::Unrestricted, false, false, false, false, "", false},
      {"battery 40", battery40, ConnectionCost::Unrestricted, false, false, false, false, "", false},
      {"battery 39", battery39, ConnectionCost::Unrestricted, false, false, false, true, "battery_low", false},
      {"battery unknown charge", battery_unknown, ConnectionCost::Unknown, false, false, false, true,
       "battery_low", false},
      {"mains only on battery", battery80, ConnectionCost::Unrestricted, false, true, false, true, "battery", false},
      {"mains only on mains", mains, ConnectionCost::Unrestricted, false, true, false, false, "", true},
      {"power unknown", unknown, ConnectionCost::Unrestricted, false, false, false, false, "", false},
      {"metered", mains, ConnectionCost::Metered, false, false, false, true, "metered", false},
      {"metered allowed", mains, ConnectionCost::Metered, false, false, true, false, "", true},
      {"pending restart", mains, ConnectionCost::Unrestricted, true, false, false, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::MachineConditions m{c.power, c.cost, {c.pending, false}};
    const RunGate g = engine::judge_conditions(m, c.mains_only, c.allow_metered);
    EXPECT_EQ(g.refused, c.refused);
    EXPECT_EQ(g.code, c.code);
    EXPECT_FALSE(g.refused && g.reason.empty());
    if (!g.refused) {
      EXPECT_EQ(g.firmware_allowed, c.firmware);
      EXPECT_EQ(g.firmware_reason.empty(), c.firmware);
    }
    EXPECT_EQ(g.restart_pending, c.pending);
  }
}

TEST(InstallGate, FirmwareByKindOrTitle) {
  struct Case {
    const char* type;
    const char* title;
    bool firmware;
  };
  const Case cases[] = {{"BIOS", "Dell Latitude 5440 System BIOS", true},
                        {"Firmware", "Dock", true},
                        {"Driver", "Intel BIOS-Tool Driver", false},
                        {"", "ThinkPad BIOS Update (Utility & Bootable CD)", true},
                        {"", "ThinkPad Thunderbolt Firmware Update", true},
                        {"", "Intel Graphics Driver", false}};
  for (const Case& c : cases) EXPECT_EQ(engine::is_firmware_package(c.type, c.title), c.firmware) << c.title;
}

// --- pending: pins, cut ids, sources ---

TEST(InstallPending, PinsAndCutIdsAreNeverInstalled) {
  using engine::WingetUpgrade;
  const std::vector<WingetUpgrade> listed = {
      {"Mozilla.Firefox", "Firefox", "1", "2", "winget", false},
      {"Vendor.Pinned", "P", "1", "2", "winget", false},
      {"Vendor.OtherSource", "O", "1", "2", "msstore", false},
      {"Contoso.Long\xE2\x80\xA6", "L", "1", "2", "winget", true},
      {"Contoso.CutPinTarget", "C", "1", "2", "winget", false},
  };
  const std::vector<engine::WingetPin> pins = {{"vendor.pinned", "winget", "Pinning", false},
                                               {"Vendor.OtherSource", "winget", "Pinning", false},
                                               {"Contoso.CutPin\xE2\x80\xA6", "winget", "Blocking", true}};
  std::vector<WingetUpgrade> held, unresolved;
  const auto go = engine::installable_upgrades(listed, pins, &held, &unresolved);
  ASSERT_EQ(go.size(), 2u);
  EXPECT_EQ(go[0].id, "Mozilla.Firefox");
  EXPECT_EQ(go[1].id, "Vendor.OtherSource");  // the pin is of another source
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].id, "Vendor.Pinned");
  EXPECT_EQ(held[1].id, "Contoso.CutPinTarget");
  ASSERT_EQ(unresolved.size(), 1u);
}

TEST(InstallPending, DriversOnlyWhenNamed) {
  const std::vector<engine::WindowsUpdate> found = {{"5001", "Sicherheitsupdate", 1, "", false},
                                                    {"d1", "Treiber", 1, "", true}};
  struct Case {
    engine::InstallSources s;
    std::size_t count;
  };
  const Case cases[] = {{{true, false, true, true, true, true}, 1},
                        {{true, true, false, false, false, false}, 2},
                        {{false, true, false, false, false, false}, 1},
                        {{false, false, true, false, false, false}, 0}};
  for (const Case& c : cases) EXPECT_EQ(engine::windows_updates_for(found, c.s).size(), c.count);
}

TEST(WingetPins, TableInEnglishAndGermanAndTheClientVersion) {
  const std::string en =
      "Name      Id                 Version Source Pin type\n"
      "-----------------------------------------------------\n"
      "PowerToys Microsoft.PowerToys 0.70.0  winget Pinning\n"
      "7-Zip     7zip.7zip           23.01   winget Blocking\n";
  const auto pins = engine::parse_winget_pin_table(en);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[0], (engine::WingetPin{"Microsoft.PowerToys", "winget", "Pinning", false}));
  EXPECT_EQ(pins[1].type, "Blocking");
  const std::string de =
      "Name      ID                 Version Quelle Pintyp\n"
      "---------------------------------------------------\n"
      "PowerToys Microsoft.Power\xE2\x80\xA6   0.70.0  winget Pinning\n";
  const auto cut = engine::parse_winget_pin_table(de);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].source, "winget");
  EXPECT_EQ(cut[0].type, "Pinning");
  EXPECT_TRUE(cut[0].id_cut);
  EXPECT_TRUE(engine::parse_winget_pin_table("There are no pins configured.").empty());
  struct V {
    const char* text;
    bool pins;
  };
  for (const V& v : {V{"v1.7.10861", true}, V{"v1.5.0", true}, V{"v1.4.10173", false}, V{"v2.0", true},
                     V{"v1.10.1", true}, V{"", false}, V{"garbage", false}}) {
    EXPECT_EQ(engine::winget_has_pins(v.text), v.pins) << v.text;
  }
}

// --- the exit code ---

TEST(InstallExitCode, AsDeploymentToolsReadIt) {
  using engine::InstallItem;
  const InstallItem ok{"windows", "5001", "t", "", "", "Erfolgreich", "", ""};
  const InstallItem bad{"programs", "X", "t", "", "", "Exit-Code", "0x8A150101", ""};
  const engine::SilentCheckError down{"winget", "error", "weg"};
  struct Case {
    const char* name;
    bool refused;
    std::vector<InstallItem> installed, failed;
    std::vector<engine::SilentCheckError> errors;
    bool restart_needed;
    std::string restart_state;
    int code;
  };
  const Case cases[] = {
      {"nothing pending", false, {}, {}, {}, false, "none", 0},
      {"installed", false, {ok}, {}, {}, false, "none", 0},
      {"installed, restart pending", false, {ok}, {}, {}, true, "pending", 3010},
      {"installed, restart scheduled", false, {ok}, {}, {}, true, "scheduled", 3010},
      {"installed, restarting", false, {ok}, {}, {}, true, "restarting", 0},
      {"nothing installed, restart pending from before", false, {}, {}, {}, true, "pending", 0},
      {"a failure", false, {ok}, {bad}, {}, true, "pending", 1},
      {"a source down, nothing else", false, {}, {}, {down}, false, "none", 2},
      {"a source down beside an installation", false, {ok}, {}, {down}, false, "none", 1},
      {"refused", true, {}, {}, {down}, false, "none", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::UnattendedReport r;
    r.refused = c.refused;
    r.installed = c.installed;
    r.failed = c.failed;
    r.errors = c.errors;
    r.restart_needed = c.restart_needed;
    r.restart.state = c.restart_state;
    EXPECT_EQ(engine::unattended_exit_code(r), c.code);
  }
}

// --- the JSON line ---

TEST(InstallJson, SchemaAndTheCapAfterEscaping) {
  for (std::size_t n : {0u, 3u, 60u, 400u}) {
    SCOPED_TRACE(n);
    engine::UnattendedReport r;
    for (std::size_t i = 0; i < n; ++i) {
      // Quotes and control characters grow when escaped: the cap counts what is written.
      r.windows.push_back({std::to_string(5000 + i), std::string(40, '"') + "\x01\xC3\xA4", 1, "", false});
      r.installed.push_back({"windows", std::to_string(5000 + i), std::string(30, '\\'), "", "", "Erfolgreich", "", ""});
      r.failed.push_back({"programs", "Vendor.App" + std::to_string(i), "App", "1", "2", "Exit-Code 0x8A150101",
                          "0x8A150101", ""});
    }
    r.errors.push_back({"dell", "error", std::string(1000, '\n')});
    r.restart = {"pending", "", "Neustart erforderlich."};
    r.restart_needed = true;
    const std::string text = engine::unattended_json(r, "PC-01", "2026-12-21T03:00:00Z", "1.98");
    EXPECT_LE(text.size(), engine::SILENT_CHECK_JSON_MAX_BYTES);
    const auto line = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : line.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "computer", "time", "version", "pending", "windows",
                                              "programs", "installed", "failed", "skipped", "restart", "errors",
                                              "omitted"}));
    EXPECT_EQ(line["pending"]["windows"], n);
    const std::size_t shown = line["windows"].size() + line["installed"].size() + line["failed"].size() +
                              line["errors"].size();
    EXPECT_EQ(shown + line["omitted"].get<std::size_t>(), 3 * n + 1);
    EXPECT_EQ(line["restart"]["state"], "pending");
    if (n == 0) EXPECT_EQ(line["omitted"], 0);
  }
}

TEST(InstallJson, ThePendingListsGiveWayBeforeTheResults) {
  // Four lists of the same length: by length alone the results would give way as early as the rest.
  engine::UnattendedReport r;
  for (int i = 0; i < 8; ++i) {
    const std::string kb = std::to_string(5000 + i), id = "Vendor.App" + std::to_string(i);
    r.windows.push_back({kb, "Kumulatives Update " + std::string(80, 'x'), 1, "", false});
    r.programs.push_back({id, "App", "1.0", "2.0", "winget", false});
    r.installed.push_back({"windows", kb, "U", "", "", "Erfolgreich", "", ""});
    r.failed.push_back({"programs", id, "App", "1.0", "2.0", "Exit-Code 0x00000001", "0x00000001", ""});
  }
  const std::string text = engine::unattended_json(r, "PC-01", "2026-12-21T03:00:00Z", "1.98");
  EXPECT_LE(text.size(), engine::SILENT_CHECK_JSON_MAX_BYTES);
  const auto line = nlohmann::json::parse(text);
  EXPECT_EQ(line["installed"].size(), 8u) << text;
  EXPECT_EQ(line["failed"].size(), 8u) << text;
  EXPECT_LT(line["windows"].size() + line["programs"].size(), 16u);
  EXPECT_EQ(line["omitted"], 16u - line["windows"].size() - line["programs"].size());
  EXPECT_EQ(line["pending"]["windows"], 8);
}

// --- the run, against fake ports ---

// The sources' scans run side by side, each on a thread of its own: their calls come in any
// order, the installations' calls after all of them in the window's order.
struct FakeMachine {
  std::mutex mutex;
  std::vector<std::string> calls;
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  engine::UnattendedPorts ports() {
    engine::UnattendedPorts p;
    p.create_restore_point = [this](const std::string&) {
      record("restore_point");
      return std::pair{true, std::string()};
    };
    p.list_windows_updates = [this](bool online, const std::vector<std::string>& excluded) {
      record(online ? "wu-search-online" : "wu-search");
      std::vector<engine::WindowsUpdate> all = {{"5001", "Sicherheitsupdate", 1, "", false},
                                                {"5002", "Ausgeschlossen", 1, "", false},
                                                {"d1", "Treiber", 1, "", true}};
      std::erase_if(all, [&](const auto& u) { return std::find(excluded.begin(), excluded.end(), u.kb) != excluded.end(); });
      return all;
    };
    p.install_windows_updates = [this](const std::vector<std::string>& keys, bool, const engine::LogCallback&) {
      record("wu-install " + std::to_string(keys.size()));
      engine::WindowsUpdateInstallResult r;
      for (const auto& k : keys) r.results[k] = "Erfolgreich";
      r.reboot_required = true;
      return r;
    };
    p.dell_available = [] { return true; };
    p.list_dell_updates = [this] {
      record("dell-scan");
      return std::vector<engine::DellUpdate>{{"9WXK7", "System BIOS", "1.14", "", "", "BIOS", "BIOS", 1},
                                             {"4KD2M", "Bluetooth Driver", "23", "", "", "Driver", "Network", 1}};
    };
    p.apply_dell_updates = [this](const std::vector<std::string>& types, const engine::LogCallback&) {
      record("dell-apply " + std::to_string(types.size()));
      return std::pair<std::uint32_t, bool>{0, false};
    };
    p.lenovo_available = [] { return false; };
    p.list_winget_upgrades = [this](const std::vector<std::string>&, const std::vector<std::string>&) {
      record("winget-list");
      return std::vector<engine::WingetUpgrade>{{"Mozilla.Firefox", "Firefox", "1", "2", "winget", false},
                                                {"Vendor.Pinned", "P", "1", "2", "winget", false}};
    };
    p.list_winget_pins = [this] {
      record("winget-pins");
      return engine::WingetPins{true, {{"Vendor.Pinned", "winget", "Pinning", false}}, ""};
    };
    p.run_winget_upgrade = [this](const std::string& id, const engine::LogCallback&) {
      record("winget-upgrade " + id);
      return std::uint32_t{0};
    };
    p.office_info = [] { return std::optional<engine::OfficeC2RInfo>(engine::OfficeC2RInfo{"O365", "c", "16.0.1"}); };
    p.office_update_available = [](const engine::OfficeC2RInfo&) { return std::optional<std::string>("16.0.2"); };
    p.run_office_update = [this](const engine::LogCallback&) {
      record("office");
      return std::uint32_t{0};
    };
    return p;
  }
};

TEST(InstallRun, SourcesInTheWindowsOrderWithExclusionsPinsAndFirmwareOnBattery) {
  struct Case {
    const char* name;
    bool firmware_allowed, restore_point;
    std::vector<std::string> calls;  // the scans' calls in any order among themselves
    std::size_t installed, skipped;
  };
  const std::vector<std::string> scans{"wu-search", "dell-scan", "winget-list", "winget-pins"};
  const Case cases[] = {
      {"mains, restore point", true, true,
       {"restore_point", "wu-search", "dell-scan", "winget-list", "winget-pins", "wu-install 1",
        "dell-apply 0", "winget-upgrade Mozilla.Firefox", "office"},
       5, 0},
      {"battery: no BIOS", false, false,
       {"wu-search", "dell-scan", "winget-list", "winget-pins", "wu-install 1", "dell-apply 3",
        "winget-upgrade Mozilla.Firefox", "office"},
       4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine fake;
    RunGate gate;
    gate.firmware_allowed = c.firmware_allowed;
    gate.firmware_reason = c.firmware_allowed ? "" : "BIOS/Firmware nur am Netzteil.";
    std::vector<std::string> log;
    const auto r = engine::run_unattended_install(*engine::parse_install_arguments({"--install"}).options, gate,
                                                  {{}, {}, {"5002"}}, c.restore_point, fake.ports(),
                                                  [&](const std::string& l) { log.push_back(l); });
    // Every scan before the first installation; winget's pins after its listing.
    const auto first_scan = std::find(c.calls.begin(), c.calls.end(), "wu-search") - c.calls.begin();
    ASSERT_EQ(fake.calls.size(), c.calls.size()) << testing::PrintToString(fake.calls);
    std::vector<std::string> scanned(fake.calls.begin() + first_scan,
                                     fake.calls.begin() + first_scan + long(scans.size()));
    std::sort(scanned.begin(), scanned.end());
    std::vector<std::string> sorted_scans = scans;
    std::sort(sorted_scans.begin(), sorted_scans.end());
    EXPECT_EQ(scanned, sorted_scans) << testing::PrintToString(fake.calls);
    EXPECT_LT(std::find(fake.calls.begin(), fake.calls.end(), "winget-list"),
              std::find(fake.calls.begin(), fake.calls.end(), "winget-pins"));
    EXPECT_EQ(std::vector<std::string>(fake.calls.begin(), fake.calls.begin() + first_scan),
              std::vector<std::string>(c.calls.begin(), c.calls.begin() + first_scan));
    EXPECT_EQ(std::vector<std::string>(fake.calls.begin() + first_scan + long(scans.size()), fake.calls.end()),
              std::vector<std::string>(c.calls.begin() + first_scan + long(scans.size()), c.calls.end()));
    EXPECT_EQ(r.installed.size(), c.installed);
    EXPECT_EQ(r.skipped.size(), c.skipped);
    EXPECT_EQ(r.pinned, 1u);
    EXPECT_TRUE(r.restart_needed);
    EXPECT_EQ(r.restart.state, "pending");
    EXPECT_EQ(engine::unattended_exit_code(r), 3010);
    EXPECT_FALSE(log.empty());
  }
}

TEST(InstallRun, ASourceThatFailsIsRecordedAndTheNextOneRuns) {
  FakeMachine fake;
  auto ports = fake.ports();
  ports.list_windows_updates = [](bool, const std::vector<std::string>&) -> std::vector<engine::WindowsUpdate> {
    throw engine::RuntimeFailure("0x8024402C: Der Server ist nicht erreichbar.");
  };
  ports.restart = [](const engine::RestartRequest& q) {
    EXPECT_EQ(q.rule, engine::RestartRule::IfNeeded);
    return engine::RestartReport{"scheduled", "03:30", "Neustart um 03:30 Uhr."};
  };
  const auto r = engine::run_unattended_install(
      *engine::parse_install_arguments({"--install", "--restart=if-needed"}).options, RunGate{false, "", "", true, "", false},
      {}, false, ports, nullptr);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].source, "windows_update");
  EXPECT_NE(r.errors[0].message.find("Ursache"), std::string::npos) << r.errors[0].message;
  EXPECT_EQ(r.restart.state, "scheduled");
  EXPECT_FALSE(r.installed.empty());
  EXPECT_EQ(engine::unattended_exit_code(r), 1);
}

// The scans really run at once: each waits until all five have begun (a run that asked them one
// after another would wait here in vain). Each source's lines stay together in the log, and a
// source that failed in its scan is recorded in the window's order of the sources, its install
// step left out, while the others install.
TEST(InstallRun, TheSourcesAreAskedSideBySideAndEachOnesLinesStayTogether) {
  FakeMachine fake;
  auto ports = fake.ports();
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  bool all_met = true;
  const auto meet = [&] {
    std::unique_lock lock(mutex);
    ++started;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return started >= 5; })) all_met = false;
  };
  const auto search = ports.list_windows_updates;
  ports.list_windows_updates = [&](bool online, const std::vector<std::string>& excluded) {
    meet();
    return search(online, excluded);
  };
  const auto dell = ports.list_dell_updates;
  ports.list_dell_updates = [&]() -> std::vector<engine::DellUpdate> {
    meet();
    dell();
    throw engine::RuntimeFailure("Der Bericht ist nicht lesbar.");
  };
  ports.lenovo_available = [] { return true; };
  ports.list_lenovo_updates = [&] {
    meet();
    return std::vector<engine::LenovoUpdate>{};
  };
  const auto listing = ports.list_winget_upgrades;
  ports.list_winget_upgrades = [&](const std::vector<std::string>& ids, const std::vector<std::string>& sources) {
    meet();
    return listing(ids, sources);
  };
  ports.office_update_available = [&](const engine::OfficeC2RInfo&) {
    meet();
    return std::optional<std::string>();
  };
  // The scans' lines come with the time each was written (the run's log file shows that, not the
  // time its source ended); the other lines as they happen.
  std::vector<std::string> log, timed;
  const auto r = engine::run_unattended_install(
      *engine::parse_install_arguments({"--install"}).options, RunGate{false, "", "", true, "", false}, {}, false,
      ports, [&](const std::string& l) { log.push_back(l); },
      [&](const std::string& time, const std::string& l) {
        EXPECT_EQ(time.size(), 19u) << time;
        log.push_back(l);
        timed.push_back(l);
      });
  EXPECT_TRUE(all_met) << "the sources were not asked at the same time";
  for (const char* scan_line : {"Suche nach Windows-Updates ...", "Suche nach Dell-Updates ...",
                                "Suche nach Lenovo-Updates ...", "Suche nach Programm-Updates (winget) ...",
                                "Pruefe Office (Click-to-Run) ..."}) {
    EXPECT_NE(std::find(timed.begin(), timed.end(), scan_line), timed.end()) << scan_line;
  }
  EXPECT_EQ(std::find(timed.begin(), timed.end(), "Installiere 2 Windows-Update(s) ..."), timed.end());
  const auto next_to = [&](const std::string& first, const std::string& second) {
    const auto at = std::find(log.begin(), log.end(), first);
    return at != log.end() && at + 1 != log.end() && *(at + 1) == second;
  };
  EXPECT_TRUE(next_to("Suche nach Windows-Updates ...", "2 Windows-Update(s) ausstehend."))
      << testing::PrintToString(log);
  EXPECT_TRUE(next_to("Suche nach Dell-Updates ...", "Dell-Updates fehlgeschlagen: Der Bericht ist nicht lesbar."))
      << testing::PrintToString(log);
  EXPECT_TRUE(next_to("Pruefe Office (Click-to-Run) ...",
                      "Office ist aktuell (Build 16.0.1) oder die Online-Pruefung war nicht moeglich."))
      << testing::PrintToString(log);
  // The installations after every scan.
  const auto first_install = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("Installiere ", 0) == 0 || l.rfind("Aktualisiere ", 0) == 0;
  });
  for (const char* scan_line : {"Suche nach Windows-Updates ...", "Suche nach Dell-Updates ...",
                                "Suche nach Lenovo-Updates ...", "Suche nach Programm-Updates (winget) ...",
                                "Pruefe Office (Click-to-Run) ..."}) {
    EXPECT_LT(std::find(log.begin(), log.end(), scan_line), first_install) << scan_line;
  }
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].source, "dell");
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "dell-apply 0"), 0);
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "winget-upgrade Mozilla.Firefox"), 1);
  EXPECT_EQ(r.installed.size(), 3u);  // two Windows updates (drivers were not asked for), Firefox
}

TEST(InstallRun, WingetsExitCodesAsTheWindowReadsThem) {
  struct Case {
    std::uint32_t code;
    const char* list;  // where the package lands
    std::string result;
    int exit_code;
  };
  const Case cases[] = {
      {0, "installed", "Erfolgreich", 0},
      {engine::WINGET_REBOOT_REQUIRED_CODE, "installed", "Erfolgreich (Neustart erforderlich)", 3010},
      {engine::WINGET_UPDATE_NOT_APPLICABLE_CODE, "installed", "Bereits aktuell", 0},
      // The maker allows no upgrade through winget: apart, never a failure of every night's run.
      {engine::WINGET_NOT_UPGRADABLE_CODE, "skipped",
       "Erlaubt kein automatisches Update - bitte ueber die vom Hersteller vorgesehene Methode aktualisieren", 0},
      {1, "failed", "Exit-Code 0x00000001", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    FakeMachine fake;
    auto ports = fake.ports();
    ports.run_winget_upgrade = [&](const std::string&, const engine::LogCallback&) { return c.code; };
    const auto r = engine::run_unattended_install(
        *engine::parse_install_arguments({"--install", "--sources=programs"}).options,
        RunGate{false, "", "", true, "", false}, {}, false, ports, nullptr);
    const std::vector<engine::InstallItem>& list =
        std::string(c.list) == "installed" ? r.installed : std::string(c.list) == "skipped" ? r.skipped : r.failed;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "Mozilla.Firefox");
    EXPECT_EQ(list[0].result, c.result);
    EXPECT_EQ(r.installed.size() + r.skipped.size() + r.failed.size(), 1u);
    EXPECT_EQ(engine::unattended_exit_code(r), c.exit_code);
  }
}

// --- the wait for the window, on a fake clock ---

TEST(InstallLock, WaitsThirtyMinutesForTheWindowThenGivesUp) {
  struct Case {
    int free_after_tries;  // -1: never
    engine::LockWait result;
    double at_most_waited;
  };
  for (const Case& c : {Case{0, engine::LockWait::Acquired, 0}, Case{5, engine::LockWait::Acquired, 25},
                        Case{-1, engine::LockWait::TimedOut, 1800}}) {
    double clock = 0;
    int tries = 0;
    const auto w = engine::wait_for_operation_lock(
        [&] { return c.free_after_tries >= 0 && tries++ >= c.free_after_tries ? 0 : 1; },
        [&] { return clock; }, [&](double s) { clock += s; });
    EXPECT_EQ(w, c.result);
    EXPECT_LE(clock, c.at_most_waited);
    if (c.result == engine::LockWait::TimedOut) EXPECT_EQ(clock, 1800);
  }
  double clock = 0;
  EXPECT_EQ(engine::wait_for_operation_lock([] { return 2; }, [&] { return clock; }, [&](double s) { clock += s; }),
            engine::LockWait::Untrusted);
  EXPECT_EQ(clock, 0);
}

// --- the log's budget ---

TEST(InstallLogFiles, ThirtyDaysAndTenMegabytes) {
  const std::int64_t day = 24 * 3600, now = 100 * day;
  const std::vector<engine::LogFileInfo> files = {
      {"install-old.log", now - 31 * day, 100}, {"install-a.log", now - 10 * day, 4u << 20},
      {"install-b.log", now - 5 * day, 4u << 20}, {"install-c.log", now - 1 * day, 1u << 20}};
  EXPECT_EQ(engine::install_logs_to_delete(files, now),
            (std::vector<std::string>{"install-old.log", "install-a.log"}));
  EXPECT_EQ(engine::install_logs_to_delete(files, now, 0), (std::vector<std::string>{"install-old.log"}));
}

// A run's age is read from its file's name; anything else in the folder is no run's log.
TEST(InstallLogFiles, TheStartIsReadFromTheNameAlone) {
  const auto start = engine::install_log_start("install-20270103-031500.log");
  ASSERT_TRUE(start.has_value());
  const auto next_day = engine::install_log_start("install-20270104-031500.log");
  ASSERT_TRUE(next_day.has_value());
  EXPECT_NEAR(static_cast<double>(*next_day - *start), 24 * 3600.0, 3600.0);  // a DST change
  for (const char* name : {"install-20270103-031500.txt", "install-2027013-031500.log",
                           "install-20271303-031500.log", "install-20270103_031500.log",
                           "install-2027010x-031500.log", "notes.log", "install-20270103-246000.log",
                           "install-20270103-031500.log.bak"}) {
    EXPECT_FALSE(engine::install_log_start(name).has_value()) << name;
  }
}

// What the run did reaches the program's own history as the window's installations do, by the
// history's own source names; what was skipped is not recorded.
TEST(InstallHistory, EachInstalledAndFailedItemIsOneRecord) {
  engine::UnattendedReport r;
  r.installed = {{"windows", "5048652", "Kumulatives Update", "", "", "Erfolgreich", "", ""},
                 {"programs", "Git.Git", "Git", "2.44.0", "2.45.1", "Erfolgreich", "", ""},
                 {"office", "office", "Microsoft 365", "", "", "gestartet", "", ""}};
  r.failed = {{"dell", "ABC12", "BIOS", "", "", "Fehlgeschlagen", "3", "Ursache: …"}};
  r.skipped = {{"lenovo", "n3xuj", "BIOS", "", "", "Nur am Netzteil", "", ""}};
  r.restart_needed = true;
  const auto records = engine::unattended_history_records(r);
  ASSERT_EQ(records.size(), 4u);
  struct Row { const char* source; const char* id; const char* result; const char* code; };
  const Row expected[] = {{"windows", "5048652", "reboot", ""}, {"winget", "Git.Git", "ok", ""},
                          {"office", "office", "started", ""}, {"dell", "ABC12", "failed", "3"}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].id);
    EXPECT_EQ(records[i].source, expected[i].source);
    EXPECT_EQ(records[i].id, expected[i].id);
    EXPECT_EQ(records[i].result, expected[i].result);
    EXPECT_EQ(records[i].code, expected[i].code);
    EXPECT_EQ(records[i].caller, "install");
  }
  EXPECT_EQ(records[1].from_version, "2.44.0");
  EXPECT_EQ(records[1].to_version, "2.45.1");
}

}  // namespace
