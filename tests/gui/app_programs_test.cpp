// The program updates tab against a recording Ui and a fake winget: the scan and its cancel, the
// installation with its verdicts and result box, exclusions, and the manual-updates panel.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/winget.h"
#include "gui/app.h"
#include "gui/fake_ui.h"
#include "platform/text.h"

namespace {

using gui::Role;
using gui::TabKey;
using test_gui::FakeServices;
using test_gui::FakeUi;
using List = std::vector<std::string>;

constexpr std::uint32_t REBOOT = engine::WINGET_REBOOT_REQUIRED_CODE;
constexpr std::uint32_t NOT_UPGRADABLE = engine::WINGET_NOT_UPGRADABLE_CODE;
const std::string MANUAL_HEADING =
    "Folgende Programme muessen manuell (ueber die vom Hersteller vorgesehene Methode) "
    "aktualisiert werden:";

// winget as the tab sees it: a listing, an exit code per package, a homepage per package.
struct FakeWinget {
  bool available = true;
  std::vector<engine::WingetUpgrade> listing;
  std::exception_ptr list_error;
  std::map<std::string, std::uint32_t> codes;  // 0 when not named
  std::set<std::string> cannot_start;
  std::map<std::string, std::string> homepages;
  std::pair<bool, std::string> restore_answer{true, ""};

  int presence_tests = 0;
  int listings = 0;
  std::vector<engine::CancelEvent> cancel_events;
  List seen_excluded_ids, seen_excluded_sources;
  List upgraded;
  List restore_points;
  List homepage_lookups;
  // With pins: the listing through list_winget_upgrades_with_pins, marked as the engine marks it.
  std::optional<bool> pins_supported;
  std::string pin_note;
  std::vector<std::string> pin_calls;  // "add A.App winget"
  std::uint32_t pin_code = 0;
  std::optional<std::string> pin_failure;

  gui::ProgramsEngine engine() {
    gui::ProgramsEngine e;
    e.winget_available = [this] {
      ++presence_tests;
      return available;
    };
    e.list_winget_upgrades = [this](const engine::CancelEvent& cancel, const List& ids,
                                    const List& sources) {
      ++listings;
      cancel_events.push_back(cancel);
      seen_excluded_ids = ids;
      seen_excluded_sources = sources;
      if (cancel && cancel->is_set()) throw engine::ScanCancelled();
      if (list_error) std::rethrow_exception(list_error);
      return listing;
    };
    if (pins_supported) {
      e.list_winget_upgrades_with_pins = [this, plain = e.list_winget_upgrades](
                                             const engine::CancelEvent& cancel, const List& ids,
                                             const List& sources) {
        engine::WingetListing l{plain(cancel, ids, sources), *pins_supported, pin_note};
        return l;
      };
      e.set_winget_pin = [this](const std::string& id, const std::string& source, bool pin) {
        pin_calls.push_back(std::string(pin ? "add " : "remove ") + id + " " + source);
        if (pin_failure) throw engine::TimeoutFailure(*pin_failure);
        return engine::WingetPinChange{pin_code, {"Pin added successfully."}};
      };
    }
    e.run_winget_upgrade = [this](const std::string& id, const engine::LogCallback& log_cb) {
      upgraded.push_back(id);
      if (cannot_start.count(id)) {
        throw engine::StartFailure("Das System kann die angegebene Datei nicht finden.", 2);
      }
      log_cb("Gefunden " + id);
      log_cb("Installation von " + id + " gestartet");
      auto it = codes.find(id);
      return it == codes.end() ? std::uint32_t{0} : it->second;
    };
    e.get_winget_homepage = [this](const std::string& id) -> std::optional<std::string> {
      homepage_lookups.push_back(id);
      auto it = homepages.find(id);
      if (it == homepages.end()) return std::nullopt;
      return it->second;
    };
    e.create_restore_point = [this](const std::string& description) {
      restore_points.push_back(description);
      return restore_answer;
    };
    return e;
  }
};

engine::WingetUpgrade package(const std::string& id) {
  return {id, "Name of " + id, "1.0", "2.0", "winget"};
}

// Records how far the log had come when each box was shown, and the result boxes with their
// icon: "info: …" or "warning: …".
struct ProgramsUi : FakeUi {
  std::vector<std::size_t> log_at_info;
  std::vector<std::string> boxes;
  void show_info(const std::string& t) override {
    log_at_info.push_back(log.size());
    boxes.push_back("info: " + t);
    FakeUi::show_info(t);
  }
  void show_warning(const std::string& t) override {
    log_at_info.push_back(log.size());
    boxes.push_back("warning: " + t);
    FakeUi::show_warning(t);
  }
};

struct Programs : ::testing::Test {
  ProgramsUi ui;
  FakeServices services;
  FakeWinget winget;
  gui::SettingsPort settings = gui::memory_settings();
  std::unique_ptr<gui::App> app;

  gui::App& make() {
    gui::AppServices s = services.services();
    s.settings = settings;
    s.programs = winget.engine();
    app = std::make_unique<gui::App>(ui, s);
    app->_on_built();
    // Only what this tab does counts from here on (the other tabs' workers are not run).
    ui.workers.clear();
    ui.log.clear();
    ui.infos.clear();
    ui.errors.clear();
    ui.questions.clear();
    ui.log_at_info.clear();
    ui.boxes.clear();
    ui.window_calls.clear();
    return *app;
  }
  void run_posted() {
    while (!app->run_posted()) {
    }
  }
  // Each worker on a thread of its own, as in the program, then what it posted.
  void run_workers() {
    while (!ui.workers.empty()) {
      auto fn = std::move(ui.workers.front());
      ui.workers.erase(ui.workers.begin());
      std::thread(fn).join();
      if (app) run_posted();
    }
  }
  const gui::UpdateTabRequest& tab() {
    for (auto t = ui.update_tabs.rbegin(); t != ui.update_tabs.rend(); ++t) {
      if (t->parent == TabKey::winget) return *t;
    }
    throw std::runtime_error("no program updates tab");
  }
  void click(const std::string& label) {
    if (tab().primary.label == label) return tab().primary.command();
    for (const auto& b : tab().left_buttons) {
      if (b.label == label) return b.command();
    }
    FAIL() << "no button " << label;
  }
  gui::CheckListFrame& list() { return *ui.check_list(Role::winget_list); }
  List row_ids() {
    List ids;
    for (const auto& r : list().rows()) ids.push_back(r.id);
    return ids;
  }
  void scan(std::vector<engine::WingetUpgrade> listing) {
    winget.listing = std::move(listing);
    click("Suchen");
    run_workers();
  }
  List log_lines() const {
    List lines;
    std::string line;
    for (char c : ui.log) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  bool manual_panel_shown() const { return ui.is_visible(Role::manual_updates_content); }
  List manual_panel_lines() {
    return ui.list_items[Role::manual_updates_listbox];
  }
};

TEST_F(Programs, ScanFillsTheListCheckedInScanOrderWithTheStoredExclusions) {
  settings.save_excluded_winget_ids({"Vendor.Hidden"});
  settings.save_excluded_winget_sources({"msstore"});
  make();
  EXPECT_TRUE(list().is_empty());
  EXPECT_FALSE(ui.enabled[Role::winget_cancel_btn]);

  winget.listing = {package("Zeta.App"), package("Alpha.App")};
  click("Suchen");
  // Scanning: busy, cancellable, and the worker not yet run.
  EXPECT_TRUE(app->busy());
  EXPECT_TRUE(ui.enabled[Role::winget_cancel_btn]);
  EXPECT_EQ(ui.text(Role::status_label), "Pruefe Programm-Updates ...");
  EXPECT_EQ(ui.log, "Suche nach Programm-Updates ...\n");
  EXPECT_EQ(winget.listings, 0);
  run_workers();

  EXPECT_FALSE(app->busy());
  EXPECT_FALSE(ui.enabled[Role::winget_cancel_btn]);
  EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
  EXPECT_EQ(winget.seen_excluded_ids, List{"Vendor.Hidden"});
  EXPECT_EQ(winget.seen_excluded_sources, List{"msstore"});
  ASSERT_EQ(list().rows().size(), 2u);
  EXPECT_EQ(row_ids(), (List{"Zeta.App", "Alpha.App"}));
  EXPECT_EQ(list().rows()[0].texts, (List{"Name of Zeta.App", "1.0", "2.0"}));
  EXPECT_EQ(list().selected_ids(), (List{"Zeta.App", "Alpha.App"}));
  EXPECT_EQ(log_lines().back(), "2 Programm-Update(s) gefunden.");

  // A later scan has a flag of its own, and nothing pending empties the list.
  scan({});
  ASSERT_EQ(winget.cancel_events.size(), 2u);
  EXPECT_NE(winget.cancel_events[0], winget.cancel_events[1]);
  EXPECT_TRUE(list().is_empty());
  EXPECT_EQ(log_lines().back(), "Keine Programm-Updates gefunden.");
}

TEST_F(Programs, WithoutWingetTheScanShowsItsBoxAndNeverGetsBusy) {
  make();
  winget.available = false;
  click("Suchen");
  // The box explains where winget comes from, and the log says the same, so that an exported
  // log explains it too.
  const std::string cause =
      "Der Windows-Paket-Manager winget fehlt, er gehoert zum App Installer von Microsoft.";
  const std::string remedy =
      "Den App Installer aus dem Microsoft Store oder ueber das Softwareportal der Firma "
      "installieren bzw. aktualisieren und die Suche wiederholen.";
  EXPECT_EQ(ui.errors, List{"Die Programm-Update-Suche wurde auf diesem System nicht gefunden.\n\n"
                            "Ursache: " + cause + "\nAbhilfe: " + remedy});
  EXPECT_FALSE(app->busy());
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_EQ(ui.log, "Die Programm-Update-Suche wurde auf diesem System nicht gefunden. \xE2\x80\x93 "
                    "Ursache: " + cause + " Abhilfe: " + remedy + "\n");
  EXPECT_EQ(ui.text(Role::status_label), "Fehlgeschlagen: winget fehlt");
}

TEST_F(Programs, AFailedScanIsLoggedAndShownAndTheRowsStay) {
  make();
  scan({package("A"), package("B")});
  winget.list_error =
      std::make_exception_ptr(engine::TimeoutFailure("Zeitueberschreitung nach 120s"));
  click("Suchen");
  run_workers();
  EXPECT_EQ(log_lines().back(),
            "Fehler bei der Suche: Zeitueberschreitung: Zeitueberschreitung nach 120s");
  EXPECT_EQ(ui.errors,
            List{"Suche nach Programm-Updates fehlgeschlagen:\nZeitueberschreitung nach 120s"});
  EXPECT_EQ(row_ids(), (List{"A", "B"}));
  EXPECT_FALSE(app->busy());
  EXPECT_FALSE(ui.enabled[Role::winget_cancel_btn]);
  EXPECT_EQ(ui.text(Role::status_label),
            "Fehlgeschlagen: Suche nach Programm-Updates \xE2\x80\x93 Zeitueberschreitung nach 120s");
  EXPECT_EQ(ui.progress.back(), "determinate 0");

  // A store that cannot be read fails the scan the same way.
  ui.errors.clear();
  winget.list_error = nullptr;
  app.reset();
  ui = ProgramsUi{};
  settings.get_excluded_winget_sources = []() -> List {
    throw engine::RuntimeFailure("Registrierung nicht lesbar");
  };
  make();
  click("Suchen");
  run_workers();
  EXPECT_EQ(log_lines().back(), "Fehler bei der Suche: Laufzeitfehler: Registrierung nicht lesbar");
  EXPECT_EQ(ui.errors,
            List{"Suche nach Programm-Updates fehlgeschlagen:\nRegistrierung nicht lesbar"});
  EXPECT_FALSE(app->busy());
}

TEST_F(Programs, CancellingKeepsThePreviousRows) {
  make();
  scan({package("A"), package("B")});
  list().toggle_row(1);
  winget.listing = {package("C")};
  click("Suchen");
  click("Abbrechen");
  EXPECT_EQ(ui.text(Role::status_label), "Breche Suche ab ...");
  EXPECT_FALSE(ui.enabled[Role::winget_cancel_btn]);
  EXPECT_TRUE(app->busy());
  run_workers();

  EXPECT_EQ(log_lines().back(), "Suche nach Programm-Updates abgebrochen.");
  EXPECT_EQ(ui.text(Role::status_label), "Suche abgebrochen.");
  EXPECT_FALSE(app->busy());
  EXPECT_FALSE(ui.enabled[Role::winget_cancel_btn]);
  EXPECT_EQ(row_ids(), (List{"A", "B"}));
  EXPECT_EQ(list().selected_ids(), List{"A"});
  EXPECT_TRUE(ui.errors.empty());

  // With no scan running there is nothing to cancel: the status stays.
  app->_cancel_winget_scan();
  EXPECT_EQ(ui.text(Role::status_label), "Suche abgebrochen.");
}

TEST_F(Programs, EachPackageOfAnInstallationGoesIntoTheHistoryWithItsVersionsAndCode) {
  std::vector<engine::HistoryRecord> recorded;
  gui::AppServices s = services.services();
  s.settings = settings;
  s.programs = winget.engine();
  s.record_history = [&](engine::HistoryRecord r) -> std::optional<std::string> {
    recorded.push_back(std::move(r));
    return recorded.size() == 3 ? std::optional<std::string>("Verlauf nicht gespeichert: voll")
                                : std::nullopt;
  };
  app = std::make_unique<gui::App>(ui, s);
  app->_on_built();
  ui.workers.clear();
  scan({package("Plain.App"), package("Broken.App"), package("Manual.App")});
  winget.codes = {{"Broken.App", 1}, {"Manual.App", NOT_UPGRADABLE}};
  ui.log.clear();
  click("Ausgewaehlte installieren");
  run_workers();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].id, "Plain.App");
  EXPECT_EQ(recorded[0].title, "Name of Plain.App");
  EXPECT_EQ(recorded[0].from_version, "1.0");
  EXPECT_EQ(recorded[0].to_version, "2.0");
  EXPECT_EQ(recorded[0].result, engine::HISTORY_RESULT_OK);
  EXPECT_EQ(recorded[0].caller, engine::HISTORY_CALLER_WINDOW);
  EXPECT_EQ(recorded[1].id, "Broken.App");
  EXPECT_EQ(recorded[1].result, engine::HISTORY_RESULT_FAILED);
  EXPECT_EQ(recorded[1].code, "0x00000001");  // as the failure note names the exit code
  EXPECT_EQ(recorded[2].id, "Manual.App");
  EXPECT_EQ(recorded[2].result, engine::HISTORY_RESULT_FAILED);
  // A history that cannot be written is logged; the installation's report comes all the same.
  EXPECT_NE(ui.log.find("Verlauf nicht gespeichert: voll"), std::string::npos) << ui.log;
  EXPECT_EQ(ui.warnings.size(), 1u);  // two packages failed: the box has the warning's icon
}

TEST_F(Programs, InstallationJudgesEachPackageAndReportsTheRun) {
  make();
  scan({package("Reboot.App"), package("Manual.App"), package("Plain.App"), package("Broken.App")});
  winget.codes = {{"Reboot.App", REBOOT}, {"Manual.App", NOT_UPGRADABLE}, {"Broken.App", 1}};
  ui.log.clear();
  winget.listing = {package("Manual.App"), package("Broken.App")};

  click("Ausgewaehlte installieren");
  EXPECT_EQ(ui.questions, List{"4 Programm-Update(s) jetzt installieren?"});
  EXPECT_TRUE(app->busy());
  EXPECT_EQ(ui.text(Role::status_label), "Installiere Programm-Updates ...");
  EXPECT_FALSE(ui.enabled[Role::winget_cancel_btn]);  // an installation cannot be cancelled
  EXPECT_TRUE(winget.restore_points.empty());         // the setting is off
  run_workers();

  EXPECT_EQ(winget.upgraded, (List{"Reboot.App", "Manual.App", "Plain.App", "Broken.App"}));
  const List lines = log_lines();
  const List expected_start = {
      "--- Reboot.App ---",
      "Gefunden Reboot.App",
      "Installation von Reboot.App gestartet",
      "'Reboot.App' installiert, Neustart erforderlich.",
      "--- Manual.App ---",
      "Gefunden Manual.App",
      "Installation von Manual.App gestartet",
      "'Manual.App' erlaubt kein automatisches Update - bitte ueber die vom Hersteller "
      "vorgesehene Methode aktualisieren.",
      "--- Plain.App ---",
      "Gefunden Plain.App",
      "Installation von Plain.App gestartet",
      "--- Broken.App ---",
      "Gefunden Broken.App",
      "Installation von Broken.App gestartet",
      "'Broken.App' beendet mit Exit-Code 1.",
  };
  ASSERT_GE(lines.size(), expected_start.size());
  EXPECT_EQ(List(lines.begin(), lines.begin() + expected_start.size()), expected_start);

  // Each package by the name the list showed and its ID; the warning icon, since one failed.
  EXPECT_EQ(ui.boxes, List{"warning: Installation abgeschlossen. 2 von 4 aktualisiert.\n"
                           "1 fehlgeschlagen: Name of Broken.App (Broken.App)\n\n" +
                           MANUAL_HEADING +
                           "\n- Name of Manual.App (Manual.App)\n\n"
                           "Ein Neustart wird empfohlen, um alle Updates abzuschliessen."});
  EXPECT_TRUE(ui.is_visible(Role::reboot_banner));
  EXPECT_EQ(ui.text(Role::reboot_label),
            "Hinweis: Ein Neustart wird empfohlen, um alle Programm-Updates abzuschliessen.");
  EXPECT_EQ(settings.get_manual_update_ids(), List{"Manual.App"});
  EXPECT_TRUE(manual_panel_shown());
  EXPECT_EQ(manual_panel_lines(), List{"Manual.App"});

  // The new scan starts only after the box: its first line follows what the box saw.
  EXPECT_EQ(winget.listings, 2);
  const std::string after_box = ui.log.substr(ui.log_at_info[0]);
  EXPECT_EQ(after_box.rfind("Suche nach Programm-Updates ...\n", 0), 0u) << after_box;
  EXPECT_EQ(row_ids(), (List{"Manual.App", "Broken.App"}));
  EXPECT_FALSE(app->busy());
  // The scan after the box found its rows; the line still says what the installation left.
  EXPECT_EQ(ui.text(Role::status_label), "Fehlgeschlagen: 1 von 4 Programm-Updates");
  EXPECT_EQ(ui.progress.back(), "determinate 0");
  // The scan after that one has no failure to report.
  click("Suchen");
  run_workers();
  EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
}

TEST_F(Programs, FailuresAreCountedAndTheNextPackageStillRuns) {
  make();
  scan({package("Missing.App"), package("Gone.App"), package("Last.App")});
  winget.cannot_start = {"Missing.App"};
  winget.codes = {{"Gone.App", 0x8A15FFFFu}};  // a code the table does not know
  click("Ausgewaehlte installieren");
  run_workers();
  EXPECT_EQ(winget.upgraded, (List{"Missing.App", "Gone.App", "Last.App"}));
  const List lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Fehler bei 'Missing.App': Startfehler: Das System kann die angegebene Datei "
                      "nicht finden."),
            lines.end());
  // Codes are unsigned decimal numbers, not negative ones nor hexadecimal.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "'Gone.App' beendet mit Exit-Code 2316697599."),
            lines.end());
  EXPECT_EQ(ui.boxes, List{"warning: Installation abgeschlossen. 1 von 3 aktualisiert.\n"
                           "2 fehlgeschlagen: Name of Missing.App (Missing.App), Name of Gone.App "
                           "(Gone.App)"});
  EXPECT_FALSE(ui.is_visible(Role::reboot_banner));
  EXPECT_TRUE(settings.get_manual_update_ids().empty());
  EXPECT_FALSE(manual_panel_shown());
}

// One fresh tab per case of a table.
struct ProgramsCase : Programs {
  void TestBody() override {}
};

TEST(ProgramsOutcomes, RestartCodesAreSuccessesAndNoApplicableUpgradeIsAlreadyCurrent) {
  const auto msi_failure = engine::explain_code(engine::CodeSource::Installer, "1603");
  ASSERT_TRUE(msi_failure);
  const struct {
    std::uint32_t code;
    bool upgraded, restart, current, failed;
    const char* line;  // the verdict line; nullptr: none
  } cases[] = {
      {3010, true, true, false, false, "'X.App' installiert, Neustart erforderlich."},
      {1641, true, true, false, false, "'X.App' installiert, Neustart erforderlich."},
      {0x8A15002Bu, false, false, true, false, "'X.App' ist bereits aktuell."},
      {1603, false, false, false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ProgramsCase t;
    t.make();
    t.settings.save_manual_update_ids({"X.App"});
    t.scan({package("X.App")});
    t.list().toggle_row(0);  // on the manual list, so unticked; the user tries it all the same
    t.winget.codes = {{"X.App", c.code}};
    t.ui.log.clear();
    t.click("Ausgewaehlte installieren");
    t.run_workers();
    const List lines = t.log_lines();
    if (c.line) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
    ASSERT_EQ(t.ui.boxes.size(), 1u);
    const std::string& box = t.ui.boxes[0];
    EXPECT_EQ(box.rfind(std::string(c.failed ? "warning: " : "info: ") +
                            "Installation abgeschlossen. " + (c.upgraded ? "1" : "0") +
                            " von 1 aktualisiert.",
                        0),
              0u)
        << box;
    EXPECT_EQ(box.find("1 bereits aktuell: Name of X.App (X.App)") != std::string::npos, c.current)
        << box;
    EXPECT_EQ(t.ui.is_visible(Role::reboot_banner), c.restart);
    // Upgraded or already current: the package is off the manual list.
    EXPECT_EQ(t.settings.get_manual_update_ids().empty(), !c.failed);
    if (c.failed) {
      // The log line keeps its text and adds the explanation; the box names code and meaning.
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "'X.App' beendet mit Exit-Code 1603." +
                              engine::explanation_log_suffix(msi_failure)),
                lines.end());
      EXPECT_EQ(box, "warning: Installation abgeschlossen. 0 von 1 aktualisiert.\n1 fehlgeschlagen: "
                     "Name of X.App (X.App)\n\nName of X.App (X.App): Exit-Code 1603" +
                         engine::explanation_paragraph(msi_failure).substr(1));
    }
  }
}

TEST_F(Programs, AFailedScanNamingAKnownCodeIsExplained) {
  make();
  winget.list_error = std::make_exception_ptr(
      engine::RuntimeFailure("winget meldet 0x8A150008"));
  click("Suchen");
  run_workers();
  const auto e = engine::explain_code(engine::CodeSource::Winget, "0x8A150008");
  ASSERT_TRUE(e);
  EXPECT_EQ(log_lines().back(), "Fehler bei der Suche: Laufzeitfehler: winget meldet 0x8A150008" +
                                    engine::explanation_log_suffix(e));
  EXPECT_EQ(ui.errors, List{"Suche nach Programm-Updates fehlgeschlagen:\nwinget meldet 0x8A150008" +
                            engine::explanation_paragraph(e)});
}

TEST_F(Programs, TheManualListGainsAndLosesIds) {
  struct Case {
    std::uint32_t code;
    bool stays;
  };
  const std::vector<Case> cases = {{0, false}, {REBOOT, false}, {1, true}, {NOT_UPGRADABLE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    settings = gui::memory_settings();
    settings.save_manual_update_ids({"Earlier.App", "Kept.App"});
    winget = FakeWinget{};
    ui = ProgramsUi{};
    make();
    EXPECT_TRUE(manual_panel_shown());
    EXPECT_EQ(manual_panel_lines(), (List{"Earlier.App", "Kept.App"}));
    scan({package("Earlier.App"), package("New.App")});
    // A package on the manual list starts unticked; the user may still try it.
    EXPECT_EQ(list().selected_ids(), List{"New.App"});
    list().set_selected_ids({"Earlier.App", "New.App"});
    winget.codes = {{"Earlier.App", c.code}, {"New.App", NOT_UPGRADABLE}};
    click("Ausgewaehlte installieren");
    run_workers();
    const List expected = c.stays ? List{"Earlier.App", "Kept.App", "New.App"}
                                  : List{"Kept.App", "New.App"};
    EXPECT_EQ(settings.get_manual_update_ids(), expected);
    EXPECT_EQ(manual_panel_lines(), expected);
    // The box names this run's manual packages only.
    ASSERT_EQ(ui.boxes.size(), 1u);
    const std::string manual_part =
        ui.boxes[0].substr(ui.boxes[0].find(MANUAL_HEADING) + MANUAL_HEADING.size());
    EXPECT_EQ(manual_part.substr(0, manual_part.find("\n\n")),
              c.code == NOT_UPGRADABLE
                  ? "\n- Name of Earlier.App (Earlier.App)\n- Name of New.App (New.App)"
                  : "\n- Name of New.App (New.App)");
    app.reset();
  }
}

TEST_F(Programs, ThePanelIsShownExactlyWhileIdsAreStored) {
  make();
  ASSERT_EQ(ui.manual_panels.size(), 1u);
  const auto& panel = ui.manual_panels[0];
  EXPECT_EQ(panel.parent, TabKey::winget);
  EXPECT_EQ(panel.label,
            "Muessen manuell aktualisiert werden (kein automatisches Update moeglich):");
  EXPECT_EQ(panel.homepage_label, "Herstellerseite oeffnen");
  EXPECT_EQ(panel.remove_label, "Aus Liste entfernen");
  EXPECT_FALSE(manual_panel_shown());

  scan({package("First.App")});
  winget.codes = {{"First.App", NOT_UPGRADABLE}};
  click("Ausgewaehlte installieren");
  run_workers();
  EXPECT_TRUE(manual_panel_shown());
  EXPECT_EQ(manual_panel_lines(), List{"First.App"});

  // "Aus Liste entfernen" without a selection does nothing; with one it takes that ID away.
  panel.remove_command();
  EXPECT_EQ(settings.get_manual_update_ids(), List{"First.App"});
  EXPECT_TRUE(manual_panel_shown());
  ui.list_selected[Role::manual_updates_listbox] = 0;
  panel.remove_command();
  EXPECT_TRUE(settings.get_manual_update_ids().empty());
  EXPECT_TRUE(manual_panel_lines().empty());
  EXPECT_FALSE(manual_panel_shown());

  // Shown once, however often the list is refreshed while it has IDs.
  settings.save_manual_update_ids({"A.App", "B.App"});
  ui.window_calls.clear();
  app->_refresh_manual_updates_panel();
  app->_refresh_manual_updates_panel();
  const std::string show = "show " + std::to_string(int(Role::manual_updates_content));
  EXPECT_EQ(std::count(ui.window_calls.begin(), ui.window_calls.end(), show), 1);
  ui.list_selected[Role::manual_updates_listbox] = 1;
  panel.remove_command();
  EXPECT_EQ(settings.get_manual_update_ids(), List{"A.App"});
  EXPECT_TRUE(manual_panel_shown());
}

TEST_F(Programs, HomepageLookupRunsOutsideTheBusyState) {
  settings.save_manual_update_ids({"Hosted.App", "Local.App", "None.App", "Share.App"});
  winget.homepages = {{"Hosted.App", "https://vendor.example/download"},
                      {"Local.App", "C:\\Windows\\System32\\cmd.exe"},
                      {"Share.App", "file://server/share/setup.exe"}};
  make();
  const auto& panel = ui.manual_panels.at(0);
  panel.homepage_command();
  EXPECT_EQ(ui.infos, List{"Bitte zuerst ein Paket in der Liste auswaehlen."});
  EXPECT_TRUE(ui.workers.empty());
  ui.infos.clear();

  // During a scan, and twice side by side.
  winget.listing = {package("X")};
  click("Suchen");
  ui.list_selected[Role::manual_updates_listbox] = 0;
  panel.homepage_command();
  ui.list_selected[Role::manual_updates_listbox] = 2;
  panel.homepage_command();
  EXPECT_TRUE(ui.infos.empty());  // no busy message
  EXPECT_EQ(ui.workers.size(), 3u);
  run_workers();
  EXPECT_EQ(winget.homepage_lookups, (List{"Hosted.App", "None.App"}));
  EXPECT_EQ(ui.urls, List{"https://vendor.example/download"});
  const List lines = log_lines();
  for (const char* line :
       {"Suche Herstellerseite fuer 'Hosted.App' ...", "Suche Herstellerseite fuer 'None.App' ...",
        "Herstellerseite fuer 'Hosted.App' geoeffnet: https://vendor.example/download"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_EQ(ui.infos, List{"Fuer 'None.App' ist keine Herstellerseite hinterlegt."});

  // What is no web address never reaches the shell, which would start it.
  for (std::size_t row : {1u, 3u}) {
    ui.infos.clear();
    ui.list_selected[Role::manual_updates_listbox] = row;
    panel.homepage_command();
    run_workers();
    const std::string id = row == 1 ? "Local.App" : "Share.App";
    EXPECT_EQ(ui.infos, List{"Fuer '" + id + "' ist keine Herstellerseite hinterlegt."});
  }
  EXPECT_EQ(ui.urls.size(), 1u);

  // Without a desktop shell to hand it to, the page is not opened, and the log keeps the address.
  ui.url_refusal = "kein Desktop des angemeldeten Benutzers gefunden";
  ui.log.clear();
  ui.list_selected[Role::manual_updates_listbox] = 0;
  panel.homepage_command();
  run_workers();
  EXPECT_EQ(ui.urls.size(), 2u);
  EXPECT_EQ(log_lines(), (List{"Suche Herstellerseite fuer 'Hosted.App' ...",
                               "Webseite nicht geoeffnet: https://vendor.example/download (kein "
                               "Desktop des angemeldeten Benutzers gefunden)"}));
}

TEST_F(Programs, RestorePointBeforeTheInstallationWhenTheSettingIsOn) {
  struct Case {
    bool setting;
    std::pair<bool, std::string> answer;
    List log_start;
  };
  const std::vector<Case> cases = {
      {false, {true, ""}, {"--- A ---"}},
      {true, {true, ""},
       {"Erstelle Wiederherstellungspunkt ...", "Wiederherstellungspunkt erstellt.", "--- A ---"}},
      {true, {false, "Der Dienst ist deaktiviert."},
       {"Erstelle Wiederherstellungspunkt ...",
        "Wiederherstellungspunkt: Der Dienst ist deaktiviert.", "--- A ---"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_start.size());
    settings = gui::memory_settings();
    settings.save_create_restore_point(c.setting);
    winget = FakeWinget{};
    winget.restore_answer = c.answer;
    ui = ProgramsUi{};
    make();
    scan({package("A")});
    ui.log.clear();
    click("Ausgewaehlte installieren");
    // Made on the user-interface thread, before the worker starts.
    EXPECT_EQ(winget.restore_points,
              c.setting ? List{"Corvane - vor Programm-Updates"} : List{});
    EXPECT_TRUE(winget.upgraded.empty());
    run_workers();
    EXPECT_EQ(winget.upgraded, List{"A"});  // installed in any case
    const List lines = log_lines();
    ASSERT_GE(lines.size(), c.log_start.size());
    EXPECT_EQ(List(lines.begin(), lines.begin() + c.log_start.size()), c.log_start);
    app.reset();
  }
}

TEST_F(Programs, InstallNeedsACheckedRowAndAYes) {
  make();
  click("Ausgewaehlte installieren");
  EXPECT_EQ(ui.infos, List{"Bitte zuerst pruefen und mindestens ein Programm auswaehlen."});
  EXPECT_TRUE(ui.questions.empty());

  scan({package("A"), package("B")});
  list().toggle_row(0);
  ui.answer_yes = false;
  click("Ausgewaehlte installieren");
  EXPECT_EQ(ui.questions, List{"1 Programm-Update(s) jetzt installieren?"});
  EXPECT_FALSE(app->busy());
  EXPECT_TRUE(ui.workers.empty());
}

TEST_F(Programs, ScanAndInstallRefuseWhileAnInstallationRuns) {
  make();
  scan({package("A")});
  click("Ausgewaehlte installieren");
  ASSERT_TRUE(app->busy());
  const int tests = winget.presence_tests;
  click("Suchen");
  click("Ausgewaehlte installieren");
  EXPECT_EQ(ui.infos, (List{"Es laeuft bereits ein Vorgang - bitte warten.",
                            "Es laeuft bereits ein Vorgang - bitte warten."}));
  EXPECT_EQ(winget.presence_tests, tests);
  EXPECT_EQ(ui.workers.size(), 1u);
  EXPECT_EQ(ui.text(Role::status_label), "Installiere Programm-Updates ...");

  // An exclusion is stored all the same; its scan meets the busy guard.
  ui.infos.clear();
  list().highlight_row(0, gui::Highlight::only);
  click("Ausschliessen");
  EXPECT_EQ(settings.get_excluded_winget_ids(), List{"A"});
  EXPECT_EQ(ui.infos, List{"Es laeuft bereits ein Vorgang - bitte warten."});
  EXPECT_EQ(ui.workers.size(), 1u);
}

TEST_F(Programs, ExcludingTheHighlightedPackages) {
  settings.save_excluded_winget_ids({"Already.App"});
  make();
  const List no_row = {"Bitte zuerst mindestens ein Programm in der Liste markieren (anklicken; "
                       "mehrere mit Strg oder Umschalt)."};
  click("Ausschliessen");
  EXPECT_EQ(ui.infos, no_row);
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_EQ(settings.get_excluded_winget_ids(), List{"Already.App"});

  // Every row is ticked, none highlighted: nothing to exclude.
  scan({package("Already.App"), package("New.App"), package("Other.App")});
  click("Ausschliessen");
  EXPECT_EQ(ui.infos, (List{no_row[0], no_row[0]}));
  EXPECT_EQ(settings.get_excluded_winget_ids(), List{"Already.App"});

  // An ID that is already excluded leaves the stored list as it was.
  list().highlight_row(0, gui::Highlight::only);
  ui.questions.clear();
  click("Ausschliessen");
  EXPECT_EQ(ui.questions,
            List{"Programm 'Name of Already.App (Already.App)' dauerhaft von Suche und "
                 "Installation ausschliessen?\nAenderbar unter 'Einstellungen'."});
  EXPECT_EQ(settings.get_excluded_winget_ids(), List{"Already.App"});
  EXPECT_EQ(log_lines().back(), "Suche nach Programm-Updates ...");
  run_workers();

  // No: nothing stored, no scan.
  scan({package("New.App"), package("Other.App")});
  list().highlight_row(0, gui::Highlight::only);
  list().highlight_row(1, gui::Highlight::extend);
  const int listings = winget.listings;
  ui.answer_yes = false;
  ui.questions.clear();
  click("Ausschliessen");
  EXPECT_EQ(ui.questions, List{"2 Programm(e) dauerhaft von Suche und Installation "
                               "ausschliessen?\nAenderbar unter 'Einstellungen'."});
  EXPECT_EQ(settings.get_excluded_winget_ids(), List{"Already.App"});
  EXPECT_EQ(winget.listings, listings);

  ui.answer_yes = true;
  ui.log.clear();
  click("Ausschliessen");
  EXPECT_EQ(settings.get_excluded_winget_ids(), (List{"Already.App", "New.App", "Other.App"}));
  EXPECT_EQ(log_lines(), (List{"Ausgeschlossen (Programm-Updates): New.App, Other.App.",
                               "Suche nach Programm-Updates ..."}));
  run_workers();
  EXPECT_EQ(winget.seen_excluded_ids, (List{"Already.App", "New.App", "Other.App"}));
}

TEST_F(Programs, TheContextMenuExcludesItsRowAndCopiesItsId) {
  make();
  scan({package("A.App"), package("B.App"), package("C.App")});
  list().toggle_row(1);  // unticked: the box does not count for the menu
  list().highlight_row(0, gui::Highlight::only);
  list().highlight_row(2, gui::Highlight::toggle);
  ASSERT_EQ(list().context_menu().size(), 4u);
  EXPECT_EQ(list().context_menu()[0].label, "Ausschliessen");
  EXPECT_EQ(list().context_menu()[1].label, "ID kopieren");
  EXPECT_EQ(list().context_menu()[2].label, "Version anheften");
  EXPECT_EQ(list().context_menu()[3].label, "Anheftung loesen");

  // A row outside the highlighted ones: that row alone, and it becomes the highlighted one.
  ui.answer_yes = false;
  list().context_menu_opened(1);
  list().context_menu_chosen(0);
  EXPECT_EQ(ui.questions,
            List{"Programm 'Name of B.App (B.App)' dauerhaft von Suche und Installation "
                 "ausschliessen?\nAenderbar unter 'Einstellungen'."});
  EXPECT_EQ(list().highlighted_ids(), List{"B.App"});
  EXPECT_TRUE(settings.get_excluded_winget_ids().empty());

  ui.answer_yes = true;
  ui.log.clear();
  list().context_menu_opened(1);
  list().context_menu_chosen(0);
  EXPECT_EQ(settings.get_excluded_winget_ids(), List{"B.App"});
  EXPECT_EQ(log_lines(), (List{"Ausgeschlossen (Programm-Updates): B.App.",
                               "Suche nach Programm-Updates ..."}));
  run_workers();
  EXPECT_EQ(winget.seen_excluded_ids, List{"B.App"});

  // A highlighted row: every highlighted row.
  scan({package("A.App"), package("C.App"), package("D.App")});
  list().set_highlighted_ids({"A.App", "D.App"});
  ui.questions.clear();
  list().context_menu_opened(2);
  list().context_menu_chosen(0);
  EXPECT_EQ(ui.questions, List{"2 Programm(e) dauerhaft von Suche und Installation "
                               "ausschliessen?\nAenderbar unter 'Einstellungen'."});
  EXPECT_EQ(settings.get_excluded_winget_ids(), (List{"A.App", "B.App", "D.App"}));
  run_workers();

  // "ID kopieren": the row's ID on the clipboard; a held clipboard is said.
  ui.log.clear();
  const std::string first = list().rows().at(0).id;
  list().context_menu_opened(0);
  list().context_menu_chosen(1);
  EXPECT_EQ(ui.clipboard, std::optional<std::string>(first));
  EXPECT_EQ(log_lines(), List{"Paket-ID in die Zwischenablage kopiert: " + first});
  ui.clipboard_free = false;
  list().context_menu_chosen(1);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("Zwischenablage"), std::string::npos);
}

// A package whose last installation said it must be updated by hand would only fail again:
// it starts unticked, as does what the user unticked in this session.
TEST_F(Programs, ARescanKeepsUntickedRowsAndLeavesManualPackagesUnticked) {
  settings.save_manual_update_ids({"Manual.App"});
  make();
  scan({package("A.App"), package("Manual.App"), package("B.App")});
  EXPECT_EQ(list().selected_ids(), (List{"A.App", "B.App"}));
  list().toggle_row(0);
  scan({package("B.App")});
  scan({package("A.App"), package("B.App"), package("C.App")});
  EXPECT_EQ(list().selected_ids(), (List{"B.App", "C.App"}));
}

// A row whose id winget cut and the export could not settle names no package: it is shown, but no
// way of ticking it (the check box by mouse or keyboard, the toolbar, a restored selection) ticks
// it, and neither the installation nor an exclusion ever gets its cut id.
TEST_F(Programs, AnUnresolvedCutIdIsShownButNeverTickedInstalledOrExcluded) {
  const std::string explanation =
      "Die Paket-ID 'Vendor.Pa\u2026' hat winget gekuerzt ausgegeben und sie liess sich nicht "
      "eindeutig bestimmen. Dieses Paket kann daher weder installiert noch ausgeschlossen werden."
      "\n\nAbhilfe: den App Installer (Microsoft Store) aktualisieren; neuere winget-Versionen "
      "geben die vollstaendige ID aus.";
  make();
  scan({package("Plain.App"), {"Vendor.Pa\u2026", "Paket", "1.0", "2.0", "winget", true}});
  ASSERT_EQ(list().rows().size(), 2u);
  const gui::CheckListRow& cut = list().rows()[1];
  EXPECT_EQ(cut.texts, (List{"Paket (ID gekuerzt)", "1.0", "2.0"}));
  EXPECT_EQ(list().rows()[0].texts[0], "Name of Plain.App");
  EXPECT_FALSE(cut.checked);
  EXPECT_EQ(list().selected_ids(), List{"Plain.App"});

  click("Keine auswaehlen");
  click("Alle auswaehlen");
  list().set_selected_ids({"Vendor.Pa\u2026", "Plain.App"});
  EXPECT_EQ(list().selected_ids(), List{"Plain.App"});
  EXPECT_TRUE(ui.infos.empty());

  // The view's click on the box and its space key both come here.
  list().toggle_row(1);
  EXPECT_FALSE(list().rows()[1].checked);
  EXPECT_EQ(ui.infos, List{explanation});

  ui.infos.clear();
  list().context_menu_opened(1);
  list().context_menu_chosen(0);
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_EQ(ui.infos, List{explanation});
  EXPECT_TRUE(settings.get_excluded_winget_ids().empty());
  // Nor is a cut ID copied: it names no package.
  ui.infos.clear();
  list().context_menu_chosen(1);
  EXPECT_EQ(ui.clipboard, std::nullopt);
  EXPECT_EQ(ui.infos, List{explanation});

  ui.answer_yes = true;
  list().highlight_row(1, gui::Highlight::only);
  list().highlight_row(0, gui::Highlight::toggle);
  click("Ausschliessen");
  EXPECT_EQ(settings.get_excluded_winget_ids(), List{"Plain.App"});
  run_workers();

  scan({package("Other.App"), {"Vendor.Pa\u2026", "Paket", "1.0", "2.0", "winget", true}});
  ui.questions.clear();
  click("Ausgewaehlte installieren");
  EXPECT_EQ(ui.questions, List{"1 Programm-Update(s) jetzt installieren?"});
  run_workers();
  EXPECT_EQ(winget.upgraded, List{"Other.App"});
}

TEST_F(Programs, AStoreThatCannotBeWrittenStillGivesTheResultAndTheNewScan) {
  settings.save_manual_update_ids = [](const List&) {
    throw engine::RuntimeFailure("Zugriff verweigert");
  };
  make();
  scan({package("Manual.App")});
  winget.codes = {{"Manual.App", NOT_UPGRADABLE}};
  click("Ausgewaehlte installieren");
  run_workers();
  EXPECT_EQ(ui.errors, List{"Zugriff verweigert"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].rfind("info: Installation abgeschlossen. 0 von 1 aktualisiert.", 0), 0u);
  EXPECT_EQ(winget.listings, 2);
  EXPECT_FALSE(app->busy());
}

}  // namespace

namespace {

TEST(TrayTooltip, SaysWhatTheLastSearchesFoundAndWhen) {
  const std::string when = "07.03.2026 um 09:41";
  struct Case {
    std::optional<std::size_t> windows, programs;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, std::nullopt, "Corvane – noch nicht nach Updates gesucht"},
           {3, 2, "Corvane – 3 Windows-Updates und 2 Programm-Updates gefunden, zuletzt gesucht am 07.03.2026 um 09:41"},
           {1, std::nullopt, "Corvane – 1 Windows-Update gefunden, zuletzt gesucht am 07.03.2026 um 09:41"},
           {0, 1, "Corvane – 1 Programm-Update gefunden, zuletzt gesucht am 07.03.2026 um 09:41"},
           {0, 0, "Corvane – keine Updates gefunden, zuletzt gesucht am 07.03.2026 um 09:41"},
       }) {
    const std::string tip = gui::tray_tooltip(c.windows, c.programs, when);
    EXPECT_EQ(tip, c.text);
    // The notification area shows 127 characters at most.
    EXPECT_LT(platform::widen(tip).size(), 128u) << tip;
  }
  EXPECT_LT(platform::widen(gui::tray_tooltip(123456, 654321, when)).size(), 128u);
}

TEST_F(Programs, JetztSuchenInTheTraySearchesBothListsOneAfterTheOtherAndTheTooltipSaysWhatCame) {
  // The Windows search of this test: two updates, or a failure.
  std::vector<std::string> windows_searches;
  bool windows_fails = false;
  gui::AppServices s = services.services();
  s.settings = settings;
  s.programs = winget.engine();
  s.windows.list_windows_updates = [&](bool online, const engine::CancelEvent&, const List&) {
    // With how many program searches had run by then: they come first.
    windows_searches.push_back(std::string(online ? "online" : "standard") + " after " +
                               std::to_string(winget.listings));
    if (windows_fails) throw engine::RuntimeFailure("0x8024402C");
    return std::vector<engine::WindowsUpdate>{{"KB5000001", "Update 1", 1.0, "", false},
                                              {"KB5000002", "Update 2", 2.0, "", false}};
  };
  app = std::make_unique<gui::App>(ui, s);
  app->_on_built();
  ui.workers.clear();
  winget.listing = {package("Vendor.App1")};
  ui.iconified = true;
  app->_on_minimize();
  ASSERT_TRUE(app->has_tray_icon());
  const auto& r = ui.tray_adds.at(0);
  EXPECT_EQ(r.tooltip, "Corvane – noch nicht nach Updates gesucht");
  ASSERT_EQ(r.menu.size(), 3u);
  EXPECT_EQ(r.menu[1].label, "Jetzt suchen");

  r.menu[1].command();
  run_posted();
  EXPECT_TRUE(app->busy());
  EXPECT_EQ(ui.tray_tooltips.back(), "Corvane – sucht nach Updates …");
  ASSERT_EQ(ui.workers.size(), 1u) << "one search at a time";
  run_workers();  // the program search, then the Windows search it starts when it has ended
  EXPECT_EQ(winget.listings, 1);
  EXPECT_EQ(windows_searches, (std::vector<std::string>{"standard after 1"}));
  EXPECT_FALSE(app->busy());
  EXPECT_FALSE(app->tray_search_running());
  EXPECT_EQ(ui.tray_tooltips.back(),
            "Corvane – 2 Windows-Updates und 1 Programm-Update gefunden, zuletzt gesucht am "
            "07.03.2026 um 09:41");
  EXPECT_TRUE(ui.withdrawn) << "the window stays in the tray";

  // A failing step does not stop the search: the tooltip keeps what the last good search found.
  winget.available = false;
  windows_fails = true;
  ui.tray_adds.at(0).menu[1].command();
  run_posted();
  run_workers();
  EXPECT_EQ(windows_searches.size(), 2u);
  EXPECT_FALSE(app->busy());
  EXPECT_FALSE(app->tray_search_running());
  EXPECT_EQ(ui.tray_tooltips.back(),
            "Corvane – 2 Windows-Updates und 1 Programm-Update gefunden, zuletzt gesucht am "
            "07.03.2026 um 09:41");

  // While something runs, "Jetzt suchen" starts nothing and says so in the log.
  app->_set_busy(true, "Installiere ...");
  ui.tray_adds.at(0).menu[1].command();
  run_posted();
  EXPECT_EQ(windows_searches.size(), 2u);
  EXPECT_NE(ui.log.find("\"Jetzt suchen\" nicht gestartet: Es laeuft bereits ein Vorgang."),
            std::string::npos)
      << ui.log;
}

}  // namespace

namespace {

engine::WingetUpgrade pinned(const std::string& id, const std::string& type) {
  engine::WingetUpgrade u = package(id);
  u.pin_type = type;
  if (type == "Blocking") u.available.clear();  // winget names no upgrade for such a package
  return u;
}

}  // namespace

// Pinned packages are shown, marked with the pin's type as winget names it, and held: unticked at
// first, left alone by "Alle auswaehlen", tickable by hand (a Blocking one not at all), and asked
// about again before they are installed.
TEST_F(Programs, PinnedRowsAreMarkedAndHeldBack) {
  winget.pins_supported = true;
  make();
  scan({package("A.App"), pinned("P.App", "Pinning"), pinned("G.App", "Gating"),
        pinned("B.App", "Blocking")});
  EXPECT_EQ(list().rows()[1].texts,
            (List{"Name of P.App (angeheftet: Pinning)", "1.0", "2.0"}));
  EXPECT_EQ(list().rows()[2].texts[0], "Name of G.App (angeheftet: Gating)");
  EXPECT_EQ(list().rows()[3].texts, (List{"Name of B.App (angeheftet: Blocking)", "1.0", "unbekannt"}));
  EXPECT_EQ(list().selected_ids(), List{"A.App"});
  EXPECT_EQ(log_lines().back(),
            "4 Programm-Update(s) gefunden (davon 3 angeheftet, nicht vorausgewaehlt).");

  click("Alle auswaehlen");
  EXPECT_EQ(list().selected_ids(), List{"A.App"});
  list().toggle_row(3);  // Blocking: winget would refuse it, so it cannot be ticked
  ASSERT_EQ(ui.infos.size(), 1u);
  EXPECT_NE(ui.infos[0].find("'Name of B.App (B.App)' ist in winget gesperrt (angeheftet: Blocking)"),
            std::string::npos)
      << ui.infos[0];
  list().toggle_row(1);
  EXPECT_EQ(list().selected_ids(), (List{"A.App", "P.App"}));

  // Ticked by hand: asked with "Nein" as the default, naming the pinned one.
  ui.answer_yes = false;
  click("Ausgewaehlte installieren");
  ASSERT_EQ(ui.default_no_questions.size(), 1u);
  EXPECT_EQ(ui.default_no_questions[0],
            "2 Programm-Update(s) jetzt installieren?\n\nDarunter 1 in winget angeheftete(s) "
            "Paket(e):\n- Name of P.App (P.App) (angeheftet: Pinning)\n\nwinget aktualisiert sie, "
            "weil sie einzeln ausgewaehlt sind; die Anheftung bleibt bestehen. Trotzdem "
            "installieren?");
  run_workers();
  EXPECT_TRUE(winget.upgraded.empty());

  // What the user ticked of a pinned row is not remembered: the next scan holds it back again.
  scan({package("A.App"), pinned("P.App", "Pinning")});
  EXPECT_EQ(list().selected_ids(), List{"A.App"});
  // Unpinned since, it comes back ticked as any other row.
  scan({package("A.App"), package("P.App")});
  EXPECT_EQ(list().selected_ids(), (List{"A.App", "P.App"}));

  // An upgrade winget refuses for a pin is explained, never forced.
  scan({package("A.App"), pinned("P.App", "Pinning")});
  list().toggle_row(1);
  winget.codes["P.App"] = 0x8A150068u;
  ui.answer_yes = true;
  click("Ausgewaehlte installieren");
  run_workers();
  EXPECT_EQ(winget.upgraded, (List{"A.App", "P.App"}));
  ASSERT_FALSE(ui.warnings.empty());
  EXPECT_NE(ui.warnings.back().find("Das Paket ist in winget angeheftet; winget lehnt das Update deshalb ab."),
            std::string::npos)
      << ui.warnings.back();
}

// "Version anheften" on an unpinned row, "Anheftung loesen" on a pinned one: winget is asked on a
// worker under the busy state, the answer is logged and shown, and the list is scanned anew.
TEST_F(Programs, PinningAndUnpinningFromTheContextMenu) {
  winget.pins_supported = true;
  make();
  scan({package("A.App"), pinned("P.App", "Pinning")});
  const auto shown_for = [&](std::size_t row) {
    list().context_menu_opened(row);
    return list().context_menu_shown();
  };
  EXPECT_EQ(shown_for(0), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(shown_for(1), (std::vector<std::size_t>{0, 1, 3}));

  struct Case {
    const char* name;
    std::size_t row, entry;
    std::uint32_t code;
    std::optional<std::string> failure;
    std::string call;
    std::string box;  // "info: …" or "error: …", its beginning
  };
  const Case cases[] = {
      {"pinned", 0, 2, 0, std::nullopt, "add A.App winget",
       "info: Version von Name of A.App (A.App) angeheftet. winget und Corvane lassen das Paket"},
      {"unpinned", 1, 3, 0, std::nullopt, "remove P.App winget",
       "info: Anheftung von Name of P.App (P.App) geloest."},
      {"was_not_pinned", 1, 3, 0x8A150063u, std::nullopt, "remove P.App winget",
       "info: Name of P.App (P.App) war nicht angeheftet."},
      {"already_pinned", 0, 2, 0x8A150062u, std::nullopt, "add A.App winget",
       "info: Name of A.App (A.App) war bereits angeheftet."},
      {"winget_failed", 0, 2, 0x8A150064u, std::nullopt, "add A.App winget",
       "error: Die Version von Name of A.App (A.App) liess sich nicht anheften: winget endete mit "
       "Exit-Code 2316632164 (0x8A150064).\nPin added successfully."},
      {"winget_hung", 1, 3, 0, "Zeitueberschreitung nach 60s", "remove P.App winget",
       "error: Die Anheftung von Name of P.App (P.App) liess sich nicht loesen:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan({package("A.App"), pinned("P.App", "Pinning")});
    winget.pin_calls.clear();
    winget.pin_code = c.code;
    winget.pin_failure = c.failure;
    ui.errors.clear();
    ui.boxes.clear();
    const int listings = winget.listings;
    list().context_menu_opened(c.row);
    list().context_menu_chosen(c.entry);
    EXPECT_TRUE(app->busy());
    run_workers();
    EXPECT_FALSE(app->busy());
    EXPECT_EQ(winget.pin_calls, List{c.call});
    const std::string box = c.box.starts_with("error: ") && !ui.errors.empty()
                                ? "error: " + ui.errors.back()
                                : (ui.boxes.empty() ? std::string() : ui.boxes.back());
    EXPECT_EQ(box.substr(0, c.box.size()), c.box);
    // Whatever winget answered, the list shows what it keeps now.
    if (!c.failure) EXPECT_EQ(winget.listings, listings + 1);
  }

  // An id winget must never be handed (it would read it as an option, or it is cut): refused
  // before anything starts.
  for (const std::string id : {"-Evil.App", "Evil.App --force", "Evil\"App", "Cut.Ap\u2026"}) {
    SCOPED_TRACE(id);
    scan({package(id)});
    winget.pin_calls.clear();
    ui.errors.clear();
    ui.infos.clear();
    list().context_menu_opened(0);
    list().context_menu_chosen(2);
    EXPECT_FALSE(app->busy());
    EXPECT_TRUE(winget.pin_calls.empty());
    EXPECT_EQ(ui.errors.size() + ui.infos.size(), 1u);
  }
}

// A winget before 1.5 has no pins: the menu offers neither entry and nothing reaches winget; the
// listing's note is logged once a session.
TEST_F(Programs, AWingetWithoutPinsOffersNoPinEntries) {
  winget.pins_supported = false;
  winget.pin_note = "winget v1.4.10173 kennt keine Pins (erst ab Version 1.5); es werden keine Pins "
                    "beruecksichtigt.";
  make();
  scan({package("A.App")});
  scan({package("A.App")});
  const List lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), winget.pin_note), 1);
  list().context_menu_opened(0);
  EXPECT_EQ(list().context_menu_shown(), (std::vector<std::size_t>{0, 1}));
  list().context_menu_chosen(2);
  list().context_menu_chosen(3);
  EXPECT_FALSE(app->busy());
  EXPECT_TRUE(winget.pin_calls.empty());
}
