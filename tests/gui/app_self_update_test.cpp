// The self-update against a recording Ui and a fake engine: the automatic and the manual check,
// the skipped version, the offer dialog, the download with its bar, the signature failure and the
// hand-off; and the hand-off command itself, as the simulated PC's PowerShell reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/installer_handoff.h"
#include "engine/runner.h"
#include "engine/system_tools.h"
#include "gui/app.h"
#include "gui/fake_ui.h"
#include "platform/http.h"
#include "platform/signature.h"
#include "support/fake_pc.h"

namespace {

using gui::Ui;
using Choice = gui::Ui::UpdateOfferChoice;
using test_gui::FakeServices;
using test_gui::FakeUi;
using update_client::UpdateOffer;

constexpr const char* BUSY = "Es laeuft bereits ein Vorgang - bitte warten.";
constexpr const char* EXE = "C:\\Program Files\\Peter's Tools\\Corvane\\corvane.exe";
constexpr const char* INSTALLER = "C:\\ProgramData\\Corvane\\Update\\Corvane_Setup.exe";
constexpr const char* TEMP = "C:\\Users\\me\\AppData\\Local\\Temp";
const std::string KEY(64, 'c');
const std::string SETUP_SHA256(64, '5');

// What the version file says: unreachable, nothing newer, or an offer.
struct VersionFile {
  // Takes precedence over offer: check_for_update tests it first and throws, so an offer set
  // beside it would not be read.
  bool unreachable = false;
  std::optional<UpdateOffer> offer;
};

struct Harness {
  FakeUi ui;
  FakeServices settings;
  // Kept outside make(), so that a second app built on the same Harness finds what the first one
  // stored, such as the skipped version.
  gui::SettingsPort store = gui::memory_settings();
  std::unique_ptr<gui::App> app;

  VersionFile version_file;
  std::vector<std::string> checked_versions;
  std::vector<std::string> network;  // "check", "download" and "release", in their order
  // The download: progress calls (read, total) to make, then what it throws (none: success).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
  std::function<void()> download_throws;
  std::function<void()> verify_throws;
  std::function<void()> start_throws;
  std::vector<std::string> downloads, verified, removed;
  std::vector<std::string> keys{KEY};
  std::string setup_version = "1.99.0.0";  // what the downloaded setup's version resource says
  std::vector<std::string> expected_hashes;
  std::vector<std::pair<engine::Command, std::string>> started;
  int folders_made = 0;

  gui::App& make() {
    gui::AppServices s = settings.services();
    s.settings = store;
    gui::SelfUpdateEngine& e = s.self_update;
    e.check_for_update = [this](const std::string& current) -> std::optional<UpdateOffer> {
      checked_versions.push_back(current);
      network.push_back("check");
      if (version_file.unreachable) {
        throw engine::UpdateCheckUnavailable("Verbindung abgelehnt");
      }
      return version_file.offer;
    };
    e.prepare_installer_path = [this] {
      ++folders_made;
      return std::string(INSTALLER);
    };
    e.download_installer = [this](const std::string& url, const std::string& dest,
                                  const update_client::DownloadProgress& progress,
                                  const std::string& expected_sha256) {
      downloads.push_back(url + " -> " + dest);
      network.push_back("download");
      expected_hashes.push_back(expected_sha256);
      for (const auto& [read, total] : chunks) progress(read, total);
      if (download_throws) download_throws();
      return SETUP_SHA256;
    };
    e.verify_installer = [this](const std::string& path, const std::string& publisher,
                                const std::vector<std::string>& with_keys) {
      std::string line = path + " by " + publisher + " with";
      for (const auto& k : with_keys) line += " " + k.substr(0, 4);
      verified.push_back(line);
      if (verify_throws) verify_throws();
      return gui::SelfUpdateEngine::VerifiedInstaller{std::make_shared<int>(1), setup_version};
    };
    e.remove_file = [this](const std::string& path) { removed.push_back(path); };
    e.executable_path = [] { return std::string(EXE); };
    e.temp_folder = [] { return std::string(TEMP); };
    e.publisher = [] { return std::string("Halvorn IT-Service"); };
    e.publisher_keys = [this] { return keys; };
    e.start_detached = [this](const engine::Command& cmd, const std::string& dir) {
      if (start_throws) start_throws();
      started.emplace_back(cmd, dir);
    };
    e.release_network = [this] { network.push_back("release"); };
    ui.timers.clear();  // an earlier App's, if any: it is replaced here
    app = std::make_unique<gui::App>(ui, std::move(s));
    app->_on_built();
    return *app;
  }
  void run_posted() {
    while (!app->run_posted()) {
    }
  }
  // Runs the workers started so far, oldest first, each to its end, then what they posted.
  void run_workers(std::size_t from) {
    while (from < ui.workers.size()) {
      auto fn = ui.workers[from++];
      fn();
      run_posted();
    }
  }
  // The automatic check: the idle timer that building the window set (a new one for a check once
  // more), then the worker it starts.
  void run_automatic_check() {
    auto idle = std::find_if(ui.timers.begin(), ui.timers.end(), [](const auto& t) {
      return t.first == gui::UPDATE_CHECK_AFTER_IDLE_MS;
    });
    if (idle == ui.timers.end()) {
      app->_schedule_update_check();
      idle = ui.timers.end() - 1;
    }
    auto fn = std::move(idle->second);
    ui.timers.erase(idle);
    const std::size_t before = ui.workers.size();
    fn();
    run_workers(before);
  }
  void run_manual_check() {
    const std::size_t before = ui.workers.size();
    app->_manual_check_for_update();
    run_workers(before);
  }
};

// Makes the Harness members directly usable in the test bodies. Googletest creates a new fixture
// for every test, so nothing carries over between them.
struct SelfUpdateFlow : ::testing::Test, Harness {};

UpdateOffer offer(const std::string& version, const std::string& notes = "",
                  const std::string& sha256 = "") {
  return {version, "https://downloads.corvane.example/Software/Corvane/Corvane_Setup.exe", notes,
          sha256};
}

TEST_F(SelfUpdateFlow, EachOutcomeOfTheCheckIsShownOnlyWhenTheUserAsked) {
  struct Case {
    const char* name;
    VersionFile file;
    bool manual;
    std::vector<std::string> infos, errors;
    std::size_t dialogs;
    std::string log;
  };
  // A check that failed leaves its reason in the log, at start too, where no box is shown.
  const std::string failed_line = "Update-Pruefung nicht moeglich: Verbindung abgelehnt\n";
  const Case cases[] = {
      {"auto_unreachable", {true, std::nullopt}, false, {}, {}, 0, failed_line},
      {"auto_not_newer", {false, std::nullopt}, false, {}, {}, 0, ""},
      {"auto_offer", {false, offer("1.99")}, false, {}, {}, 1, ""},
      {"manual_unreachable",
       {true, std::nullopt},
       true,
       {},
       {"Update-Pruefung nicht moeglich (keine Verbindung oder Server nicht erreichbar).\n\n"
        "Verbindung abgelehnt"},
       0,
       failed_line},
      {"manual_not_newer",
       {false, std::nullopt},
       true,
       {"Du verwendest bereits die aktuelle Version."},
       {},
       0,
       ""},
      {"manual_offer", {false, offer("1.99")}, true, {}, {}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    t.version_file = c.file;
    t.make();
    if (c.manual) {
      t.run_manual_check();
    } else {
      t.run_automatic_check();
    }
    EXPECT_EQ(t.checked_versions, (std::vector<std::string>{"1.98"}));
    EXPECT_EQ(t.ui.infos, c.infos);
    EXPECT_EQ(t.ui.errors, c.errors);
    EXPECT_EQ(t.ui.offer_dialogs.size(), c.dialogs);
    EXPECT_EQ(t.ui.log, c.log);
  }
}

TEST_F(SelfUpdateFlow, TheAutomaticCheckWaitsForTheIdleWindowAndLetsTheNetworkGoAfterwards) {
  version_file.offer = offer("1.99");
  ui.offer_answers = {Choice::later};
  make();
  // Building the window asks nothing: the check waits for the window's idle timer.
  EXPECT_TRUE(checked_versions.empty());
  EXPECT_TRUE(ui.workers.empty());
  ASSERT_EQ(ui.timers.size(), 1u);
  EXPECT_EQ(ui.timers[0].first, gui::UPDATE_CHECK_AFTER_IDLE_MS);
  EXPECT_LE(gui::UPDATE_CHECK_AFTER_IDLE_MS, 250);  // idle, and no later than a user would notice
  run_automatic_check();
  EXPECT_EQ(network, (std::vector<std::string>{"check", "release"}));
  EXPECT_EQ(ui.offer_dialogs.size(), 1u);

  // A failed check and a manual one let go alike; so does a failed download, after it.
  network.clear();
  version_file.unreachable = true;
  run_automatic_check();
  version_file.unreachable = false;
  ui.offer_answers = {Choice::update};
  download_throws = [] { throw platform::HttpError("Verbindung abgebrochen"); };
  run_manual_check();
  EXPECT_EQ(network, (std::vector<std::string>{"check", "release", "check", "release", "download",
                                               "release"}));
}

TEST_F(SelfUpdateFlow, ASkippedVersionSilencesOnlyTheAutomaticCheckAndOnlyThatVersion) {
  make();
  version_file.offer = offer("1.99");
  // One answer for the first dialog; the later dialogs of this test fall back to the default
  // answer.
  ui.offer_answers = {Choice::skip};
  run_automatic_check();
  ASSERT_EQ(ui.offer_dialogs.size(), 1u);
  EXPECT_EQ(store.get_skipped_update_version(), std::optional<std::string>("1.99"));
  EXPECT_TRUE(downloads.empty());

  // The next start: silent.
  ui.workers.clear();
  // The new app shares store and ui with the first, so it reads "1.99" as skipped, and the dialog
  // count of 1 still includes the dialog from before the restart.
  make();
  run_automatic_check();
  EXPECT_EQ(ui.offer_dialogs.size(), 1u);
  EXPECT_TRUE(ui.infos.empty());

  // Asked for, it is offered all the same.
  run_manual_check();
  ASSERT_EQ(ui.offer_dialogs.size(), 2u);
  EXPECT_EQ(ui.offer_dialogs[1].heading, "Eine neue Version ist verfügbar: 1.99");

  // Once the file names another version, the automatic check offers it.
  version_file.offer = offer("2.0");
  run_automatic_check();
  ASSERT_EQ(ui.offer_dialogs.size(), 3u);
  EXPECT_EQ(ui.offer_dialogs[2].heading, "Eine neue Version ist verfügbar: 2.0");
  // "Später" (the default answer, as closing the window) stores nothing.
  EXPECT_EQ(store.get_skipped_update_version(), std::optional<std::string>("1.99"));
}

// Read as version numbers, 1.99.0 and 1.99 could count as equal. As text they differ, so the
// stored skip does not apply and the offer appears.
TEST_F(SelfUpdateFlow, TheSkippedVersionIsComparedAsText) {
  store.save_skipped_update_version("1.99.0");
  version_file.offer = offer("1.99");
  make();
  run_automatic_check();
  EXPECT_EQ(ui.offer_dialogs.size(), 1u);
}

// The expected position follows from centring the dialog on the main window: 40 + (1000 - 420) / 2
// = 330 across and 30 + (700 - 160) / 2 = 300 down.
TEST_F(SelfUpdateFlow, TheOfferSaysWhatIsOfferedAndSitsOverTheMainWindow) {
  make();
  version_file.offer = offer("1.99", "Neu: schnellere Suche.\nBehoben: Absturz beim Export.");
  run_automatic_check();
  version_file.offer = offer("2.0");
  // Workers stay in ui.workers after they ran, so this runs the same check function again, which
  // now finds the changed offer.
  run_automatic_check();
  ASSERT_EQ(ui.offer_dialogs.size(), 2u);
  const auto& with_notes = ui.offer_dialogs[0];
  EXPECT_EQ(with_notes.heading, "Eine neue Version ist verfügbar: 1.99");
  EXPECT_EQ(with_notes.version_line, "Version: 1.98 -> 1.99");
  EXPECT_EQ(with_notes.notes, "Neu: schnellere Suche.\nBehoben: Absturz beim Export.");
  EXPECT_EQ(with_notes.skip_button, "Diese Version überspringen");
  EXPECT_EQ(with_notes.later_button, "Später");
  EXPECT_EQ(with_notes.update_button, "Jetzt aktualisieren");
  // Without notes there is no notes line.
  EXPECT_EQ(ui.offer_dialogs[1].notes, "");
  // The main window is 1000 x 700 at (40, 30), the dialog 420 x 160.
  EXPECT_EQ(ui.offer_positions[0], (gui::Point{330, 300}));
}

TEST_F(SelfUpdateFlow, UpdatingDuringAScanGivesTheBusyBoxAndNoDownload) {
  auto& a = make();
  version_file.offer = offer("1.99");
  a._set_busy(true, "Suche nach Windows-Updates ...");
  ui.offer_answers = {Choice::update};
  const std::size_t workers = ui.workers.size() + 1;  // the check's own
  run_automatic_check();
  EXPECT_EQ(ui.infos, (std::vector<std::string>{BUSY}));
  EXPECT_TRUE(ui.download_requests.empty());
  EXPECT_EQ(ui.workers.size(), workers);
  EXPECT_TRUE(downloads.empty());
  EXPECT_FALSE(ui.destroyed);
}

TEST_F(SelfUpdateFlow, TheBarShowsWholePercentAndStaysAtZeroWithoutASize) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
    std::vector<int> bar;
  };
  // The percentage is cut, not rounded: 2 of 3 gives 66. With 1000 bytes, 10 and 15 both give 1,
  // so the second sets nothing. A total of 0 gives no percentage at all, and 150 of 100 is held at
  // 100, the bar's maximum.
  const Case cases[] = {
      {"no_content_length", {{65536, 0}, {131072, 0}, {150000, 0}}, {}},
      {"known_size", {{1, 3}, {2, 3}, {3, 3}}, {33, 66, 100}},
      // Steps within one percent set the bar once.
      {"small_steps", {{10, 1000}, {15, 1000}, {20, 1000}, {1000, 1000}}, {1, 2, 100}},
      {"longer_than_said", {{50, 100}, {150, 100}}, {50, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    t.version_file.offer = offer("1.99");
    t.chunks = c.chunks;
    t.ui.offer_answers = {Choice::update};
    t.make();
    t.run_automatic_check();
    // Stops the case here if no dialog was opened, since the next line would read past the end of
    // an empty list.
    ASSERT_EQ(t.ui.download_dialogs.size(), 1u);
    const auto& dlg = *t.ui.download_dialogs[0];
    EXPECT_EQ(dlg.values, c.bar);
    // The installer starts all the same.
    EXPECT_EQ(t.started.size(), 1u);
    EXPECT_TRUE(dlg.closed);
    EXPECT_TRUE(t.ui.destroyed);
  }
}

TEST_F(SelfUpdateFlow, TheDownloadDialogAndTheHandOff) {
  version_file.offer = offer("1.99", "", std::string(64, 'e'));
  ui.offer_answers = {Choice::update};
  make();
  run_automatic_check();

  ASSERT_EQ(ui.download_requests.size(), 1u);
  EXPECT_EQ(ui.download_requests[0].text, "Update wird heruntergeladen \u2026");
  EXPECT_EQ(ui.download_requests[0].maximum, 100);
  // 360 x 90 over the 1000 x 700 window at (40, 30).
  EXPECT_EQ(ui.download_dialogs[0]->position, (gui::Point{360, 335}));
  EXPECT_EQ(folders_made, 1);
  EXPECT_EQ(downloads, (std::vector<std::string>{
                           "https://downloads.corvane.example/Software/Corvane/Corvane_Setup.exe"
                           " -> " +
                           std::string(INSTALLER)}));
  // The version file's hash goes to the download, the keys to the signature check.
  EXPECT_EQ(expected_hashes, (std::vector<std::string>{std::string(64, 'e')}));
  EXPECT_EQ(verified,
            (std::vector<std::string>{std::string(INSTALLER) + " by Halvorn IT-Service with cccc"}));
  EXPECT_TRUE(removed.empty());

  ASSERT_EQ(started.size(), 1u);
  const auto& [cmd, dir] = started[0];
  EXPECT_EQ(dir, TEMP);
  ASSERT_EQ(cmd.size(), 9u);
  EXPECT_EQ(engine::Command(cmd.begin(), cmd.end() - 1),
            (engine::Command{engine::system_tool("WindowsPowerShell/v1.0/powershell"), "-NoProfile",
                             "-NonInteractive", "-ExecutionPolicy",
                             "Bypass", "-WindowStyle", "Hidden", "-Command"}));
  // The hand-off checks again what was checked here: the name, the keys, the downloaded file's hash.
  EXPECT_EQ(cmd.back(), engine::installer_handoff_command(
                            EXE, INSTALLER, {"Halvorn IT-Service", {KEY}, SETUP_SHA256}));
  EXPECT_TRUE(ui.download_dialogs[0]->closed);
  EXPECT_EQ(settings.geometry_saves, (std::vector<std::string>{"1000x700+40+30"}));
  EXPECT_TRUE(ui.destroyed);
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(SelfUpdateFlow, AFailedDownloadOrSignatureIsReportedAndTheProgramStays) {
  struct Case {
    const char* name;
    std::function<void()> download_throws, verify_throws;
    std::string setup_version;
    std::string box;
    bool file_removed;
  };
  const std::string mallory =
      "Die Datei C:\\ProgramData\\Corvane\\Update\\Corvane_Setup.exe ist von \"Mallory\" "
      "signiert, nicht von \"Halvorn IT-Service\".";
  const Case cases[] = {
      // The cause and the remedy follow the failure's own text.
      {"http_status", [] { throw platform::HttpError("HTTP-Fehler 404", 404); }, nullptr, "1.99.0.0",
       "Update-Download fehlgeschlagen:\nHTTP-Fehler 404\n\nUrsache: Unter dieser Adresse liegt "
       "(noch) keine Datei (HTTP 404).\nAbhilfe: Spaeter erneut versuchen; bleibt es dabei, die "
       "Adresse pruefen lassen (eine Richtlinie unter HKLM\\SOFTWARE\\Policies\\Halvorn\\Corvane "
       "kann sie setzen).",
       false},
      {"no_network", [] { throw platform::HttpError("Keine Verbindung (Fehler 12029).", 0, 12029); },
       nullptr, "1.99.0.0",
       "Update-Download fehlgeschlagen:\nKeine Verbindung (Fehler 12029).\n\nUrsache: Zum Server "
       "kam keine Verbindung zustande.\nAbhilfe: Netzwerk, Firewall und Proxy pruefen und erneut "
       "versuchen.",
       false},
      {"file_not_writable",
       [] { throw engine::RuntimeFailure("Die Datei konnte nicht geschrieben werden."); }, nullptr,
       "1.99.0.0", "Update-Download fehlgeschlagen:\nDie Datei konnte nicht geschrieben werden.",
       false},
      {"signature", nullptr, [mallory] { throw platform::SignatureError(mallory); }, "1.99.0.0",
       "Update-Download fehlgeschlagen:\n" + mallory, true},
      // A genuine but older setup would take back what a newer release mended.
      {"older_setup", nullptr, nullptr, "1.97.0.0",
       "Update-Download fehlgeschlagen:\nDer heruntergeladene Installer ist Version 1.97.0.0 und "
       "damit aelter als die laufende Version 1.98; ein Selbst-Update geht nie auf eine aeltere "
       "Version zurueck.",
       true},
      {"setup_without_version", nullptr, nullptr, "",
       "Update-Download fehlgeschlagen:\nDer heruntergeladene Installer nennt keine Version; ein "
       "Installer von Corvane traegt immer eine.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    t.version_file.offer = offer("1.99");
    t.ui.offer_answers = {Choice::update};
    t.download_throws = c.download_throws;
    t.verify_throws = c.verify_throws;
    t.setup_version = c.setup_version;
    t.make();
    t.run_automatic_check();
    EXPECT_EQ(t.ui.errors, (std::vector<std::string>{c.box}));
    // The same in the log, on one line.
    EXPECT_NE(t.ui.log.find("Update-Download fehlgeschlagen: "), std::string::npos) << t.ui.log;
    EXPECT_EQ(t.removed, c.file_removed ? std::vector<std::string>{INSTALLER}
                                        : std::vector<std::string>{});
    ASSERT_EQ(t.ui.download_dialogs.size(), 1u);
    EXPECT_TRUE(t.ui.download_dialogs[0]->closed);
    EXPECT_TRUE(t.started.empty());
    EXPECT_FALSE(t.ui.destroyed);
    EXPECT_TRUE(t.settings.geometry_saves.empty());

    // The program goes on: a later offer can be taken up again.
    t.download_throws = nullptr;
    t.verify_throws = nullptr;
    t.setup_version = "1.99.0.0";
    t.ui.offer_answers = {Choice::update};
    t.run_manual_check();
    EXPECT_EQ(t.started.size(), 1u);
    EXPECT_TRUE(t.ui.destroyed);
  }
}

TEST_F(SelfUpdateFlow, WithoutAPublisherKeyNothingIsDownloaded) {
  keys.clear();
  version_file.offer = offer("1.99");
  ui.offer_answers = {Choice::update};
  make();
  run_automatic_check();
  EXPECT_TRUE(downloads.empty());
  EXPECT_EQ(folders_made, 0);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("kein Schluessel des Herausgebers"), std::string::npos) << ui.errors[0];
  EXPECT_NE(ui.errors[0].find("InstallerPublisherKeySha256"), std::string::npos) << ui.errors[0];
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(ui.destroyed);
}

TEST_F(SelfUpdateFlow, ASetupOfTheRunningVersionIsNoDowngrade) {
  setup_version = "1.98.0.0";
  version_file.offer = offer("1.99");
  ui.offer_answers = {Choice::update};
  make();
  run_automatic_check();
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(started.size(), 1u);
}

// The start comes before the shutdown: when it throws, the window is still open and no geometry
// was saved. The message is shown as it is, without the line that introduces download errors.
TEST_F(SelfUpdateFlow, APowerShellThatCannotStartLeavesTheProgramRunning) {
  version_file.offer = offer("1.99");
  ui.offer_answers = {Choice::update};
  start_throws = [] { throw engine::StartFailure("powershell wurde nicht gefunden.", 2); };
  make();
  run_automatic_check();
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"powershell wurde nicht gefunden."}));
  EXPECT_FALSE(ui.destroyed);
  EXPECT_TRUE(settings.geometry_saves.empty());
}

TEST_F(SelfUpdateFlow, ASecondOfferTakenUpDuringADownloadDoesNotStartAnother) {
  version_file.offer = offer("1.99");
  make();
  ui.offer_answers = {Choice::update, Choice::update};
  // Taken after make(), so the automatic check waiting in ui.workers is left out when the workers
  // run below.
  const std::size_t before = ui.workers.size();
  // Called directly instead of through a worker, so that both results are queued before either
  // dialog is shown.
  app->_background_update_check(false);
  app->_background_update_check(true);
  run_posted();  // both offers, taken up; only the first one's download runs
  EXPECT_EQ(ui.download_requests.size(), 1u);
  EXPECT_EQ(ui.infos, (std::vector<std::string>{BUSY}));
  // The download runs only now. The second offer was therefore taken up after the first download
  // had been requested but before it had done any work.
  run_workers(before);
  EXPECT_EQ(downloads.size(), 1u);
  EXPECT_EQ(started.size(), 1u);
}

// The hand-off command as the simulated PC's PowerShell reads it: the paths arrive whole, apostrophes
// and typographic quotes included, the installer is checked again before it is started, and the
// command is one line.
TEST(HandoffCommand, ReachesPowerShellIntactAndChecksTheSignatureBeforeTheStart) {
  test_support::use_fakewin_machine();
  const std::string exe = "C:\\Program Files\\Peter's \xe2\x80\x99Tools\xe2\x80\x98\\corvane.exe";
  const std::string setup = "C:\\ProgramData\\Corvane\\Update\\O'Brien $env:X `n\\Corvane_Setup.exe";
  const std::string publisher = "Halvorn IT-Service 'GmbH'";
  const std::vector<std::string> keys = {std::string(64, 'a'), std::string(64, 'b')};
  const engine::Command cmd =
      engine::installer_handoff_powershell(exe, setup, {publisher, keys, SETUP_SHA256});
  EXPECT_EQ(cmd.back().find('\n'), std::string::npos);
  EXPECT_EQ(cmd.back().find("try {\n"), std::string::npos);
  EXPECT_EQ(cmd.back().find("OutputEncoding"), std::string::npos);

  const test_support::FakePc pc(nlohmann::json::object());
  engine::_start_detached(cmd, "");
  std::vector<nlohmann::json> journal;
  for (int i = 0; i < 200 && journal.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    journal = pc.journal("powershell");
  }
  ASSERT_EQ(journal.size(), 1u);
  const auto& call = journal[0];
  EXPECT_EQ(call["recogniser"], "installer-handoff");
  EXPECT_EQ(call["switches"]["WindowStyle"], "Hidden");
  EXPECT_EQ(call["switches"]["ExecutionPolicy"], "Bypass");
  const auto& v = call["values"];
  EXPECT_EQ(v["exe"], exe);
  EXPECT_EQ(v["setup"], setup);
  EXPECT_EQ(v["publisher"], publisher);
  EXPECT_EQ(v["keys"], nlohmann::json(keys));
  EXPECT_EQ(v["sha256"], SETUP_SHA256);
  // The silent switches, then the one that brings the new program back; never /ALLOWDOWNGRADE.
  EXPECT_EQ(v["arguments"], nlohmann::json({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                            "/SP-", "/RESTARTAPP"}));
  EXPECT_EQ(v["waits_for_exe"], true);
  EXPECT_EQ(v["checks_signature_before_start"], true);
  EXPECT_EQ(v["checks_key_before_start"], true);
  EXPECT_EQ(v["checks_hash_before_start"], true);
}

}  // namespace
