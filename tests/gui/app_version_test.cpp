// The Windows version panel against a recording Ui and a fake engine: the version line, the search
// and its outcomes, the requirement check and the confirmation, both upgrade roads.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <thread>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "gui/app.h"
#include "gui/fake_ui.h"
#include "platform/http.h"
#include "platform/registry.h"

namespace {

using engine::WindowsFeatureRelease;
using engine::WindowsVersionInfo;
using gui::Role;
using gui::TabKey;
using test_gui::FakeServices;
using test_gui::FakeUi;
using Lines = std::vector<std::string>;

const std::vector<WindowsFeatureRelease> PUBLISHED = {
    {"25H2", 26200}, {"24H2", 26100}, {"23H2", 22631}};
const WindowsVersionInfo WIN10_22H2{"Windows 10 Pro", "22H2", 19045, 3803};
const WindowsVersionInfo WIN11_23H2{"Windows 11 Pro", "23H2", 22631, 4317};
const WindowsVersionInfo WIN11_25H2{"Windows 11 Pro", "25H2", 26200, 6584};

// The engine as the panel sees it: answers set by the test, calls recorded.
struct FakeVersionEngine {
  std::function<WindowsVersionInfo()> info = [] { return WIN11_23H2; };
  std::function<std::vector<WindowsFeatureRelease>()> releases = [] { return PUBLISHED; };
  std::vector<int> release_timeouts;
  std::function<std::vector<std::string>()> problems = [] { return Lines{}; };
  Lines restore_points;
  std::pair<bool, std::string> restore_answer{true, "Wiederherstellungspunkt erstellt."};
  // The feature update: what the script would report, through the callbacks.
  std::function<std::pair<std::string, bool>(const engine::LogCallback&,
                                             const engine::FeatureProgress&,
                                             const engine::FeatureFound&)>
      install = [](const auto&, const auto&, const auto&) {
        return std::pair<std::string, bool>{"25H2", true};
      };
  std::vector<Lines> install_versions;
  std::function<void(const engine::LogCallback&)> assistant = [](const engine::LogCallback& log) {
    log("Lade Windows-11-Installationsassistent von Microsoft ...");
    log("Starte Upgrade im Hintergrund (Programme und Daten bleiben erhalten) ...");
  };
  int assistant_starts = 0;
  std::deque<bool> running;  // the answers of the polls, in order; then "still running"
  int polls = 0;

  gui::VersionEngine port() {
    gui::VersionEngine e;
    e.get_windows_version_info = [this] { return info(); };
    e.get_windows_releases = [this](int timeout) {
      release_timeouts.push_back(timeout);
      return releases();
    };
    e.check_win11_requirements = [this] { return problems(); };
    e.create_restore_point = [this](const std::string& d) {
      restore_points.push_back(d);
      return restore_answer;
    };
    e.install_windows_feature_update = [this](const Lines& versions, const engine::LogCallback& l,
                                              const engine::FeatureProgress& p,
                                              const engine::FeatureFound& f) {
      install_versions.push_back(versions);
      return install(l, p, f);
    };
    e.run_windows_feature_upgrade = [this](const engine::LogCallback& l) {
      ++assistant_starts;
      assistant(l);
      return 0;
    };
    e.windows_upgrade_running = [this] {
      ++polls;
      if (running.empty()) return true;
      const bool r = running.front();
      running.pop_front();
      return r;
    };
    return e;
  }
};

struct VersionPanel : ::testing::Test {
  FakeUi ui;
  FakeServices settings;
  FakeVersionEngine engine;
  std::unique_ptr<gui::App> app;

  gui::App& make() {
    gui::AppServices s = settings.services();
    s.version = engine.port();
    app = std::make_unique<gui::App>(ui, std::move(s));
    app->_build_windows_version_panel(TabKey::windows);
    return *app;
  }
  // The workers run one after another on this thread, each followed by what it posted.
  void settle() {
    for (;;) {
      while (!app->run_posted()) {
      }
      if (ui.workers.empty()) return;
      auto fn = std::move(ui.workers.front());
      ui.workers.erase(ui.workers.begin());
      fn();
    }
  }
  // The oldest pending timer: its delay, after which it has run (and what it started).
  int fire_timer() {
    EXPECT_FALSE(ui.timers.empty());
    if (ui.timers.empty()) return -1;
    auto [ms, fn] = std::move(ui.timers.front());
    ui.timers.erase(ui.timers.begin());
    fn();
    settle();
    return ms;
  }
  Lines log_lines() const {
    Lines out;
    std::istringstream in(ui.log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool upgrade_enabled() { return ui.enabled[Role::winver_upgrade_btn]; }
  std::string status() const { return ui.text(Role::status_label); }
  std::string notice() const { return ui.text(Role::reboot_label); }
  bool notice_button() const { return ui.is_visible(Role::reboot_btn); }
  void search() {
    app->_check_windows_version();
    settle();
  }
  // Search, press "Upgrade starten", answer the question (if one comes) and let the workers run.
  void upgrade(bool yes = true) {
    ui.answer_yes = yes;
    app->_start_windows_upgrade();
    settle();
  }
};

TEST_F(VersionPanel, BuildsItsRowWithTheVersionLineAndADisabledUpgradeButton) {
  engine.info = [] { return WIN10_22H2; };
  make();
  ASSERT_EQ(ui.version_panels.size(), 1u);
  const auto& r = ui.version_panels[0];
  EXPECT_EQ(r.parent, TabKey::windows);
  EXPECT_EQ(r.version_text, "Installiert: Windows 10 Pro 22H2 (Build 19045.3803)");
  EXPECT_EQ(r.check_label, "Neue Windows-Version suchen");
  EXPECT_EQ(r.upgrade_label, "Upgrade starten");
  EXPECT_FALSE(upgrade_enabled());
  // Nothing is searched before the user asks.
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_TRUE(ui.log.empty());
  EXPECT_TRUE(engine.release_timeouts.empty());
}

TEST_F(VersionPanel, AnUnreadableVersionAtStartLeavesTheButtonsWorking) {
  bool readable = false;
  engine.info = [&] {
    if (!readable) throw platform::RegistryError("Zugriff verweigert");
    return WIN11_23H2;
  };
  make();
  EXPECT_EQ(ui.text(Role::winver_label), "Installierte Windows-Version konnte nicht gelesen werden");
  readable = true;
  search();
  EXPECT_EQ(ui.text(Role::winver_label),
            "Installiert: Windows 11 Pro 23H2 (Build 22631.4317)  |  Neu verfuegbar: 25H2");
  EXPECT_TRUE(upgrade_enabled());
}

// The three outcomes of a search with the releases 25H2, 24H2 and 23H2, and what the confirmation
// then asks.
TEST_F(VersionPanel, SearchOutcomesAndTheirConfirmation) {
  const std::string common =
      "fuehrt ein In-Place-Upgrade durch. Programme, Einstellungen und Daten bleiben erhalten.\n\n"
      "Der Fortschritt wird in Prozent angezeigt. Je nach Internetverbindung dauert es 30-90 "
      "Minuten. Am Ende ist ein Neustart noetig.\n\n";
  struct Case {
    const char* name;
    WindowsVersionInfo info;
    std::string label;
    bool enabled;
    Lines log;
    std::optional<std::string> question;  // none: "Upgrade starten" does nothing
  } cases[] = {
      {"Windows 10 22H2", WIN10_22H2,
       "Installiert: Windows 10 Pro 22H2 (Build 19045.3803)  |  Verfuegbar: Windows 11 25H2", true,
       {"Upgrade auf Windows 11 25H2 moeglich."},
       "Upgrade auf Windows 11 25H2 starten?\n\n"
       "Der offizielle Installationsassistent von Microsoft wird geladen und " +
           common + "Tipp: Vorher eine Datensicherung anlegen."},
      {"Windows 11 23H2", WIN11_23H2,
       "Installiert: Windows 11 Pro 23H2 (Build 22631.4317)  |  Neu verfuegbar: 25H2", true,
       {"Neue Windows-Version verfuegbar: 25H2 (Build 26200).",
        "Falls Windows Update sie fuer diesen PC noch nicht anbietet, wird automatisch die "
        "neueste angebotene Version genommen (24H2)."},
       "Upgrade auf Windows 11 25H2 starten?\n\n"
       "Das Upgrade wird direkt ueber Windows Update von Microsoft geladen und " +
           common +
           "Bietet Windows Update 25H2 fuer diesen PC noch nicht an, wird automatisch die "
           "neueste angebotene Version installiert (24H2).\n\n"
           "Tipp: Vorher eine Datensicherung anlegen."},
      {"Windows 11 25H2", WIN11_25H2,
       "Installiert: Windows 11 Pro 25H2 (Build 26200.6584)  |  Aktuell", false,
       {"Windows ist auf dem neuesten Stand (25H2). Hinweis: Versionen nur fuer neue Hardware "
        "(z.B. 26H1) werden fuer bestehende PCs nicht angeboten."},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui = FakeUi{};
    engine = FakeVersionEngine{};
    engine.info = [&] { return c.info; };
    make();
    search();
    Lines want = {"Suche nach neuer Windows-Version ..."};
    want.insert(want.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log_lines(), want);
    EXPECT_EQ(engine.release_timeouts, std::vector<int>{30});
    EXPECT_EQ(ui.text(Role::winver_label), c.label);
    EXPECT_EQ(upgrade_enabled(), c.enabled);
    EXPECT_EQ(app->_winver_latest.has_value(), c.question.has_value());

    upgrade(false);
    if (c.question) {
      EXPECT_EQ(ui.questions, Lines{*c.question});
      // The check has ended: its text does not stand behind the question.
      EXPECT_EQ(status(), "Bereit.");
    } else {
      EXPECT_TRUE(ui.questions.empty());
      EXPECT_EQ(status(), "Bereit.");
    }
    // A "no" starts nothing and leaves the busy state.
    EXPECT_FALSE(app->busy());
    EXPECT_TRUE(engine.restore_points.empty());
    EXPECT_TRUE(engine.install_versions.empty());
    EXPECT_EQ(engine.assistant_starts, 0);
  }
}

TEST_F(VersionPanel, ASearchThatFailsChangesNothingButTheLog) {
  struct Case {
    const char* name;
    std::function<WindowsVersionInfo()> info;
    std::function<std::vector<WindowsFeatureRelease>()> releases;
    std::string line;
  } cases[] = {
      {"network", [] { return WIN10_22H2; },
       []() -> std::vector<WindowsFeatureRelease> {
         throw platform::HttpError("Zeitueberschreitung der Verbindung");
       },
       "Windows-Versionssuche fehlgeschlagen: Zeitueberschreitung der Verbindung"},
      {"page without releases", [] { return WIN10_22H2; },
       [] { return std::vector<WindowsFeatureRelease>{}; },
       "Windows-Versionssuche fehlgeschlagen: keine Daten von Microsoft"},
      {"version unreadable",
       []() -> WindowsVersionInfo { throw platform::RegistryError("Schluessel fehlt"); },
       [] { return PUBLISHED; }, "Windows-Versionssuche fehlgeschlagen: Schluessel fehlt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui = FakeUi{};
    engine = FakeVersionEngine{};
    make();
    search();  // Windows 11 23H2: 25H2 is offered
    const std::string label = ui.text(Role::winver_label);
    engine.info = c.info;
    engine.releases = c.releases;
    ui.log.clear();
    search();
    EXPECT_EQ(log_lines(), (Lines{"Suche nach neuer Windows-Version ...", c.line}));
    EXPECT_EQ(ui.text(Role::winver_label), label);
    EXPECT_TRUE(upgrade_enabled());
    ASSERT_TRUE(app->_winver_latest);
    EXPECT_EQ(app->_winver_latest->display_version, "25H2");
    EXPECT_EQ(app->_winver_candidates, (Lines{"25H2", "24H2"}));
    EXPECT_FALSE(app->_winver_is_win10);
    EXPECT_TRUE(ui.errors.empty());
  }
}

TEST_F(VersionPanel, SearchingNeitherAsksNorTouchesTheBusyState) {
  make();
  app->_set_busy(true, "Pruefe Windows-Updates ...");
  const auto progress = ui.progress;
  search();
  EXPECT_TRUE(ui.infos.empty());
  EXPECT_TRUE(app->busy());
  EXPECT_EQ(status(), "Pruefe Windows-Updates ...");
  EXPECT_EQ(ui.progress, progress);
  // Found, but not to be started while the other operation runs: enabled when it has ended.
  EXPECT_FALSE(upgrade_enabled());
  app->_set_busy(false, "Bereit.");
  EXPECT_TRUE(upgrade_enabled());
}

TEST_F(VersionPanel, UpgradeWhileAnotherOperationRunsShowsTheBusyMessage) {
  make();
  search();
  app->_set_busy(true, "Pruefe Windows-Updates ...");
  upgrade();
  EXPECT_EQ(ui.infos, Lines{"Es laeuft bereits ein Vorgang - bitte warten."});
  EXPECT_EQ(status(), "Pruefe Windows-Updates ...");
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_TRUE(engine.install_versions.empty());
}

TEST_F(VersionPanel, RequirementProblemsAreListedAndNothingStarts) {
  for (bool win10 : {true, false}) {
    SCOPED_TRACE(win10 ? "Windows 10" : "Windows 11");
    ui = FakeUi{};
    engine = FakeVersionEngine{};
    engine.info = [win10] { return win10 ? WIN10_22H2 : WIN11_23H2; };
    engine.problems = [] { return Lines{"Kein TPM 2.0 gefunden", "Secure Boot ist nicht aktiv"}; };
    make();
    search();
    upgrade();
    EXPECT_EQ(ui.warnings, Lines{"Dieser PC erfuellt die Voraussetzungen fuer Windows 11 nicht:\n\n"
                                 "- Kein TPM 2.0 gefunden\n"
                                 "- Secure Boot ist nicht aktiv"});
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(app->busy());
    EXPECT_EQ(status(), "Bereit.");
    EXPECT_EQ(ui.progress, (Lines{"indeterminate 12", "determinate 0"}));
    EXPECT_TRUE(engine.restore_points.empty());
    EXPECT_TRUE(engine.install_versions.empty());
    EXPECT_EQ(engine.assistant_starts, 0);
    EXPECT_TRUE(upgrade_enabled());
  }
}

TEST_F(VersionPanel, ARequirementCheckThatBreaksCountsAsNoProblem) {
  engine.problems = []() -> Lines { throw std::runtime_error("kaputt"); };
  make();
  search();
  upgrade(false);
  EXPECT_EQ(ui.questions.size(), 1u);
  EXPECT_FALSE(app->busy());
}

// Windows Update offers only 24H2 while 25H2 and 24H2 are wanted: every text follows the release
// the engine reports as found. Percentages: 7 % of the download is 3 % overall, 7 % of the
// installation 53 %.
TEST_F(VersionPanel, WindowsUpdateRoadFollowsTheFoundRelease) {
  struct Seen {
    std::string status, progress, notice;
  };
  std::vector<Seen> seen;
  auto look = [&] {
    while (!app->run_posted()) {
    }
    seen.push_back({status(), ui.progress.back(), notice()});
  };
  engine.install = [&](const engine::LogCallback& log, const engine::FeatureProgress& progress,
                       const engine::FeatureFound& found) {
    look();
    log("Suche das Funktionsupdate bei Windows Update (Microsoft) ...");
    found("24H2");
    look();
    progress("download", 7);
    look();
    progress("install", 7);
    look();
    return std::pair<std::string, bool>{"24H2", false};
  };
  make();
  search();
  upgrade();

  EXPECT_EQ(engine.install_versions, (std::vector<Lines>{{"25H2", "24H2"}}));
  EXPECT_EQ(engine.restore_points, Lines{"Vor Windows-Upgrade auf 25H2"});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].status, "Upgrade auf 25H2: Suche bei Windows Update ...");
  EXPECT_EQ(seen[0].progress, "determinate 0");
  EXPECT_EQ(seen[0].notice, "Hinweis: Windows-Upgrade auf 25H2 laeuft. Bitte noch NICHT neu starten.");
  EXPECT_EQ(seen[1].notice, "Hinweis: Windows-Upgrade auf 24H2 laeuft. Bitte noch NICHT neu starten.");
  EXPECT_EQ(seen[2].status, "Upgrade auf 24H2: Download 7 % (gesamt 3 %)");
  EXPECT_EQ(seen[2].progress, "determinate 3");
  EXPECT_EQ(seen[3].status, "Upgrade auf 24H2: Installation 7 % (gesamt 53 %)");
  EXPECT_EQ(seen[3].progress, "determinate 53");

  // Done: whatever restart flag came back, the restart is offered.
  EXPECT_NE(ui.text(Role::winver_label).find("  |  Upgrade auf 24H2 gestartet"), std::string::npos);
  EXPECT_FALSE(app->busy());
  EXPECT_EQ(status(), "Bereit.");
  // Nothing runs any more: the bar is empty, the banner says what comes next.
  EXPECT_EQ(ui.progress.back(), "determinate 0");
  EXPECT_FALSE(upgrade_enabled());
  EXPECT_EQ(notice(),
            "Hinweis: Windows-Upgrade auf 24H2 ist vorbereitet - jetzt neu starten, um die "
            "Installation abzuschliessen (dauert einige Minuten).");
  EXPECT_TRUE(notice_button());
  const Lines log = log_lines();
  const Lines tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (Lines{"Suche das Funktionsupdate bei Windows Update (Microsoft) ...",
                         "Download: 7 %", "Installation: 7 %",
                         "Upgrade auf Windows 11 24H2 ist installiert. Zum Abschliessen jetzt "
                         "neu starten."}));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.infos.empty());
}

TEST_F(VersionPanel, EachPhaseLogsItsFirstReportThenAboutEveryTenthPercent) {
  engine.install = [](const engine::LogCallback&, const engine::FeatureProgress& progress,
                      const engine::FeatureFound& found) {
    found("25H2");
    for (int pct : {0, 4, 9, 10, 25, 100}) progress("download", pct);
    for (int pct : {3, 12, 13, 22}) progress("install", pct);
    return std::pair<std::string, bool>{"25H2", true};
  };
  make();
  search();
  ui.log.clear();
  upgrade();
  const Lines log = log_lines();
  const Lines want = {"Download: 0 %",     "Download: 10 %",    "Download: 25 %",
                      "Download: 100 %",   "Installation: 3 %", "Installation: 13 %",
                      "Upgrade auf Windows 11 25H2 ist installiert. Zum Abschliessen jetzt neu "
                      "starten."};
  EXPECT_EQ(log, want);
}

TEST_F(VersionPanel, WindowsUpdateRoadFailuresHideTheBannerAndKeepTheButton) {
  const auto ALL_FAILED = engine::explain_code(engine::CodeSource::WindowsUpdate, "0x80240022");
  ASSERT_TRUE(ALL_FAILED);
  struct Case {
    const char* name;
    std::function<void()> fail;
    Lines infos, errors, log;
  } cases[] = {
      {"not offered", [] { throw engine::FeatureUpdateNotOffered("25H2, 24H2"); },
       {"Windows Update bietet fuer diesen PC derzeit keine neuere Windows-Version an (gesucht: "
        "25H2, 24H2). Microsoft verteilt neue Versionen schrittweise - bitte spaeter erneut "
        "versuchen."},
       {},
       {"Windows Update bietet fuer diesen PC derzeit keine neuere Windows-Version an (gesucht: "
        "25H2, 24H2). Microsoft verteilt neue Versionen schrittweise - bitte spaeter erneut "
        "versuchen."}},
      {"download failed",
       [] { throw engine::RuntimeFailure("Download fehlgeschlagen (Fehlgeschlagen, 0x80240022)"); },
       {},
       // The agent's code is explained after the text: a paragraph in the box, on the log line.
       {"Upgrade auf 25H2 fehlgeschlagen:\nDownload fehlgeschlagen (Fehlgeschlagen, 0x80240022)" +
        engine::explanation_paragraph(ALL_FAILED)},
       {"Upgrade auf 25H2 fehlgeschlagen: Download fehlgeschlagen (Fehlgeschlagen, 0x80240022)" +
        engine::explanation_log_suffix(ALL_FAILED)}},
      {"PowerShell missing", [] { throw engine::StartFailure("Das System kann die Datei nicht finden.", 2); },
       {},
       {"Upgrade auf 25H2 fehlgeschlagen:\nDas System kann die Datei nicht finden."},
       {"Upgrade auf 25H2 fehlgeschlagen: Das System kann die Datei nicht finden."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui = FakeUi{};
    engine = FakeVersionEngine{};
    engine.install = [&](const auto&, const engine::FeatureProgress& progress, const auto&)
        -> std::pair<std::string, bool> {
      progress("download", 40);
      c.fail();
      return {};
    };
    make();
    search();
    ui.log.clear();
    upgrade();
    EXPECT_FALSE(app->busy());
    // Not the last percentage of the run; a failure says it failed, a release Windows Update
    // does not offer yet is no failure.
    EXPECT_EQ(status(), std::string(c.name) == "not offered" ? "Bereit."
                                                             : "Fehlgeschlagen: Upgrade auf 25H2");
    EXPECT_EQ(ui.progress.back(), "determinate 0");
    EXPECT_FALSE(ui.is_visible(Role::reboot_banner));
    EXPECT_TRUE(upgrade_enabled());
    EXPECT_EQ(ui.infos, c.infos);
    EXPECT_EQ(ui.errors, c.errors);
    Lines want = {"Download: 40 %"};
    want.insert(want.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log_lines(), want);
    // The user can try again later.
    ui.questions.clear();
    upgrade(false);
    EXPECT_EQ(ui.questions.size(), 1u);
  }
}

TEST_F(VersionPanel, AssistantRoadStartsThenPollsUntilTheUpgradeIsReady) {
  engine.info = [] { return WIN10_22H2; };
  engine.restore_answer = {false, "Es wurde bereits ein Wiederherstellungspunkt erstellt."};
  engine.running = {true, true, false};
  make();
  search();
  ui.log.clear();
  app->_start_windows_upgrade();
  settle();  // the requirement check, the question, then the start of the assistant
  EXPECT_EQ(engine.restore_points, Lines{"Vor Windows-Upgrade auf 25H2"});
  EXPECT_EQ(engine.assistant_starts, 1);
  EXPECT_TRUE(engine.install_versions.empty());
  EXPECT_FALSE(app->busy());
  EXPECT_EQ(status(), "Bereit.");
  EXPECT_EQ(ui.progress, (Lines{"indeterminate 12", "determinate 0", "indeterminate 12",
                                "determinate 0"}));
  EXPECT_FALSE(upgrade_enabled());
  // The restore point's refusal is neither shown nor logged.
  EXPECT_EQ(log_lines(),
            (Lines{"Lade Windows-11-Installationsassistent von Microsoft ...",
                   "Starte Upgrade im Hintergrund (Programme und Daten bleiben erhalten) ...",
                   "Upgrade auf Windows 11 25H2 laeuft im Hintergrund. Windows meldet sich, wenn "
                   "ein Neustart noetig ist."}));
  EXPECT_EQ(notice(), "Hinweis: Windows-Upgrade auf 25H2 wird im Hintergrund heruntergeladen und "
                      "vorbereitet. Bitte noch NICHT neu starten.");
  EXPECT_FALSE(notice_button());
  // The line no longer offers the started release, nor does a search after it.
  const std::string started = ui.text(Role::winver_label);
  EXPECT_EQ(started.find("Verfuegbar"), std::string::npos) << started;
  EXPECT_NE(started.find("  |  Upgrade auf 25H2 gestartet"), std::string::npos) << started;
  search();
  EXPECT_EQ(ui.text(Role::winver_label), started);
  EXPECT_FALSE(upgrade_enabled());
  ui.log.clear();

  EXPECT_EQ(engine.polls, 0);
  EXPECT_EQ(fire_timer(), 60000);
  EXPECT_EQ(fire_timer(), 30000);
  EXPECT_EQ(fire_timer(), 30000);
  EXPECT_EQ(engine.polls, 3);
  EXPECT_TRUE(ui.timers.empty());
  EXPECT_EQ(log_lines().back(),
            "Upgrade auf Windows 11 25H2 ist vorbereitet. Zum Abschliessen jetzt neu starten.");
  EXPECT_EQ(notice(), "Hinweis: Windows-Upgrade auf 25H2 ist vorbereitet - jetzt neu starten, um "
                      "die Installation abzuschliessen.");
  EXPECT_TRUE(notice_button());
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(VersionPanel, AssistantGoneBeforeTheFirstPollIsReadyAtOnce) {
  engine.info = [] { return WIN10_22H2; };
  engine.running = {false};
  make();
  search();
  upgrade();
  ASSERT_EQ(ui.timers.size(), 1u);
  EXPECT_EQ(fire_timer(), 60000);
  EXPECT_EQ(engine.polls, 1);
  EXPECT_TRUE(ui.timers.empty());
  EXPECT_EQ(notice(), "Hinweis: Windows-Upgrade auf 25H2 ist vorbereitet - jetzt neu starten, um "
                      "die Installation abzuschliessen.");
  EXPECT_TRUE(notice_button());
}

TEST_F(VersionPanel, AssistantThatCannotStartIsReportedAndNotPolled) {
  engine.info = [] { return WIN10_22H2; };
  engine.assistant = [](const engine::LogCallback& log) {
    log("Lade Windows-11-Installationsassistent von Microsoft ...");
    throw engine::RuntimeFailure("Die Signatur von Windows11InstallationAssistant.exe ist ungueltig.");
  };
  make();
  search();
  ui.log.clear();
  upgrade();
  EXPECT_FALSE(app->busy());
  EXPECT_EQ(status(), "Fehlgeschlagen: Upgrade auf 25H2 nicht gestartet");
  EXPECT_EQ(log_lines(),
            (Lines{"Lade Windows-11-Installationsassistent von Microsoft ...",
                   "Upgrade konnte nicht gestartet werden: Die Signatur von "
                   "Windows11InstallationAssistant.exe ist ungueltig."}));
  EXPECT_EQ(ui.errors, Lines{"Upgrade konnte nicht gestartet werden:\nDie Signatur von "
                             "Windows11InstallationAssistant.exe ist ungueltig."});
  EXPECT_TRUE(upgrade_enabled());
  EXPECT_TRUE(ui.timers.empty());
  EXPECT_FALSE(ui.is_visible(Role::reboot_banner));
}

// The worker on a thread of its own while this thread runs what it posts, as in the program: the
// found release it sets is what its later progress texts and the final step name.
TEST_F(VersionPanel, TheFoundReleaseIsSharedWithARealWorkerThread) {
  engine.install = [](const engine::LogCallback& log, const engine::FeatureProgress& progress,
                      const engine::FeatureFound& found) {
    progress("download", 2);
    found("24H2");
    for (int pct = 0; pct <= 100; ++pct) progress("download", pct);
    for (int pct = 0; pct <= 100; ++pct) progress("install", pct);
    log("fertig");
    return std::pair<std::string, bool>{"24H2", true};
  };
  make();
  search();
  ui.answer_yes = true;
  app->_start_windows_upgrade();
  // The requirement check and the question; the upgrade's worker is then left.
  ASSERT_EQ(ui.workers.size(), 1u);
  auto check = std::move(ui.workers.front());
  ui.workers.clear();
  check();
  while (!app->run_posted()) {
  }
  ASSERT_EQ(ui.workers.size(), 1u);
  auto fn = std::move(ui.workers.front());
  ui.workers.clear();
  std::thread worker(fn);
  Lines statuses;
  while (app->busy()) {
    app->run_posted();
    if (statuses.empty() || statuses.back() != status()) statuses.push_back(status());
    std::this_thread::yield();
  }
  worker.join();
  while (!app->run_posted()) {
  }
  // Under load every report and the done step may run in the first batch.
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Bereit.");
  statuses.pop_back();
  // Every text after the release was found names it; the one report before it the chosen one.
  const auto first_24h2 = std::find_if(statuses.begin(), statuses.end(), [](const std::string& s) {
    return s.find("24H2") != std::string::npos;
  });
  // The last reports and the done step may run in one batch of posted calls, so the 100 % text
  // need not have been seen before "Bereit." replaced it.
  for (auto it = first_24h2; it != statuses.end(); ++it) {
    EXPECT_EQ(it->find("25H2"), std::string::npos) << *it;
  }
  EXPECT_EQ(log_lines().back(),
            "Upgrade auf Windows 11 24H2 ist installiert. Zum Abschliessen jetzt neu starten.");
  EXPECT_EQ(notice(),
            "Hinweis: Windows-Upgrade auf 24H2 ist vorbereitet - jetzt neu starten, um die "
            "Installation abzuschliessen (dauert einige Minuten).");
}

}  // namespace
