// The Windows updates tab against a recording Ui and a fake engine: the scan of its four sources
// (order, modes, Lenovo filter, Office pause), cancel and failure, the rows and the summary, the
// exclusions, and the installation (plan, question, progress, results, Office pending state).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>
#include <sstream>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "gui/app.h"
#include "gui/fake_ui.h"

namespace {

using engine::DellUpdate;
using engine::LenovoUpdate;
using engine::OfficeC2RInfo;
using engine::WindowsUpdate;
using gui::Role;
using test_gui::FakeServices;
using test_gui::FakeUi;
using Lines = std::vector<std::string>;

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The simulated machine behind the port, and what was asked of it.
struct FakeMachine {
  std::vector<WindowsUpdate> windows;
  std::function<void()> windows_fault;  // thrown from inside the search when set
  // Called by each listing as it begins ("wu-search", "dell-scan", "lenovo-scan", "office-check")
  // with its cancel flag (none for Office's check), on the source's thread: a test holds a source
  // there until it lets it end.
  std::function<void(const std::string& source, const engine::CancelEvent&)> hold;
  bool dell = false;
  std::vector<DellUpdate> dell_updates;
  std::function<void()> dell_fault;
  bool lenovo = false;
  std::vector<LenovoUpdate> lenovo_updates;
  std::function<void()> lenovo_fault;
  std::optional<std::string> lenovo_refusal;  // a portable copy: the module beside it is not used
  std::optional<OfficeC2RInfo> office;
  std::optional<std::string> office_newer;
  std::optional<std::string> office_failure;  // why the online check gave no answer
  double clock = 1'000'000.0;

  engine::WindowsUpdateInstallResult windows_result;
  Lines protocol;  // further lines the install script prints
  // Pairs of phase and current number. The total is not stored here: the fake installer adds the
  // number of keys it was given.
  std::vector<std::pair<std::string, int>> progress_steps;  // what the install "reports"
  // The first value is the exit code shown in the results. 0 is the plain success, 1 and 5 also
  // ask for a restart.
  std::pair<std::uint32_t, bool> dell_result{0, false};
  engine::LenovoInstallResult lenovo_result;
  // Pairs of packages done and packages in total, passed on unchanged to the progress callback.
  std::vector<std::pair<int, int>> lenovo_steps;
  // Exit code of the Office updater: 0 counts as started and begins the pause, anything else tried
  // here (17) is reported as a failure.
  std::uint32_t office_code = 0;
  std::function<void()> install_fault;  // thrown by the Dell step when set
  // Runs inside the Office check, before its answer is returned, so that a test can cancel at
  // exactly that moment.
  std::function<void()> during_office_check;
  // Success flag and message; the message is logged when the flag is false.
  std::pair<bool, std::string> restore_point{true, ""};

  // The calls in order: "wu-search online", "dell-scan", "wu-install KB1,KB2 online", ... The
  // sources of an online scan are asked side by side, each on a thread of its own, so their calls
  // come in any order (compare them with `sorted`).
  Lines calls;
  std::mutex mutex;
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<engine::CancelEvent> cancel_flags;
  std::vector<Lines> excluded_seen;

  gui::WindowsEngine port() {
    gui::WindowsEngine e;
    e.list_windows_updates = [this](bool online, const engine::CancelEvent& c, const Lines& ex) {
      record(std::string("wu-search ") + (online ? "online" : "standard"));
      {
        std::lock_guard lock(mutex);
        cancel_flags.push_back(c);
        excluded_seen.push_back(ex);
      }
      if (hold) hold("wu-search", c);
      if (c && c->is_set()) throw engine::ScanCancelled();
      if (windows_fault) windows_fault();
      std::vector<WindowsUpdate> out;
      for (const auto& u : windows) {
        if (std::find(ex.begin(), ex.end(), u.kb) == ex.end()) out.push_back(u);
      }
      return out;
    };
    e.dell_command_update_available = [this] { return dell; };
    e.list_dell_updates = [this](const engine::CancelEvent& c) {
      record("dell-scan");
      if (hold) hold("dell-scan", c);
      if (c && c->is_set()) throw engine::ScanCancelled();
      if (dell_fault) dell_fault();
      return dell_updates;
    };
    e.lenovo_updates_available = [this] { return lenovo; };
    e.lenovo_module_refusal = [this] { return lenovo_refusal; };
    e.list_lenovo_updates = [this](const engine::CancelEvent& c) {
      record("lenovo-scan");
      if (hold) hold("lenovo-scan", c);
      if (c && c->is_set()) throw engine::ScanCancelled();
      if (lenovo_fault) lenovo_fault();
      return lenovo_updates;
    };
    e.office_c2r_info = [this] {
      record("office-info");
      return office;
    };
    e.office_c2r_update_available = [this](const OfficeC2RInfo&) {
      record("office-check");
      if (hold) hold("office-check", nullptr);
      if (during_office_check) during_office_check();
      return office_newer;
    };
    e.office_c2r_check = [this](const OfficeC2RInfo&) {
      record("office-check");
      if (hold) hold("office-check", nullptr);
      if (during_office_check) during_office_check();
      engine::OfficeC2RCheck c;
      c.newest = c.newer = office_newer;
      c.failure = office_failure;
      return c;
    };
    e.install_windows_updates = [this](const Lines& keys, bool online,
                                       const engine::LogCallback& log,
                                       const engine::WindowsUpdateProgress& progress) {
      std::string joined;
      for (const auto& k : keys) joined += (joined.empty() ? "" : ",") + k;
      record("wu-install " + joined + (online ? " online" : " standard"));
      log("DOWNLOAD_START|" + std::to_string(keys.size()));
      for (const auto& l : protocol) log(l);
      for (const auto& [phase, current] : progress_steps) {
        progress(phase, current, static_cast<int>(keys.size()));
      }
      return windows_result;
    };
    e.run_dcu_apply_updates = [this](const engine::LogCallback& log) {
      record("dell-apply");
      log("Applying updates...");
      if (install_fault) install_fault();
      return dell_result;
    };
    e.install_lenovo_updates = [this](const Lines& ids, const engine::LogCallback&,
                                      const engine::ProgressCallback& progress) {
      std::string joined;
      for (const auto& k : ids) joined += (joined.empty() ? "" : ",") + k;
      record("lenovo-install " + joined);
      for (const auto& [done, total] : lenovo_steps) progress(done, total);
      return lenovo_result;
    };
    e.run_office_c2r_update = [this](const engine::LogCallback&) {
      record("office-update");
      return office_code;
    };
    e.create_restore_point = [this](const std::string& description) {
      record("restore-point " + description);
      return restore_point;
    };
    e.now = [this] { return clock; };
    return e;
  }

  // A Dell, Lenovo and Office machine with something pending from every source.
  void everything() {
    // The sizes are picked for their rounding: 438.25 lies exactly between two tenths and is shown
    // as "438.2", 0.04 becomes "0.0". The last field marks a driver, which has an id in place of a
    // KB number.
    windows = {{"5034441", "Kumulatives Update", 438.25, "Critical", false},
               {"890830", "Tool zum Entfernen", 61.5, "", false},
               {"0f3b-driver", "Intel - System - 10.1", 0.04, "", true}};
    dell = true;
    // Vendor sizes are in bytes and shown in units of 1,000,000: 33,554,432 gives "33.6" and
    // 1,950,000 gives "1.9".
    dell_updates = {{"ABC12", "BIOS", "1.31.0", "", "Urgent", "BIOS", "BIOS", 33'554'432},
                    {"XYZ99", "Audio", "6.0.9", "", "Recommended", "Driver", "Audio", 1'950'000}};
    lenovo = true;
    // The last field says that the package installs without the user; with false the scan would
    // leave it out.
    lenovo_updates = {{"r1", "Lenovo BIOS", "BIOS", "N2.1", "Critical", 12'345'678, true}};
    office = OfficeC2RInfo{"O365ProPlusRetail", "http://cdn/pr/x", "16.0.100.1"};
    office_newer = "16.0.200.1";
  }
};

// The tab with its fakes; each case of a table gets one of its own.
struct Tab {
  FakeUi ui;
  FakeServices services;
  FakeMachine pc;
  // make() copies this port into the services, so a test that replaces one of its functions must
  // do so before make(). Stored values can still be read here afterwards, since the copy works on
  // the same store.
  gui::SettingsPort settings = gui::memory_settings();
  // Declared last and so destroyed first: the App refers to the Ui and, through the port, to the
  // machine, and both must still exist while it goes away.
  std::unique_ptr<gui::App> app;

  std::function<std::string()> log_time;
  std::string documents;
  gui::App& make() {
    gui::AppServices s = services.services();
    if (log_time) s.log_time = log_time;
    if (!documents.empty()) s.documents_folder = [this] { return documents; };
    s.windows = pc.port();
    s.settings = settings;
    app = std::make_unique<gui::App>(ui, s);
    app->_on_built();
    ui.workers.clear();  // the self-update check of the start
    return *app;
  }
  gui::CheckListFrame& list() { return *ui.check_list(Role::windows_list); }
  // Runs the worker started last, then what it handed back.
  void run_worker() {
    ASSERT_FALSE(ui.workers.empty());
    auto fn = std::move(ui.workers.front());
    ui.workers.erase(ui.workers.begin());
    fn();
    while (!app->run_posted()) {
    }
  }
  void scan(bool online) {
    app->_scan_windows_updates(online);
    run_worker();
  }
  Lines log_lines() const {
    Lines out;
    std::istringstream in(ui.log);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  bool logged(const std::string& line) const {
    const auto l = log_lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // The result box of an installation, with its icon: "info: …" or "warning: …".
  Lines boxes() const {
    Lines out;
    for (const auto& i : ui.infos) out.push_back("info: " + i);
    for (const auto& w : ui.warnings) out.push_back("warning: " + w);
    return out;
  }
  void clear_records() {
    ui.log.clear();
    ui.warnings.clear();
    ui.infos.clear();
    ui.errors.clear();
    ui.questions.clear();
    ui.progress.clear();
    pc.calls.clear();
  }
  std::vector<std::pair<std::string, Lines>> rows() {
    std::vector<std::pair<std::string, Lines>> out;
    for (const auto& r : list().rows()) out.emplace_back(r.id, r.texts);
    return out;
  }
};

// Gives each test a Tab of its own through inheritance. Tests that loop over a table create a
// further Tab per case, so that no case sees the log, the ticks or the settings of the one before.
struct WindowsTab : ::testing::Test, Tab {};

// --- the scan ---

TEST_F(WindowsTab, AStandardScanAsksOnlyWindowsUpdateEvenOnAVendorMachineWithOffice) {
  pc.everything();
  auto& a = make();
  // The worker does not run yet, so the next checks see the state while the search is going on.
  a._scan_windows_updates(false);
  EXPECT_TRUE(a.busy());
  EXPECT_EQ(ui.text(Role::status_label), "Pruefe Windows-Updates ueber unserem WSUS-Server ...");
  EXPECT_TRUE(ui.enabled[Role::windows_cancel_btn]);
  EXPECT_EQ(log_lines(), Lines{"Suche nach Windows-Updates ueber unserem WSUS-Server ..."});
  // The mode is stored when the scan starts, not when it ends; a cancelled scan therefore still
  // decides how the next installation searches.
  EXPECT_FALSE(a._windows_last_scan_online);
  run_worker();

  // The vendor sources and Office are not even asked, although the machine has all of them.
  EXPECT_EQ(pc.calls, Lines{"wu-search standard"});
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
  EXPECT_FALSE(ui.enabled[Role::windows_cancel_btn]);
  // New rows arrive ticked, so an installation right after a scan takes everything found.
  EXPECT_EQ(list().selected_ids(), (Lines{"5034441", "890830", "0f3b-driver"}));
  EXPECT_TRUE(a._dell_updates.empty());
  EXPECT_TRUE(a._lenovo_updates.empty());
  EXPECT_FALSE(a._office_c2r_info);
  EXPECT_EQ(log_lines().back(), "3 Windows-Update(s) (davon 1 Treiber) gefunden.");
}

TEST_F(WindowsTab, AnOnlineScanFillsTheRowsInTheirOrderAndForms) {
  pc.everything();
  pc.lenovo = false;
  auto& a = make();
  a._scan_windows_updates(true);
  EXPECT_EQ(ui.text(Role::status_label), "Pruefe Windows-Updates ueber Microsoft (online) ...");
  EXPECT_TRUE(a._windows_last_scan_online);
  run_worker();

  EXPECT_EQ(sorted(pc.calls), sorted({"wu-search online", "dell-scan", "office-info", "office-check"}));
  using Row = std::pair<std::string, Lines>;
  EXPECT_EQ(rows(),
            (std::vector<Row>{
                {"5034441", {"Kumulatives Update", "5034441", "438.2"}},
                {"890830", {"Tool zum Entfernen", "890830", "61.5"}},
                {"0f3b-driver", {"[Treiber] Intel - System - 10.1", "Treiber", "0.0"}},
                {"DELL:ABC12", {"[Dell] BIOS (1.31.0)", "BIOS", "33.6"}},
                {"DELL:XYZ99", {"[Dell] Audio (6.0.9)", "Driver", "1.9"}},
                {"OFFICE:update",
                 {"[Office] Update verfuegbar: Build 16.0.100.1 -> 16.0.200.1", "C2R", ""}},
            }));
  EXPECT_EQ(list().selected_ids().size(), 6u);  // every row ticked
  EXPECT_EQ(log_lines(),
            (Lines{"Suche nach Windows-Updates ueber Microsoft (online) ...",
                   "Suche nach Dell-Updates ...",
                   "3 Windows-Update(s) (davon 1 Treiber) und 2 Dell-Update(s) und 1 Office-Update "
                   "gefunden."}));
  EXPECT_EQ(a._dell_updates.size(), 2u);
  ASSERT_TRUE(a._office_c2r_info);
  EXPECT_EQ(a._office_c2r_info->version, "16.0.100.1");
}

TEST_F(WindowsTab, SummaryNamesWhatWasFound) {
  // Sources with a count of zero are left out of the sentence, and the remaining parts are joined
  // with "und". The driver note appears only when at least one Windows update is a driver.
  struct Case {
    const char* name;
    std::function<void(FakeMachine&)> setup;
    std::string summary;
  } cases[] = {
      {"nothing", [](FakeMachine&) {}, "Keine ausstehenden Updates gefunden."},
      {"no drivers",
       [](FakeMachine& m) { m.windows = {{"1", "a", 1, "", false}, {"2", "b", 1, "", false}}; },
       "2 Windows-Update(s) gefunden."},
      {"only lenovo",
       [](FakeMachine& m) {
         // No Windows update is set, so the sentence must begin with Lenovo's part.
         m.lenovo = true;
         m.lenovo_updates = {{"r1", "BIOS", "BIOS", "1", "", 0, true},
                             {"r2", "Audio", "Driver", "2", "", 2'500'000, true}};
       },
       "2 Lenovo-Update(s) gefunden."},
      {"windows and office",
       [](FakeMachine& m) {
         // One update that is itself a driver: the count is 1 and the note says 1 of them, since
         // drivers are included in the number and not added to it.
         m.windows = {{"1", "a", 1, "", true}};
         m.office = OfficeC2RInfo{"p", "c", "16.0.1"};
         m.office_newer = "16.0.2";
       },
       "1 Windows-Update(s) (davon 1 Treiber) und 1 Office-Update gefunden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tab t;
    c.setup(t.pc);
    t.make();
    t.scan(true);
    // The summary is the last line of the log once the scan is through.
    EXPECT_EQ(t.log_lines().back(), c.summary);
  }
}

TEST_F(WindowsTab, LenovoPackagesThatNeedTheUserAreLeftOutAndNamed) {
  pc.lenovo = true;
  // Of the three packages only r1 has true in its last field. The other two get no row; their
  // titles are named in one log line so that the user can fetch them elsewhere.
  pc.lenovo_updates = {{"r1", "BIOS-Update", "BIOS", "N2", "", 25'000'000, true},
                       {"r2", "Thunderbolt Firmware", "Firmware", "3", "", 1, false},
                       {"r3", "Intel ME", "Driver", "4", "", 1, false}};
  auto& a = make();
  scan(true);
  EXPECT_EQ(rows(), (std::vector<std::pair<std::string, Lines>>{
                        {"LENOVO:r1", {"[Lenovo] BIOS-Update (N2)", "BIOS", "25.0"}}}));
  // The filtered list is what is stored, so a package left out can be neither counted in the
  // summary nor installed.
  EXPECT_EQ(a._lenovo_updates.size(), 1u);
  EXPECT_TRUE(logged("2 Lenovo-Update(s) lassen sich nicht automatisch installieren (bitte ueber "
                     "Lenovo Vantage/System Update): Thunderbolt Firmware; Intel ME"));
  EXPECT_EQ(log_lines().back(), "1 Lenovo-Update(s) gefunden.");
}

// A copy outside an admins-only folder would import LSUClient from where anyone can change it: the
// Lenovo source is left out with its reason, and the rest of the scan goes on. On a PC that is no
// Lenovo the line would only be noise.
TEST_F(WindowsTab, ALenovoModuleOthersCanChangeIsNotUsedAndTheScanLineSaysWhy) {
  pc.everything();
  pc.lenovo_refusal = "Lenovo-Updates werden nicht gesucht: Grund. Abhilfe: installieren.";
  make();
  scan(true);
  EXPECT_EQ(std::count(pc.calls.begin(), pc.calls.end(), "lenovo-scan"), 0);
  EXPECT_TRUE(logged(*pc.lenovo_refusal));
  EXPECT_EQ(ui.list_notes[Role::windows_list], Lines{*pc.lenovo_refusal});
  EXPECT_FALSE(logged("Suche nach Lenovo-Updates ..."));
  for (const auto& [key, cells] : rows()) EXPECT_NE(key.rfind("LENOVO:", 0), 0u) << key;
  EXPECT_EQ(std::count(pc.calls.begin(), pc.calls.end(), "dell-scan"), 1);
  EXPECT_EQ(std::count(pc.calls.begin(), pc.calls.end(), "office-check"), 1);

  Tab other;
  other.pc.lenovo = false;
  other.pc.lenovo_refusal = pc.lenovo_refusal;
  other.make();
  other.scan(true);
  EXPECT_FALSE(other.logged(*pc.lenovo_refusal));
}

TEST_F(WindowsTab, VendorRowsLeaveOutWhatThePackageLeavesEmpty) {
  pc.lenovo = true;
  // Four shapes of an incomplete package. A missing version, or one of blanks only, drops the
  // brackets; a missing title is replaced by the id; a size of 0 is still shown as "0.0".
  pc.lenovo_updates = {{"l1", "Audio", "", "", "", 0, true},
                       {"l2", "Audio", "Driver", "  ", "", 0, true},
                       {"l3", "", "", "1.2", "", 0, true},
                       {"l4", "", "", "", "", 0, true}};
  make();
  scan(true);
  EXPECT_EQ(rows(), (std::vector<std::pair<std::string, Lines>>{
                        {"LENOVO:l1", {"[Lenovo] Audio", "", "0.0"}},
                        {"LENOVO:l2", {"[Lenovo] Audio", "Driver", "0.0"}},
                        {"LENOVO:l3", {"[Lenovo] l3 (1.2)", "", "0.0"}},
                        {"LENOVO:l4", {"[Lenovo] l4", "", "0.0"}}}));
}

TEST_F(WindowsTab, AFailingVendorSourceIsShownUnderTheListAndTheScanGoesOn) {
  pc.everything();
  pc.dell_fault = [] { throw engine::TimeoutFailure("Zeitueberschreitung nach 180s"); };
  pc.lenovo_fault = [] { throw engine::RuntimeFailure("Keine Antwort von LSUClient erhalten."); };
  pc.office_newer.reset();
  pc.office_failure = "Keine Antwort innerhalb von 30 Sekunden.";
  auto& a = make();
  scan(true);
  EXPECT_EQ(sorted(pc.calls),
            sorted({"wu-search online", "dell-scan", "lenovo-scan", "office-info", "office-check"}));
  EXPECT_TRUE(logged("Dell-Update-Suche fehlgeschlagen: Zeitueberschreitung nach 180s"));
  EXPECT_TRUE(logged("Lenovo-Update-Suche fehlgeschlagen: Keine Antwort von LSUClient erhalten."));
  EXPECT_TRUE(logged("Office (Build 16.0.100.1) konnte nicht auf Updates geprueft werden: die "
                     "Online-Pruefung war nicht moeglich."));
  EXPECT_EQ(log_lines().back(), "3 Windows-Update(s) (davon 1 Treiber) gefunden.");
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(list().rows().size(), 3u);
  EXPECT_FALSE(a._office_c2r_info);
  // Where the user looks: a line per failed source under the list, and the status says so.
  EXPECT_EQ(ui.list_notes[Role::windows_list],
            (Lines{"Dell: Suche fehlgeschlagen \xE2\x80\x93 Zeitueberschreitung nach 180s",
                   "Lenovo: Suche fehlgeschlagen \xE2\x80\x93 Keine Antwort von LSUClient erhalten.",
                   "Office: Pruefung auf Updates nicht moeglich \xE2\x80\x93 Build 16.0.100.1, "
                   "Keine Antwort innerhalb von 30 Sekunden."}));
  EXPECT_EQ(ui.text(Role::status_label),
            "Fehlgeschlagen: Dell, Lenovo, Office \xE2\x80\x93 siehe Hinweis unter der Liste");

  // The next scan in which every source answers takes the lines away again.
  pc.dell_fault = nullptr;
  pc.lenovo_fault = nullptr;
  pc.office_failure.reset();
  scan(true);
  EXPECT_TRUE(ui.list_notes[Role::windows_list].empty());
  EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
  EXPECT_TRUE(logged("Office ist aktuell (Build 16.0.100.1)."));
}

TEST_F(WindowsTab, OfficeSaysWhetherItIsCurrentOrCouldNotBeChecked) {
  struct Case {
    std::optional<std::string> newer, failure;
    std::string log;
    Lines notes;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "Office ist aktuell (Build 16.0.100.1).", {}},
      {std::nullopt, "Der Update-Kanal von Office ist unbekannt.",
       "Office (Build 16.0.100.1) konnte nicht auf Updates geprueft werden: die Online-Pruefung "
       "war nicht moeglich.",
       {"Office: Pruefung auf Updates nicht moeglich \xE2\x80\x93 Build 16.0.100.1, Der "
        "Update-Kanal von Office ist unbekannt."}},
      // A newer build found counts, whatever else the check had to say.
      {"16.0.200.1", "nebenbei", "1 Office-Update gefunden.", {}},
  };
  for (const auto& c : cases) {
    Tab t;
    t.pc.office = OfficeC2RInfo{"O365ProPlusRetail", "http://cdn/pr/x", "16.0.100.1"};
    t.pc.office_newer = c.newer;
    t.pc.office_failure = c.failure;
    t.make();
    t.scan(true);
    EXPECT_TRUE(t.logged(c.log)) << t.ui.log;
    EXPECT_FALSE(t.logged("oder die Online-Pruefung war nicht moeglich")) << t.ui.log;
    EXPECT_EQ(t.ui.list_notes[Role::windows_list], c.notes);
  }
}

TEST_F(WindowsTab, LenovoPackagesLeftOutAreNamedUnderTheListWithoutAFailure) {
  pc.lenovo = true;
  pc.lenovo_updates = {{"r1", "Lenovo BIOS", "BIOS", "N2.1", "Critical", 1, true},
                       {"r2", "Thunderbolt Firmware", "Firmware", "1", "", 1, false}};
  make();
  scan(true);
  EXPECT_EQ(ui.list_notes[Role::windows_list],
            Lines{"Lenovo: 1 Update(s) lassen sich nicht automatisch installieren (bitte "
                  "ueber Lenovo Vantage/System Update): Thunderbolt Firmware"});
  EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
  // A standard scan asks no vendor source: nothing is left to say about them.
  scan(false);
  EXPECT_TRUE(ui.list_notes[Role::windows_list].empty());
}

// The other sources are asked at the same time, but nothing they find is shown or kept: without
// the Windows Update search the list would be no answer.
TEST_F(WindowsTab, AWindowsUpdateFailureKeepsTheOldRowsAndShowsNothingOfTheOtherSources) {
  pc.everything();
  auto& a = make();
  scan(true);
  list().toggle_row(1);  // the user's ticks stay as they were
  const auto before = list().selected_ids();
  clear_records();
  // A code the table of known codes lacks: the texts stay as they are, nothing is added.
  pc.windows_fault = [] { throw engine::RuntimeFailure("0x80240FFE"); };
  pc.dell_updates.pop_back();
  pc.office_newer = "16.0.300.1";
  scan(true);
  EXPECT_NE(std::find(pc.calls.begin(), pc.calls.end(), "wu-search online"), pc.calls.end());
  EXPECT_EQ(ui.errors, Lines{"Windows-Update-Suche fehlgeschlagen:\n0x80240FFE"});
  EXPECT_EQ(log_lines().back(), "Fehler bei der Suche: Laufzeitfehler: 0x80240FFE");
  EXPECT_EQ(ui.text(Role::status_label),
            "Fehlgeschlagen: Windows-Update-Suche \xE2\x80\x93 0x80240FFE");
  EXPECT_EQ(ui.list_notes[Role::windows_list],
            Lines{"Windows Update: Suche fehlgeschlagen \xE2\x80\x93 0x80240FFE Die Liste zeigt "
                  "das Ergebnis der Suche davor."});
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(list().rows().size(), 7u);
  EXPECT_EQ(list().selected_ids(), before);
  EXPECT_EQ(a._dell_updates.size(), 2u);
  ASSERT_TRUE(a._office_c2r_info);

  // The rows are still installable, with the records of the scan that made them.
  pc.calls.clear();
  a._install_windows_updates();
  run_worker();
  EXPECT_NE(std::find(pc.calls.begin(), pc.calls.end(), "dell-apply"), pc.calls.end());
}

TEST_F(WindowsTab, AStoredExclusionListThatCannotBeReadFailsTheScan) {
  // Stays false while make() runs, so that the fault meets the scan and not the start of the App.
  bool denied = false;
  settings.get_excluded_windows_kbs = [&denied]() -> Lines {
    if (denied) throw engine::RuntimeFailure("Zugriff verweigert");
    return {};
  };
  auto& a = make();
  denied = true;
  scan(false);
  // Without a readable list there is no search at all: searching as if nothing were excluded would
  // offer updates the user has ruled out.
  EXPECT_TRUE(pc.calls.empty());
  EXPECT_EQ(ui.errors, Lines{"Windows-Update-Suche fehlgeschlagen:\nZugriff verweigert"});
  EXPECT_FALSE(a.busy());
}

TEST_F(WindowsTab, ACancelledStandardScanAfterAnOnlineScanKeepsItsRowsAndTheStandardMode) {
  pc.everything();
  auto& a = make();
  scan(true);
  const auto rows_before = rows();
  a._scan_windows_updates(false);
  a._cancel_windows_scan();
  EXPECT_EQ(ui.text(Role::status_label), "Breche Suche ab ...");
  EXPECT_FALSE(ui.enabled[Role::windows_cancel_btn]);
  run_worker();

  EXPECT_EQ(ui.text(Role::status_label), "Suche abgebrochen.");
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(log_lines().back(), "Windows-Update-Suche abgebrochen.");
  EXPECT_EQ(rows(), rows_before);
  EXPECT_EQ(a._dell_updates.size(), 2u);
  EXPECT_FALSE(a._windows_last_scan_online);
  // Each scan had its own flag; the cancel reached only the second.
  ASSERT_EQ(pc.cancel_flags.size(), 2u);
  EXPECT_NE(pc.cancel_flags[0], pc.cancel_flags[1]);
  EXPECT_FALSE(pc.cancel_flags[0]->is_set());

  // The installation searches in the mode of the scan its keys came from, not of the one that
  // was cancelled: a key of Microsoft Update may be unknown to the company's server.
  pc.calls.clear();
  list().select_all(false);
  list().toggle_row(0);
  a._install_windows_updates();
  run_worker();
  EXPECT_EQ(pc.calls.at(0), "wu-install 5034441 online");
}

TEST_F(WindowsTab, ACancelDuringAVendorSourceEndsTheScan) {
  pc.everything();
  pc.dell_fault = [] { throw engine::ScanCancelled(); };
  auto& a = make();
  scan(true);
  EXPECT_NE(std::find(pc.calls.begin(), pc.calls.end(), "dell-scan"), pc.calls.end());
  EXPECT_EQ(ui.text(Role::status_label), "Suche abgebrochen.");
  EXPECT_TRUE(list().is_empty());
  EXPECT_FALSE(a.busy());
}

TEST_F(WindowsTab, ACancelDuringOfficesCheckEndsTheScanAsCancelled) {
  // Office's online check cannot be stopped midway: once it returns, the cancel still holds.
  pc.everything();
  auto& a = make();
  pc.during_office_check = [&a] { a._cancel_windows_scan(); };
  scan(true);
  EXPECT_NE(std::find(pc.calls.begin(), pc.calls.end(), "office-check"), pc.calls.end());
  EXPECT_EQ(ui.text(Role::status_label), "Suche abgebrochen.");
  EXPECT_TRUE(list().is_empty());
  EXPECT_FALSE(a.busy());
}

// --- the sources side by side ---

// Long enough for any loaded machine; only a fault waits that long.
constexpr auto kPatience = std::chrono::seconds(60);

// Holds one source of the fake until the test opens it, or until the source's flag is set (as a
// runner's child ends on a cancel).
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool wait(const engine::CancelEvent& cancel) {
    const std::uint64_t token = cancel ? cancel->add_listener([this] { open(); }) : 0;
    bool opened = false;
    {
      std::unique_lock lock(mutex_);
      opened = cv_.wait_for(lock, kPatience, [&] { return open_; });
    }
    if (cancel) cancel->remove_listener(token);
    return opened;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The scan's worker on a thread of its own, the test as the window's thread: it lets the sources
// end one by one and looks at the list between them.
struct SideBySideScan : WindowsTab {
  Gate windows, dell, lenovo, office;
  std::thread worker;

  Gate& gate(const std::string& source) {
    if (source == "wu-search") return windows;
    if (source == "dell-scan") return dell;
    if (source == "lenovo-scan") return lenovo;
    return office;
  }
  // Each source waits at its gate, unless the test holds them its own way.
  void start(bool online) {
    if (!pc.hold) {
      pc.hold = [this](const std::string& source, const engine::CancelEvent& cancel) {
        if (!gate(source).wait(cancel)) ADD_FAILURE() << source << " was never let go";
      };
    }
    app->_scan_windows_updates(online);
    ASSERT_FALSE(ui.workers.empty());
    auto fn = std::move(ui.workers.front());
    ui.workers.erase(ui.workers.begin());
    worker = std::thread(std::move(fn));
  }
  Lines ids() {
    Lines out;
    for (const auto& r : list().rows()) out.push_back(r.id);
    return out;
  }
  std::string seen() {
    std::string out = "list:";
    for (const auto& id : ids()) out += " " + id;
    return out + "\nlog:\n" + ui.log;
  }
  // Runs what the worker posts until `done` holds; false (and what was seen) after kPatience.
  testing::AssertionResult pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const int seen_wakes = ui.wake_signal.count();
      while (!app->run_posted()) {
      }
      if (done()) return testing::AssertionSuccess();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ui.wake_signal.wait_after(seen_wakes, left)) {
        while (!app->run_posted()) {
        }
        if (done()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "gave up waiting; saw\n" << seen();
      }
    }
  }
  int summaries() {
    int n = 0;
    for (const auto& l : log_lines()) n += l.size() > 10 && l.ends_with(" gefunden.");
    return n;
  }
  ~SideBySideScan() override {
    for (Gate* g : {&windows, &dell, &lenovo, &office}) g->open();
    if (worker.joinable()) worker.join();
  }
};

// The sources end in the reverse of the list's order: each one's rows appear as it ends, and a
// later source's rows never stand above an earlier one's. Its lines come as one block, the summary
// once at the end, and a tick the user changed meanwhile stays.
TEST_F(SideBySideScan, EachSourcesRowsAppearAsItEndsInTheListsOrder) {
  pc.everything();
  pc.lenovo_updates.push_back({"r2", "Vantage Tool", "App", "1.0", "", 1000, false});
  auto& a = make();
  start(true);

  office.open();
  ASSERT_TRUE(pump_until([&] { return ids() == Lines{"OFFICE:update"}; }));
  EXPECT_TRUE(a.busy());
  lenovo.open();
  ASSERT_TRUE(pump_until([&] { return ids() == Lines{"LENOVO:r1", "OFFICE:update"}; }));
  EXPECT_NE(std::find(ui.appends.begin(), ui.appends.end(),
                      "Suche nach Lenovo-Updates ...\n1 Lenovo-Update(s) lassen sich nicht "
                      "automatisch installieren (bitte ueber Lenovo Vantage/System Update): "
                      "Vantage Tool\n"),
            ui.appends.end())
      << seen();
  list().toggle_row(0);  // the Lenovo BIOS, unticked while Windows and Dell are still asked
  dell.open();
  ASSERT_TRUE(pump_until([&] {
    return ids() == Lines{"DELL:ABC12", "DELL:XYZ99", "LENOVO:r1", "OFFICE:update"};
  }));
  EXPECT_EQ(summaries(), 0) << seen();
  EXPECT_TRUE(a.busy());
  windows.open();
  ASSERT_TRUE(pump_until([&] { return !a.busy(); }));
  worker.join();

  EXPECT_EQ(ids(), (Lines{"5034441", "890830", "0f3b-driver", "DELL:ABC12", "DELL:XYZ99",
                          "LENOVO:r1", "OFFICE:update"}));
  EXPECT_EQ(list().selected_ids(), (Lines{"5034441", "890830", "0f3b-driver", "DELL:ABC12",
                                          "DELL:XYZ99", "OFFICE:update"}));
  EXPECT_EQ(summaries(), 1) << seen();
  EXPECT_EQ(log_lines().back(),
            "3 Windows-Update(s) (davon 1 Treiber) und 2 Dell-Update(s) und 1 Lenovo-Update(s) "
            "und 1 Office-Update gefunden.");
  EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
  EXPECT_EQ(a._dell_updates.size(), 2u);
  EXPECT_EQ(a._lenovo_updates.size(), 1u);
}

// Dell fails after the others have shown their rows: they stay, its failure is logged.
TEST_F(SideBySideScan, AFailingSourceLeavesTheOthersRows) {
  pc.everything();
  pc.dell_fault = [] { throw engine::RuntimeFailure("Der Bericht ist nicht lesbar."); };
  auto& a = make();
  start(true);
  windows.open();
  lenovo.open();
  office.open();
  const Lines others{"5034441", "890830", "0f3b-driver", "LENOVO:r1", "OFFICE:update"};
  ASSERT_TRUE(pump_until([&] { return ids() == others; }));
  dell.open();
  ASSERT_TRUE(pump_until([&] { return !a.busy(); }));
  worker.join();

  EXPECT_EQ(ids(), others);
  EXPECT_TRUE(logged("Dell-Update-Suche fehlgeschlagen: Der Bericht ist nicht lesbar.")) << seen();
  EXPECT_EQ(log_lines().back(),
            "3 Windows-Update(s) (davon 1 Treiber) und 1 Lenovo-Update(s) und 1 Office-Update "
            "gefunden.");
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(a._dell_updates.empty());
}

// A source's line under the list comes with its rows, while the other sources are still asked:
// Dell's failure is there before Lenovo has answered, and stays once the list is complete.
TEST_F(SideBySideScan, ASourcesNoteComesWithItsRowsWhileOthersAreStillAsked) {
  pc.everything();
  pc.dell_fault = [] { throw engine::RuntimeFailure("Der Bericht ist nicht lesbar."); };
  auto& a = make();
  start(true);
  const Lines dell_note{"Dell: Suche fehlgeschlagen \xE2\x80\x93 Der Bericht ist nicht lesbar."};
  windows.open();
  ASSERT_TRUE(pump_until([&] { return ids() == Lines{"5034441", "890830", "0f3b-driver"}; }));
  EXPECT_TRUE(ui.list_notes[Role::windows_list].empty());
  dell.open();
  ASSERT_TRUE(pump_until([&] { return ui.list_notes[Role::windows_list] == dell_note; }));
  EXPECT_TRUE(a.busy());
  lenovo.open();
  office.open();
  ASSERT_TRUE(pump_until([&] { return !a.busy(); }));
  worker.join();
  EXPECT_EQ(ui.list_notes[Role::windows_list], dell_note);
  EXPECT_EQ(ui.text(Role::status_label),
            "Fehlgeschlagen: Dell \xE2\x80\x93 siehe Hinweis unter der Liste");
}

// Office found its build changed, but the Windows Update search failed before Office's part ended:
// its lines are dropped with the rest, so the pause after the started update is not over yet, and
// the next scan says that Office was updated.
TEST_F(SideBySideScan, AScanThatEndsWithoutAListLeavesOfficesPauseForTheNext) {
  pc.everything();
  pc.office = OfficeC2RInfo{"p", "c", "16.0.150.1"};
  auto& a = make();
  a._office_c2r_pending_since = pc.clock - 30;
  a._office_c2r_pending_version = "16.0.100.1";
  pc.windows_fault = [] { throw engine::RuntimeFailure("0x80240FFE"); };
  // Office's check ends only once the failed search has ended the scan (the sources' flag set).
  pc.hold = [this](const std::string& source, const engine::CancelEvent& cancel) {
    if (source != "office-check") {
      if (!gate(source).wait(cancel)) ADD_FAILURE() << source << " was never let go";
      return;
    }
    engine::CancelEvent flag;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!flag && std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(pc.mutex);
        if (!pc.cancel_flags.empty()) flag = pc.cancel_flags.back();
      }
      if (!flag) std::this_thread::yield();
    }
    Gate never_opened;
    if (!flag || !never_opened.wait(flag)) ADD_FAILURE() << "the scan was never ended";
  };
  start(true);
  windows.open();
  ASSERT_TRUE(pump_until([&] { return !a.busy(); }));
  worker.join();
  EXPECT_FALSE(logged("Office wurde aktualisiert (Build 16.0.100.1 -> 16.0.150.1).")) << seen();
  EXPECT_TRUE(a._office_c2r_pending_since);

  pc.hold = nullptr;
  pc.windows_fault = nullptr;
  scan(true);
  EXPECT_TRUE(logged("Office wurde aktualisiert (Build 16.0.100.1 -> 16.0.150.1).")) << seen();
  EXPECT_FALSE(a._office_c2r_pending_since);
  EXPECT_FALSE(a._office_c2r_pending_version);
}

// A scan that ends without a list (cancelled, or its Windows Update search failed) after a source
// has shown its rows: every source still running is stopped at once, and the list shows again
// what it showed before the scan, ticks as they were.
struct EndWithoutList {
  const char* name;
  bool cancel;  // else the Windows Update search fails
  const char* status;
  const char* last_line;
  const char* note;  // the line under the list afterwards; none: the lines from before the scan
};
void PrintTo(const EndWithoutList& c, std::ostream* os) { *os << c.name; }

struct SideBySideEnd : SideBySideScan, testing::WithParamInterface<EndWithoutList> {};

TEST_P(SideBySideEnd, StopsEverySourceAndTheListIsAsBefore) {
  const EndWithoutList& c = GetParam();
  pc.everything();
  pc.lenovo_updates.push_back({"r2", "Vantage Tool", "App", "1.0", "", 1000, false});
  auto& a = make();
  scan(true);
  list().toggle_row(1);
  const auto rows_before = rows();
  const auto ticked_before = list().selected_ids();
  const Lines notes_before = ui.list_notes[Role::windows_list];
  ASSERT_EQ(notes_before.size(), 1u);
  clear_records();
  pc.office_newer = "16.0.300.1";

  start(true);
  const engine::CancelEvent user_flag = a._windows_cancel_event;
  office.open();
  ASSERT_TRUE(pump_until([&] { return ids() == Lines{"OFFICE:update"}; }));
  // The lines under the list go with the rows it shows: Lenovo's note is not this list's.
  EXPECT_TRUE(ui.list_notes[Role::windows_list].empty()) << seen();
  if (c.cancel) {
    a._cancel_windows_scan();
  } else {
    pc.windows_fault = [] { throw engine::RuntimeFailure("0x80240FFE"); };
    windows.open();
  }
  // Dell and Lenovo are never let go by the test: only the end of the scan stops them.
  ASSERT_TRUE(pump_until([&] { return !a.busy(); }));
  worker.join();

  EXPECT_EQ(rows(), rows_before);
  EXPECT_EQ(list().selected_ids(), ticked_before);
  EXPECT_EQ(ui.text(Role::status_label), c.status);
  EXPECT_EQ(log_lines().back(), c.last_line);
  EXPECT_EQ(summaries(), 0) << seen();
  EXPECT_EQ(a._dell_updates.size(), 2u);
  // The sources' flag stopped Dell and Lenovo; the user's flag is set only by the user.
  ASSERT_FALSE(pc.cancel_flags.empty());
  EXPECT_TRUE(pc.cancel_flags.back()->is_set());
  ASSERT_TRUE(user_flag);
  EXPECT_EQ(user_flag->is_set(), c.cancel);
  EXPECT_EQ(ui.list_notes[Role::windows_list], c.note ? Lines{c.note} : notes_before);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SideBySideEnd,
    testing::Values(EndWithoutList{"cancelled", true, "Suche abgebrochen.",
                                   "Windows-Update-Suche abgebrochen.", nullptr},
                    EndWithoutList{"windows_update_failed", false,
                                   "Fehlgeschlagen: Windows-Update-Suche \xE2\x80\x93 0x80240FFE",
                                   "Fehler bei der Suche: Laufzeitfehler: 0x80240FFE",
                                   "Windows Update: Suche fehlgeschlagen \xE2\x80\x93 0x80240FFE "
                                   "Die Liste zeigt das Ergebnis der Suche davor."}),
    [](const testing::TestParamInfo<EndWithoutList>& info) { return info.param.name; });

TEST(WindowsTabEmptyList, AfterEveryScanAnEmptyListSaysWhy) {
  // An empty list can mean three things, and each has its own text. The failure text holds the
  // bare message: even for a known code the explanation goes to the log and the box but not in
  // here.
  const struct {
    const char* name;
    std::function<void(FakeMachine&)> setup;
    const char* text;
  } cases[] = {
      {"nothing pending", [](FakeMachine&) {}, "Keine ausstehenden Updates gefunden."},
      {"cancelled", [](FakeMachine& m) { m.windows_fault = [] { throw engine::ScanCancelled(); }; },
       "Suche abgebrochen."},
      {"failed",
       [](FakeMachine& m) { m.windows_fault = [] { throw engine::RuntimeFailure("0x8024402C"); }; },
       "Suche fehlgeschlagen: 0x8024402C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tab t;
    c.setup(t.pc);
    t.make();
    t.scan(false);
    EXPECT_TRUE(t.list().is_empty());
    // Exact comparison, after a scan that left no rows.
    EXPECT_EQ(t.list().empty_text(), c.text);
  }
}

TEST_F(WindowsTab, OneScanAtATime) {
  auto& a = make();
  // Its worker is never run, so the tab stays busy for the two calls that follow.
  a._scan_windows_updates(true);
  a._scan_windows_updates(false);
  // The list is empty too, yet the box speaks of the running operation: busy is checked before the
  // selection.
  a._install_windows_updates();
  EXPECT_EQ(ui.infos, (Lines{"Es laeuft bereits ein Vorgang - bitte warten.",
                             "Es laeuft bereits ein Vorgang - bitte warten."}));
  EXPECT_EQ(ui.workers.size(), 1u);
  // The refused standard scan must not change the mode, or the rows of the running online scan
  // would be installed through the other service.
  EXPECT_TRUE(a._windows_last_scan_online);
}

// --- Office: the pause after a started update ---

TEST_F(WindowsTab, OfficeIsNotOfferedAgainWhileItsStartedUpdateRuns) {
  struct Case {
    const char* name;
    // Seconds since the update was started. The pause lasts 900: at 899 it still holds and the log
    // says 14 minutes, since 899 / 60 is cut off; at 900 it is over.
    double elapsed;
    std::string build_now;
    Lines log;  // between the search line and the summary
    // Whether the online check was called, whether the list shows a row, and whether the pending
    // state is kept. During the pause it is no, no, yes; once the pause or the old build is gone
    // it is yes, yes, no.
    bool checked, row, still_pending;
  } cases[] = {
      {"first seconds", 30, "16.0.100.1",
       {"Office-Click-to-Run-Update laeuft vermutlich noch im Hintergrund (vor 0 Minute(n) "
        "angestossen, noch keine Build-Aenderung festgestellt)."},
       false, false, true},
      {"last second", 899, "16.0.100.1",
       {"Office-Click-to-Run-Update laeuft vermutlich noch im Hintergrund (vor 14 Minute(n) "
        "angestossen, noch keine Build-Aenderung festgestellt)."},
       false, false, true},
      {"pause over", 900, "16.0.100.1", {}, true, true, false},
      {"build changed", 30, "16.0.150.1",
       {"Office wurde aktualisiert (Build 16.0.100.1 -> 16.0.150.1)."}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tab t;
    t.pc.office = OfficeC2RInfo{"p", "c", "16.0.100.1"};
    t.pc.office_newer = "16.0.200.1";
    auto& a = t.make();
    t.scan(true);
    // The update started through the tab, with the clock of the port.
    a._install_windows_updates();
    t.run_worker();
    // Start time and build are stored together. The time decides when the pause ends, the build
    // shows whether the update has arrived in the meantime.
    ASSERT_EQ(a._office_c2r_pending_since, t.pc.clock);
    ASSERT_EQ(a._office_c2r_pending_version, "16.0.100.1");
    // Office is not looked at in standard mode, so this scan can neither confirm nor end the
    // pause.
    t.run_worker();  // the standard scan after the box leaves the pending state alone
    ASSERT_TRUE(a._office_c2r_pending_since);

    t.pc.clock += c.elapsed;
    t.pc.office->version = c.build_now;
    t.clear_records();
    t.scan(true);
    Lines middle = t.log_lines();
    // The first line announces the search and the last is the summary. What is left is what the
    // Office step wrote, which is nothing once the pause is over.
    middle.erase(middle.begin());
    middle.pop_back();
    EXPECT_EQ(middle, c.log);
    const auto& calls = t.pc.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "office-check"), c.checked ? 1 : 0);
    EXPECT_EQ(!t.list().is_empty(), c.row);
    // Both values are cleared together; one without the other would leave a pause with no build to
    // compare.
    EXPECT_EQ(a._office_c2r_pending_since.has_value(), c.still_pending);
    EXPECT_EQ(a._office_c2r_pending_version.has_value(), c.still_pending);
  }
}

TEST_F(WindowsTab, AnOfficeUpdaterThatFailsLeavesNoPendingState) {
  pc.office = OfficeC2RInfo{"p", "c", "16.0.100.1"};
  pc.office_newer = "16.0.200.1";
  pc.office_code = 17;
  auto& a = make();
  scan(true);
  a._install_windows_updates();
  run_worker();
  EXPECT_FALSE(a._office_c2r_pending_since);
  EXPECT_TRUE(logged("  Office (Click-to-Run): Exit-Code 17"));
  EXPECT_EQ(ui.warnings.back(), "Installation abgeschlossen. 0 von 1 erfolgreich.\n"
                                "Fehlgeschlagen/abgebrochen: Office (Click-to-Run)");
}

// --- exclusions ---

const char VENDOR_ROWS_REFUSAL[] =
    "Dell-, Lenovo- und Office-Eintraege lassen sich nicht ausschliessen: Die Ausschlussliste gilt "
    "nur fuer die Windows-Update-Suche. Dell Command | Update installiert immer alle gefundenen "
    "Dell-Updates zusammen, und Lenovo- und Office-Updates werden nicht installiert, solange ihr "
    "Haekchen fehlt.";

// All rows start ticked: the ticks are what gets installed, never what gets excluded.
TEST_F(WindowsTab, ExcludingActsOnTheHighlightedRowsNotTheTickedOnes) {
  pc.everything();
  auto& a = make();
  scan(true);
  ASSERT_EQ(list().selected_ids().size(), 7u);

  a._exclude_selected_windows_kbs();
  EXPECT_EQ(ui.infos, Lines{"Bitte zuerst mindestens ein Windows-Update in der Liste markieren "
                            "(anklicken; mehrere mit Strg oder Umschalt)."});
  EXPECT_TRUE(ui.questions.empty());

  // Only vendor rows highlighted: why they cannot be excluded.
  ui.infos.clear();
  list().set_highlighted_ids({"DELL:ABC12", "LENOVO:r1", "OFFICE:update"});
  a._exclude_selected_windows_kbs();
  EXPECT_EQ(ui.infos, Lines{VENDOR_ROWS_REFUSAL});
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_TRUE(settings.get_excluded_windows_kbs().empty());
  EXPECT_TRUE(ui.workers.empty());
}

TEST_F(WindowsTab, ExcludingStoresTheHighlightedKeysAndScansAgainInTheListsMode) {
  pc.everything();
  settings.save_excluded_windows_kbs({"999"});
  auto& a = make();
  scan(true);
  list().highlight_row(1, gui::Highlight::only);    // 890830
  list().highlight_row(3, gui::Highlight::toggle);  // DELL:ABC12
  list().highlight_row(2, gui::Highlight::toggle);  // 0f3b-driver
  EXPECT_EQ(list().highlighted_ids(), (Lines{"890830", "0f3b-driver", "DELL:ABC12"}));

  ui.answer_yes = false;
  a._exclude_selected_windows_kbs();
  EXPECT_EQ(ui.questions,
            Lines{"2 Windows-Update(s) dauerhaft von Suche und Installation ausschliessen?\nDie "
                  "markierten Dell-, Lenovo- und Office-Eintraege bleiben (sie lassen sich nicht "
                  "ausschliessen).\nAenderbar unter 'Einstellungen'."});
  EXPECT_EQ(settings.get_excluded_windows_kbs(), Lines{"999"});
  EXPECT_TRUE(ui.workers.empty());

  ui.answer_yes = true;
  a._exclude_selected_windows_kbs();
  EXPECT_EQ(settings.get_excluded_windows_kbs(), (Lines{"0f3b-driver", "890830", "999"}));
  EXPECT_TRUE(logged("Ausgeschlossen (Windows-Updates): 890830, 0f3b-driver."));
  pc.calls.clear();
  run_worker();
  // The list came from "Suchen online": so does the follow-up, and the vendor rows stay. (Its
  // sources are asked side by side: the search is any of its calls.)
  EXPECT_NE(std::find(pc.calls.begin(), pc.calls.end(), "wu-search online"), pc.calls.end())
      << testing::PrintToString(pc.calls);
  EXPECT_EQ(pc.excluded_seen.back(), (Lines{"0f3b-driver", "890830", "999"}));
  EXPECT_EQ(list().selected_ids(),
            (Lines{"5034441", "DELL:ABC12", "DELL:XYZ99", "LENOVO:r1", "OFFICE:update"}));
  // The settings' list names what the scans found, though the new scan no longer lists them.
  EXPECT_EQ(ui.list_items[Role::settings_windows_exclude_listbox],
            (Lines{"0f3b-driver - Intel - System - 10.1", "890830 - Tool zum Entfernen", "999"}));
}

TEST_F(WindowsTab, ExcludingDuringAnotherOperationStoresTheKeyButStartsNoScan) {
  pc.everything();
  auto& a = make();
  scan(false);
  a._install_windows_updates();  // now busy
  ASSERT_TRUE(a.busy());
  ui.infos.clear();
  const auto workers = ui.workers.size();

  list().set_highlighted_ids({"890830"});
  a._exclude_selected_windows_kbs();
  a._exclude_windows_row_from_menu("5034441");
  EXPECT_EQ(settings.get_excluded_windows_kbs(), (Lines{"5034441", "890830"}));
  EXPECT_EQ(ui.infos, (Lines{"Es laeuft bereits ein Vorgang - bitte warten.",
                             "Es laeuft bereits ein Vorgang - bitte warten."}));
  EXPECT_EQ(ui.workers.size(), workers);
  EXPECT_EQ(ui.text(Role::status_label), "Installiere Updates ...");
}

TEST_F(WindowsTab, TheContextMenuExcludesItsRowOrTheHighlightedRowsItBelongsTo) {
  struct Case {
    const char* name;
    Lines highlighted;  // before the right click
    std::size_t row;    // right-clicked
    std::string info;   // a refusal; empty: asked and stored
    std::string question;
    Lines stored;
  } cases[] = {
      {"a vendor row", {}, 3, VENDOR_ROWS_REFUSAL, "", {}},
      {"an unhighlighted row: that row alone", {"5034441", "890830"}, 2, "",
       "Windows-Update 'Intel - System - 10.1 (0f3b-driver)' dauerhaft von Suche und "
       "Installation ausschliessen?\nAenderbar unter 'Einstellungen'.",
       {"0f3b-driver"}},
      {"a highlighted row: the highlighted ones", {"5034441", "890830"}, 1, "",
       "2 Windows-Update(s) dauerhaft von Suche und Installation ausschliessen?\nAenderbar unter "
       "'Einstellungen'.",
       {"5034441", "890830"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tab t;
    t.pc.everything();
    t.make();
    t.scan(true);
    t.list().select_all(false);  // the box says nothing about what is excluded
    t.list().set_highlighted_ids(c.highlighted);
    t.clear_records();
    ASSERT_EQ(t.list().context_menu().size(), 2u);  // and "Ausblenden" after it
    EXPECT_EQ(t.list().context_menu()[0].label, "Ausschliessen");
    t.list().context_menu_opened(c.row);
    t.list().context_menu_chosen(0);
    if (!c.info.empty()) {
      EXPECT_EQ(t.ui.infos, Lines{c.info});
      EXPECT_TRUE(t.ui.questions.empty());
      EXPECT_TRUE(t.settings.get_excluded_windows_kbs().empty());
      EXPECT_TRUE(t.ui.workers.empty());
      continue;
    }
    EXPECT_EQ(t.ui.questions, Lines{c.question});
    EXPECT_EQ(t.settings.get_excluded_windows_kbs(), c.stored);
    t.run_worker();
    EXPECT_NE(std::find(t.pc.calls.begin(), t.pc.calls.end(), "wu-search online"), t.pc.calls.end())
        << testing::PrintToString(t.pc.calls);
  }
}

// --- installation ---

TEST_F(WindowsTab, InstallingNeedsATickedRow) {
  auto& a = make();
  a._install_windows_updates();
  EXPECT_EQ(ui.infos, Lines{"Bitte zuerst pruefen und mindestens ein Update auswaehlen."});
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_FALSE(a.busy());
}

TEST_F(WindowsTab, TheQuestionNamesEverySourceAndNoStops) {
  pc.everything();
  auto& a = make();
  scan(true);
  list().set_selected_ids({"5034441", "890830", "DELL:XYZ99", "LENOVO:r1", "OFFICE:update"});
  ui.answer_yes = false;
  clear_records();
  a._install_windows_updates();
  EXPECT_EQ(ui.questions,
            Lines{"2 Windows-Update(s) und alle 2 gefundenen Dell-Update(s) und 1 Lenovo-Update(s) "
                  "(Treiber/BIOS/Firmware - bei einem BIOS-Update wird BitLocker bis zum "
                  "naechsten Neustart pausiert) und Office-Click-to-Run-Updates (werden im "
                  "Hintergrund geladen/installiert, Fortschritt danach ueber Datei > Konto in "
                  "einer Office-App sichtbar) jetzt installieren?\n\nDell Command | Update "
                  "installiert alle gefundenen Dell-Updates zusammen: [Dell] BIOS (1.31.0); "
                  "[Dell] Audio (6.0.9)"});
  EXPECT_FALSE(a.busy());
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_TRUE(pc.calls.empty());
}

// Dell Command | Update installs every update it found: the rows say so by going together, and
// the result counts each update it installed.
TEST_F(WindowsTab, DellRowsTickTogetherAndTheResultCountsEachDellUpdate) {
  pc.everything();
  auto& a = make();
  scan(true);
  // A click on one Dell row unticks both, and the first such click says why, once.
  list().toggle_row(4);
  EXPECT_EQ(list().selected_ids(), (Lines{"5034441", "890830", "0f3b-driver", "LENOVO:r1",
                                          "OFFICE:update"}));
  const std::string why =
      "Dell Command | Update installiert immer alle gefundenen Dell-Updates zusammen: ein "
      "Haekchen bei einem Dell-Eintrag gilt fuer alle Dell-Eintraege.";
  EXPECT_TRUE(logged(why));
  list().toggle_row(3);
  EXPECT_EQ(list().selected_ids().size(), 7u);
  const auto l = log_lines();
  EXPECT_EQ(std::count(l.begin(), l.end(), why), 1);

  list().set_selected_ids({"DELL:XYZ99", "5034441"});
  EXPECT_EQ(list().selected_ids(), (Lines{"5034441", "DELL:ABC12", "DELL:XYZ99"}));
  pc.windows_result.results = {{"5034441", "Erfolgreich"}};
  clear_records();
  a._install_windows_updates();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "1 Windows-Update(s) und alle 2 gefundenen Dell-Update(s) jetzt installieren?\n\n"
            "Dell Command | Update installiert alle gefundenen Dell-Updates zusammen: [Dell] BIOS "
            "(1.31.0); [Dell] Audio (6.0.9)");
  run_worker();
  EXPECT_EQ(pc.calls, (Lines{"wu-install 5034441 online", "dell-apply"}));
  EXPECT_TRUE(logged("Installiere Dell-Updates ..."));
  EXPECT_TRUE(logged("Applying updates..."));
  EXPECT_TRUE(logged("  Dell (2 Updates): Erfolgreich"));
  EXPECT_EQ(ui.infos, Lines{"Installation abgeschlossen. 3 von 3 erfolgreich."});

  // A failed Dell run counts as its updates too.
  run_worker();  // the follow-up scan
  list().set_selected_ids({"DELL:ABC12"});
  pc.dell_result = {3000, false};
  clear_records();
  a._install_windows_updates();
  run_worker();
  ASSERT_FALSE(ui.warnings.empty());  // a failure gets the warning's icon
  EXPECT_EQ(ui.warnings[0].rfind("Installation abgeschlossen. 0 von 2 erfolgreich.", 0), 0u)
      << ui.warnings[0];
}

// An unticked Lenovo BIOS is still pending after the others went in: the follow-up scan must
// find it, not a standard scan that sees no vendor source at all.
TEST_F(WindowsTab, TheFollowUpScanUsesTheModeOfTheScanTheListCameFrom) {
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "standard");
    Tab t;
    t.pc.everything();
    auto& a = t.make();
    t.scan(online);
    t.list().set_selected_ids({"5034441"});
    t.pc.windows_result.results = {{"5034441", "Erfolgreich"}};
    a._install_windows_updates();
    t.run_worker();
    t.pc.windows.erase(t.pc.windows.begin());  // installed
    t.pc.calls.clear();
    t.run_worker();
    // The sources are asked side by side: the search is any of the scan's calls.
    const std::string search = online ? "wu-search online" : "wu-search standard";
    EXPECT_NE(std::find(t.pc.calls.begin(), t.pc.calls.end(), search), t.pc.calls.end())
        << testing::PrintToString(t.pc.calls);
    EXPECT_EQ(a.windows_list_online(), online);
    const std::size_t rows = online ? 6u : 2u;  // two Windows updates, and the vendors online
    EXPECT_EQ(t.list().rows().size(), rows);
  }
}

// What the user unticked stays unticked through every later scan of the session, by its key,
// even when it was missing from a list in between; what is new starts ticked.
TEST_F(WindowsTab, ARescanKeepsWhatTheUserUnticked) {
  pc.everything();
  auto& a = make();
  scan(true);
  list().toggle_row(1);  // 890830
  list().toggle_row(5);  // LENOVO:r1
  scan(false);           // no vendor rows in this one
  EXPECT_EQ(list().selected_ids(), (Lines{"5034441", "0f3b-driver"}));
  pc.windows.push_back({"5049999", "Neu", 1, "", false});
  scan(true);
  EXPECT_EQ(list().selected_ids(), (Lines{"5034441", "0f3b-driver", "5049999", "DELL:ABC12",
                                          "DELL:XYZ99", "OFFICE:update"}));
  // Ticked again by the user: ticked on the next scan too.
  list().toggle_row(1);
  scan(true);
  EXPECT_EQ(list().selected_ids().size(), 7u);

  // A Dell update that is new while the others are unticked joins them unticked.
  list().toggle_row(4);
  pc.dell_updates.push_back({"NEW01", "Dock", "2.0", "", "Optional", "Firmware", "Dock", 1});
  scan(true);
  for (const auto& row : list().rows()) {
    if (row.group == "dell") EXPECT_FALSE(row.checked) << row.id;
  }
  (void)a;
}

TEST_F(WindowsTab, TheFinishedStepCountsResultsAndNamesTheFailures) {
  struct Case {
    const char* name;
    std::vector<WindowsUpdate> updates;
    std::map<std::string, std::string> results;
    Lines result_lines;
    std::string message;
  } cases[] = {
      {"codes 2, 3 and 4",
       {{"5000001", "Eins", 1, "", false},
        {"5000002", "Zwei", 1, "", false},
        {"5000003", "Drei", 1, "", false}},
       {{"5000001", "Erfolgreich"}, {"5000002", "Erfolgreich (mit Fehlern)"},
        {"5000003", "Fehlgeschlagen"}},
       {"  Eins (KB5000001): Erfolgreich", "  Zwei (KB5000002): Erfolgreich (mit Fehlern)",
        "  Drei (KB5000003): Fehlgeschlagen"},
       "warning: Installation abgeschlossen. 2 von 3 erfolgreich.\nFehlgeschlagen/abgebrochen: "
       "Drei (KB5000003)"},
      // What was asked for is counted, also what the second search no longer offered.
      {"keys the second search no longer finds",
       {{"5000001", "Eins", 1, "", false}, {"5000002,5000012", "", 1, "", false}},
       {},
       {"  Eins (KB5000001): Nicht installiert (von Windows Update nicht mehr angeboten - "
        "vermutlich schon installiert oder ersetzt)",
        "  KB5000002, KB5000012: Nicht installiert (von Windows Update nicht mehr angeboten - "
        "vermutlich schon installiert oder ersetzt)"},
       "warning: Installation abgeschlossen. 0 von 2 erfolgreich.\nFehlgeschlagen/abgebrochen: "
       "Eins (KB5000001), KB5000002, KB5000012"},
      {"a driver by its title, results in the list's order",
       {{"5000009", "Neun", 1, "", false}, {"1a2b-GUID", "Realtek Audio", 1, "", true}},
       {{"1A2B-GUID", "Abgebrochen"}, {"5000009", "Erfolgreich"}},
       {"  Neun (KB5000009): Erfolgreich", "  [Treiber] Realtek Audio (ID 1a2b-GUID): Abgebrochen"},
       "warning: Installation abgeschlossen. 1 von 2 erfolgreich.\nFehlgeschlagen/abgebrochen: "
       "[Treiber] Realtek Audio (ID 1a2b-GUID)"},
      // Microsoft Update offers one driver title for several devices: each result counts, and
      // the ID tells them apart.
      {"two drivers of one title",
       {{"guid-1", "Intel - System", 1, "", true}, {"guid-2", "Intel - System", 1, "", true}},
       {{"guid-1", "Fehlgeschlagen"}, {"guid-2", "Erfolgreich"}},
       {"  [Treiber] Intel - System (ID guid-1): Fehlgeschlagen",
        "  [Treiber] Intel - System (ID guid-2): Erfolgreich"},
       "warning: Installation abgeschlossen. 1 von 2 erfolgreich.\nFehlgeschlagen/abgebrochen: "
       "[Treiber] Intel - System (ID guid-1)"},
      {"all installed",
       {{"5000001", "Eins", 1, "", false}},
       {{"5000001", "Erfolgreich"}},
       {"  Eins (KB5000001): Erfolgreich"},
       "info: Installation abgeschlossen. 1 von 1 erfolgreich."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tab t;
    t.pc.windows = c.updates;
    t.pc.windows_result.results = c.results;
    auto& a = t.make();
    t.scan(false);
    t.clear_records();
    a._install_windows_updates();
    t.run_worker();
    Lines results;
    for (const auto& l : t.log_lines()) {
      if (l.rfind("  ", 0) == 0) results.push_back(l);
    }
    EXPECT_EQ(results, c.result_lines);
    EXPECT_EQ(t.boxes(), Lines{c.message});
    EXPECT_FALSE(t.ui.is_visible(Role::reboot_banner));
    EXPECT_EQ(t.ui.text(Role::status_label),
              "Pruefe Windows-Updates ueber unserem WSUS-Server ...");  // the new scan
    // The scan that follows ends, and the line still says what failed, not "Bereit.".
    t.run_worker();
    const bool failed = c.message.rfind("warning: ", 0) == 0;
    EXPECT_EQ(t.ui.text(Role::status_label).rfind("Fehlgeschlagen: ", 0) == 0, failed)
        << t.ui.text(Role::status_label);
  }
}

TEST_F(WindowsTab, DellsRestartCodesAreNoFailures) {
  const auto pending = engine::explain_code(engine::CodeSource::Dell, "5");
  const auto not_admin = engine::explain_code(engine::CodeSource::Dell, "4");
  ASSERT_TRUE(pending && not_admin);
  const struct {
    std::uint32_t code;
    std::string result_line;
    bool restart;
    std::string message;
  } cases[] = {
      {1, "  Dell (2 Updates): Erfolgreich (Neustart erforderlich)", true,
       "info: Installation abgeschlossen. 2 von 2 erfolgreich.\n\n"
       "Ein Neustart wird empfohlen, um die Installation abzuschliessen."},
      {5,
       "  Dell (2 Updates): Nicht ausgefuehrt (Neustart ausstehend, Exit-Code 5)" +
           engine::explanation_log_suffix(pending),
       true,
       "warning: Installation abgeschlossen. 0 von 2 erfolgreich.\nFehlgeschlagen/abgebrochen: Dell (2 "
       "Updates)\n\nDell (2 Updates): Nicht ausgefuehrt (Neustart ausstehend, Exit-Code 5)" +
           engine::explanation_paragraph(pending).substr(1) +
           "\n\nEin Neustart wird empfohlen, um die Installation abzuschliessen."},
      {4, "  Dell (2 Updates): Exit-Code 4" + engine::explanation_log_suffix(not_admin), false,
       "warning: Installation abgeschlossen. 0 von 2 erfolgreich.\nFehlgeschlagen/abgebrochen: Dell (2 "
       "Updates)\n\nDell (2 Updates): Exit-Code 4" +
           engine::explanation_paragraph(not_admin).substr(1)},
      // A code Dell does not document stays a plain failure with nothing added.
      {77, "  Dell (2 Updates): Exit-Code 77", false,
       "warning: Installation abgeschlossen. 0 von 2 erfolgreich.\nFehlgeschlagen/abgebrochen: Dell (2 "
       "Updates)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Tab t;
    t.pc.everything();
    t.pc.dell_result = {c.code, false};
    auto& a = t.make();
    t.scan(true);
    t.list().set_selected_ids({"DELL:ABC12"});
    t.clear_records();
    a._install_windows_updates();
    t.run_worker();
    EXPECT_TRUE(t.logged(c.result_line));
    EXPECT_EQ(t.boxes(), Lines{c.message});
    EXPECT_EQ(t.ui.is_visible(Role::reboot_banner), c.restart);
    EXPECT_EQ(t.logged("Ein Neustart ist erforderlich, um die Installation abzuschliessen."),
              c.restart);
  }
}

TEST_F(WindowsTab, AFailedUpdateNamesTheAgentsCodeAndWhatItMeans) {
  const auto all_failed = engine::explain_code(engine::CodeSource::WindowsUpdate, "0x80240022");
  const auto shutdown = engine::explain_code(engine::CodeSource::Lenovo, "SHUTDOWN");
  ASSERT_TRUE(all_failed && shutdown);
  pc.everything();
  pc.windows_result.results = {{"5034441", "Fehlgeschlagen"}, {"890830", "Erfolgreich"},
                               {"0f3b-driver", "Fehlgeschlagen"}};
  pc.windows_result.hresults = {{"5034441", "0x80240022"}, {"890830", "0x00240005"},
                                {"0f3b-driver", "0x80240FFE"}};
  pc.lenovo_result.results = {{"r1", "Erfolgreich"}};
  pc.lenovo_result.pending_actions = {{"r1", "SHUTDOWN"}};
  auto& a = make();
  scan(true);
  list().set_selected_ids({"5034441", "890830", "0f3b-driver", "LENOVO:r1"});
  clear_records();
  a._install_windows_updates();
  run_worker();
  // A success keeps its plain text; an unknown code is named, with nothing added.
  EXPECT_TRUE(logged("  Kumulatives Update (KB5034441): Fehlgeschlagen (0x80240022)" +
                     engine::explanation_log_suffix(all_failed)));
  EXPECT_TRUE(logged("  Tool zum Entfernen (KB890830): Erfolgreich"));
  EXPECT_TRUE(logged(
      "  [Treiber] Intel - System - 10.1 (ID 0f3b-driver): Fehlgeschlagen (0x80240FFE)"));
  // Lenovo's BIOS update wants the PC switched off: that is said with the success.
  EXPECT_TRUE(logged("  [Lenovo] Lenovo BIOS (r1): Erfolgreich" +
                     engine::explanation_log_suffix(shutdown)));
  EXPECT_EQ(ui.warnings,
            Lines{"Installation abgeschlossen. 2 von 4 erfolgreich.\n"
                  "Fehlgeschlagen/abgebrochen: Kumulatives Update (KB5034441), [Treiber] Intel - "
                  "System - 10.1 (ID 0f3b-driver)\n\n"
                  "Kumulatives Update (KB5034441): Fehlgeschlagen (0x80240022)" +
                  engine::explanation_paragraph(all_failed).substr(1)});
  EXPECT_TRUE(ui.infos.empty());
}

TEST_F(WindowsTab, AKnownCodeOfTheSearchIsExplainedInTheLogAndTheBox) {
  const auto wsus = engine::explain_code(engine::CodeSource::WindowsUpdate, "0x8024402C");
  ASSERT_TRUE(wsus);
  // The code stands at the start of a longer message, so it has to be recognised within the text
  // and not by comparing the whole of it.
  pc.windows_fault = [] {
    throw engine::RuntimeFailure("0x8024402C: Die Verbindung zum Updateserver ist fehlgeschlagen.");
  };
  make();
  scan(false);
  // The texts stay as they are; the explanation follows them.
  EXPECT_EQ(log_lines().back(),
            "Fehler bei der Suche: Laufzeitfehler: 0x8024402C: Die Verbindung zum Updateserver ist "
            "fehlgeschlagen." + engine::explanation_log_suffix(wsus));
  // The explanation takes two forms: a suffix on the same line for the log and a paragraph for the
  // box.
  EXPECT_EQ(ui.errors, Lines{"Windows-Update-Suche fehlgeschlagen:\n0x8024402C: Die Verbindung "
                             "zum Updateserver ist fehlgeschlagen." +
                             engine::explanation_paragraph(wsus)});
}

TEST_F(WindowsTab, TheRestorePointsDailyLimitIsExplained) {
  const auto limit = engine::explain_code(engine::CodeSource::RestorePoint, "1440");
  ASSERT_TRUE(limit);
  // The refusal has no error code; it is recognised by the 1440 in its text.
  const std::string refusal =
      "WARNUNG: Es kann kein neuer Systemwiederherstellungspunkt erstellt werden, da innerhalb der "
      "letzten 1440 Minuten bereits einer erstellt wurde.";
  pc.windows = {{"KB1", "Eins", 1, "", false}};
  pc.restore_point = {false, refusal};
  settings.save_create_restore_point(true);
  auto& a = make();
  scan(false);
  a._install_windows_updates();
  // Checked before run_worker(), since the restore point is made while the installation is being
  // started.
  EXPECT_TRUE(logged("Wiederherstellungspunkt: " + refusal + engine::explanation_log_suffix(limit)));
  run_worker();
}

TEST_F(WindowsTab, AWholeInstallationInOrderWithProgressRestorePointAndRestart) {
  pc.everything();
  pc.windows_result = {true, {{"5034441", "Erfolgreich"}, {"0f3b-driver", "Erfolgreich"}}, {}};
  pc.progress_steps = {{"download", 1}, {"download", 2}, {"install", 1}, {"install", 2}};
  pc.lenovo_result = {false, {{"r1", "Fehlgeschlagen (Download abgebrochen)"}}, {}};
  pc.lenovo_steps = {{0, 3}, {1, 3}, {2, 3}};
  settings.save_create_restore_point(true);
  auto& a = make();
  scan(true);
  list().set_selected_ids({"5034441", "0f3b-driver", "DELL:ABC12", "LENOVO:r1", "OFFICE:update"});
  clear_records();
  pc.clock = 5000;
  a._install_windows_updates();
  // The restore point is made before the worker starts, on this thread.
  EXPECT_EQ(pc.calls, Lines{"restore-point Corvane - vor Updates"});
  EXPECT_EQ(log_lines(), (Lines{"Erstelle Wiederherstellungspunkt ...",
                                "Wiederherstellungspunkt erstellt."}));
  EXPECT_EQ(ui.text(Role::status_label), "Installiere Updates ...");
  EXPECT_EQ(ui.progress, (Lines{"indeterminate 12", "indeterminate 12", "determinate 0"}));
  ui.progress.clear();
  run_worker();

  EXPECT_EQ(pc.calls, (Lines{"restore-point Corvane - vor Updates",
                             "wu-install 5034441,0f3b-driver online", "dell-apply",
                             "lenovo-install r1", "office-update"}));
  // 0-50 by downloads, 50-100 by installations; Lenovo from 0 by packages; then not busy.
  EXPECT_EQ(ui.progress, (Lines{"determinate 25", "determinate 50", "determinate 75",
                                "determinate 100", "determinate 0", "determinate 0",
                                "determinate 33", "determinate 66", "determinate 0",
                                "indeterminate 12"}));
  const Lines expected_tail = {
      "  Kumulatives Update (KB5034441): Erfolgreich",
      "  [Treiber] Intel - System - 10.1 (ID 0f3b-driver): Erfolgreich",
      "  Dell (2 Updates): Erfolgreich",
      "  [Lenovo] Lenovo BIOS (r1): Fehlgeschlagen (Download abgebrochen)",
      "  Office (Click-to-Run): Erfolgreich angestossen (laeuft im Hintergrund weiter)",
      "Ein Neustart ist erforderlich, um die Installation abzuschliessen.",
      "Suche nach Windows-Updates ueber Microsoft (online) ...",
  };
  Lines log = log_lines();
  ASSERT_GE(log.size(), expected_tail.size());
  EXPECT_EQ(Lines(log.end() - expected_tail.size(), log.end()), expected_tail);
  EXPECT_TRUE(logged("Installiere 2 Windows-Update(s) ..."));
  EXPECT_TRUE(logged("Lade 2 Update(s) herunter ..."));
  EXPECT_FALSE(logged("DOWNLOAD_START|2"));
  EXPECT_TRUE(logged("Installiere 1 Lenovo-Update(s) ..."));
  EXPECT_TRUE(logged("Stosse Office-Click-to-Run-Update an ..."));
  EXPECT_EQ(ui.warnings, Lines{"Installation abgeschlossen. 5 von 6 erfolgreich.\n"
                               "Fehlgeschlagen/abgebrochen: [Lenovo] Lenovo BIOS (r1)\n\n"
                            "Ein Neustart wird empfohlen, um die Installation abzuschliessen."});
  EXPECT_TRUE(ui.is_visible(Role::reboot_banner));
  EXPECT_TRUE(ui.is_visible(Role::reboot_btn));
  EXPECT_EQ(ui.text(Role::reboot_label),
            "Hinweis: Ein Neustart wird empfohlen, um die Windows-Update-Installation "
            "abzuschliessen.");
  EXPECT_EQ(a._office_c2r_pending_since, 5000.0);
  EXPECT_EQ(a._office_c2r_pending_version, "16.0.100.1");
  // After the box, a scan in the mode of the list's scan, so that no source's rows vanish.
  EXPECT_TRUE(a.busy());
  EXPECT_TRUE(a._windows_last_scan_online);
  pc.calls.clear();
  run_worker();
  EXPECT_NE(std::find(pc.calls.begin(), pc.calls.end(), "wu-search online"), pc.calls.end())
      << testing::PrintToString(pc.calls);
}

TEST_F(WindowsTab, TheLogShowsTheScriptsProtocolAsSentencesAndTheExportKeepsTheLines) {
  int tick = 0;
  log_time = [&tick] {
    const int s = tick++;
    return "2027-01-03 14:03:" + std::string(s < 10 ? "0" : "") + std::to_string(s);
  };
  documents = "C:\\Users\\anna\\Documents";
  pc.windows = {{"5048652", "Kumulatives Update", 1, "", false}};
  pc.windows_result.results = {{"5048652", "Erfolgreich"}};
  pc.protocol = {"DOWNLOAD_PROGRESS|1|1", "DOWNLOAD_DONE",         "INSTALL_START|1",
                 "RESULT|5048652|2|0x00000000", "INSTALL_PROGRESS|1|1", "REBOOT_REQUIRED|False",
                 "Hinweis des Agenten"};
  auto& a = make();
  scan(false);
  clear_records();
  a._install_windows_updates();
  run_worker();
  Lines shown;
  for (const auto& l : log_lines()) {
    // Every line carries its time of day; the rest is what it says.
    ASSERT_EQ(l.size() > 10 && l.compare(0, 6, "14:03:") == 0 && l.compare(8, 2, "  ") == 0, true)
        << l;
    shown.push_back(l.substr(10));
  }
  const Lines expected = {"Installiere 1 Windows-Update(s) ...",
                          "Lade 1 Update(s) herunter ...",
                          "Download 1 von 1 abgeschlossen.",
                          "Alle Downloads abgeschlossen.",
                          "Installiere 1 Update(s) ...",
                          "Ergebnis KB5048652: Erfolgreich",
                          "Installation 1 von 1 abgeschlossen.",
                          "Windows meldet: kein Neustart erforderlich.",
                          "Hinweis des Agenten",
                          "  Kumulatives Update (KB5048652): Erfolgreich",
                          "Suche nach Windows-Updates ueber unserem WSUS-Server ..."};
  EXPECT_EQ(shown, expected);

  // The export: the same lines with date and time, and the script's own lines among them.
  ui.save_answer = "C:\\Users\\anna\\Documents\\p.txt";
  a._export_log();
  ASSERT_EQ(ui.save_requests.size(), 1u);
  EXPECT_EQ(ui.save_requests[0].initial_folder, documents);
  const std::string file = services.written.at(*ui.save_answer);
  for (const char* part :
       {"  Skript: DOWNLOAD_START|1\r\n", "  Lade 1 Update(s) herunter ...\r\n",
        "  Skript: RESULT|5048652|2|0x00000000\r\n", "  Ergebnis KB5048652: Erfolgreich\r\n",
        "  Skript: Hinweis des Agenten\r\n", "  Hinweis des Agenten\r\n"}) {
    EXPECT_NE(file.find(part), std::string::npos) << part << "\n" << file;
  }
  std::istringstream in(file);
  for (std::string l; std::getline(in, l);) {
    EXPECT_EQ(l.rfind("2027-01-03 14:", 0), 0u) << l;
  }
  // A line of the script is exported after the sentence that came from it was taken: in order.
  EXPECT_LT(file.find("Skript: RESULT|5048652"), file.find("  Ergebnis KB5048652"));
}

TEST_F(WindowsTab, AFailedRestorePointIsLoggedAndTheInstallationGoesOn) {
  pc.windows = {{"KB1", "Eins", 1, "", false}};
  // A refusal without a known explanation: the log line ends with the message itself.
  pc.restore_point = {false, "Die Systemwiederherstellung ist deaktiviert."};
  settings.save_create_restore_point(true);
  auto& a = make();
  scan(false);
  a._install_windows_updates();
  EXPECT_TRUE(logged("Wiederherstellungspunkt: Die Systemwiederherstellung ist deaktiviert."));
  run_worker();
  // The restore point is an extra: its failure must not keep the updates from being installed.
  EXPECT_EQ(pc.calls.back(), "wu-install KB1 standard");
}

TEST_F(WindowsTab, AFailureEndsTheSequenceShowsNoResultsAndStartsNoScan) {
  pc.everything();
  pc.install_fault = [] { throw engine::StartFailure("Das System kann die Datei nicht finden.", 2); };
  auto& a = make();
  scan(true);
  clear_records();
  a._install_windows_updates();
  run_worker();
  EXPECT_EQ(pc.calls, (Lines{"wu-install 5034441,890830,0f3b-driver online", "dell-apply"}));
  EXPECT_EQ(ui.errors, Lines{"Installation fehlgeschlagen:\nDas System kann die Datei nicht finden."});
  EXPECT_EQ(log_lines().back(),
            "Fehler bei der Installation: Startfehler: Das System kann die Datei nicht finden.");
  for (const auto& l : log_lines()) EXPECT_NE(l.rfind("  ", 0), 0u) << l;
  EXPECT_TRUE(ui.infos.empty());
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(ui.text(Role::status_label),
            "Fehlgeschlagen: Installation \xE2\x80\x93 Das System kann die Datei nicht finden.");
  EXPECT_EQ(ui.progress.back(), "determinate 0");
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_FALSE(a._office_c2r_pending_since);
}

}  // namespace
