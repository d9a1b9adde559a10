// The settings tab's maintenance task against a recording Ui and a fake Task Scheduler: asked on a
// worker, created from the controls, the exclusions copied for SYSTEM, and a machine policy that
// locks what it manages and carries out its on or off.
#include <gtest/gtest.h>

#include <thread>

#include "gui/app.h"
#include "gui/fake_ui.h"

namespace {

using engine::InstallTaskSettings;
using engine::InstallTaskState;
using gui::Role;
using gui::TabKey;
using test_gui::FakeServices;
using test_gui::FakeUi;
using List = std::vector<std::string>;

// A Task Scheduler that keeps the one task and records what it is asked.
struct FakeInstallScheduler {
  std::optional<InstallTaskSettings> task;
  bool foreign = false;  // a task someone changed by hand
  std::optional<std::string> create_error, query_error;
  std::vector<std::string> calls;
  std::vector<InstallTaskSettings> created;
  struct Stored {
    List ids, sources, kbs;
  };
  std::vector<Stored> stored;
  bool store_fails = false;

  void port(gui::SettingsTabEngine& e) {
    e.create_install_task = [this](const InstallTaskSettings& s) -> std::pair<bool, std::string> {
      calls.push_back("create");
      if (create_error) return {false, *create_error};
      created.push_back(s);
      task = s;
      foreign = false;
      return {true, "Automatische Installation eingeplant: " + engine::describe_install_schedule(s) + "."};
    };
    e.remove_install_task = [this]() -> std::pair<bool, std::string> {
      calls.push_back("remove");
      if (!task && !foreign) return {false, "FEHLER: Das System kann die angegebene Datei nicht finden."};
      task.reset();
      foreign = false;
      return {true, "Automatische Installation entfernt."};
    };
    e.query_install_task = [this] {
      calls.push_back("query");
      InstallTaskState s;
      if (query_error) {
        s.kind = InstallTaskState::Kind::unknown;
        s.message = *query_error;
      } else if (task || foreign) {
        s.kind = InstallTaskState::Kind::present;
        s.settings = task;
      }
      return s;
    };
    e.store_install_exclusions = [this](const List& ids, const List& sources, const List& kbs) {
      stored.push_back({ids, sources, kbs});
      return !store_fails;
    };
  }
};

struct InstallTaskTab : ::testing::Test {
  FakeUi ui;
  FakeServices services;
  FakeInstallScheduler scheduler;
  gui::SettingsPort settings = gui::memory_settings();
  engine::ManagedPolicy policy;
  std::unique_ptr<gui::App> app;

  // Built, and the settings tab shown unless `shown` is false.
  gui::App& make(bool shown = true) {
    gui::AppServices s = services.services();
    settings.get_managed_policy = [this] { return policy; };
    s.settings = settings;
    scheduler.port(s.settings_tab);
    app = std::make_unique<gui::App>(ui, s);
    app->_on_built();
    if (shown) app->_select_tab(TabKey::settings);
    return *app;
  }
  // The timers the window set, as its idle loop runs them.
  void run_timers() {
    while (!ui.timers.empty()) {
      auto fn = std::move(ui.timers.front().second);
      ui.timers.erase(ui.timers.begin());
      fn();
    }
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
      run_posted();
    }
  }
  const gui::Ui::SettingsTabRequest::Part& part(Role role) const {
    for (const auto& e : ui.settings_tabs.at(0).elements) {
      for (const auto& p : e.parts) {
        if (p.role == role) return p;
      }
    }
    throw std::logic_error("no part with this role");
  }
  void press(Role role) { app->guarded(part(role).command); }
  void choose(Role role, const std::string& value) {
    ui.set_choice(role, value);
    if (part(role).command) app->guarded(part(role).command);
  }
  bool enabled(Role r) const {
    const auto it = ui.enabled.find(r);
    return it == ui.enabled.end() || it->second;
  }
  std::string status() const { return ui.text(Role::settings_install_status); }
};

const Role DAYS[] = {Role::settings_install_day_mo, Role::settings_install_day_di,
                     Role::settings_install_day_mi, Role::settings_install_day_do,
                     Role::settings_install_day_fr, Role::settings_install_day_sa,
                     Role::settings_install_day_so};
const Role SOURCES[] = {Role::settings_install_source_windows, Role::settings_install_source_drivers,
                        Role::settings_install_source_programs, Role::settings_install_source_dell,
                        Role::settings_install_source_lenovo, Role::settings_install_source_office};

TEST_F(InstallTaskTab, TheQueryRunsOnAWorkerAndTheStatusSaysSoUntilItAnswers) {
  make();
  // Built: nothing asked on the user-interface thread, the status says it is being asked.
  EXPECT_TRUE(scheduler.calls.empty());
  EXPECT_EQ(status(), "wird geprueft \u2026");
  EXPECT_FALSE(enabled(Role::settings_install_enable_btn));
  run_workers();
  EXPECT_EQ(scheduler.calls, List{"query"});
  EXPECT_EQ(status(), "Nicht eingerichtet.");
  EXPECT_TRUE(enabled(Role::settings_install_enable_btn));
  // The defaults: every day at 03:00, every source but the drivers, no restart.
  for (Role d : DAYS) EXPECT_TRUE(ui.is_checked(d));
  EXPECT_EQ(ui.choice(Role::settings_install_hour_combo), "03");
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(ui.is_checked(SOURCES[i]), i != 1) << i;
  EXPECT_EQ(ui.choice(Role::settings_install_restart_combo), "nie");
  EXPECT_FALSE(enabled(Role::settings_install_restart_time_combo));
  EXPECT_EQ(ui.choices[Role::settings_install_hour_combo].size(), 24u);
  EXPECT_EQ(ui.choices[Role::settings_install_restart_combo],
            (List{"nie", "wenn noetig ausserhalb der Nutzungszeit", "um"}));
}

TEST_F(InstallTaskTab, TheTaskIsMadeFromTheControlsAndTheUsersListsAreCopied) {
  settings.save_excluded_winget_ids({"Mozilla.Firefox"});
  settings.save_excluded_windows_kbs({"5034441"});
  settings.save_create_restore_point(true);
  make();
  run_workers();
  for (Role d : DAYS) ui.set_checked(d, false);
  ui.set_checked(Role::settings_install_day_mo, true);
  ui.set_checked(Role::settings_install_day_fr, true);
  ui.set_choice(Role::settings_install_hour_combo, "05");
  ui.set_checked(Role::settings_install_source_drivers, true);
  ui.set_checked(Role::settings_install_source_office, false);
  choose(Role::settings_install_restart_combo, "um");
  EXPECT_TRUE(enabled(Role::settings_install_restart_time_combo));
  ui.set_choice(Role::settings_install_restart_time_combo, "04:30");
  ui.set_checked(Role::settings_install_mains_switch, true);

  press(Role::settings_install_enable_btn);
  EXPECT_EQ(status(), "wird eingerichtet \u2026");
  EXPECT_FALSE(enabled(Role::settings_install_enable_btn));
  press(Role::settings_install_enable_btn);  // a second press meanwhile does nothing
  run_workers();

  ASSERT_EQ(scheduler.created.size(), 1u);
  const InstallTaskSettings& s = scheduler.created[0];
  EXPECT_EQ(engine::install_task_arguments(s),
            "--install --sources=windows,drivers,programs,dell,lenovo --restart=at=04:30 "
            "--restore-point --mains-only");
  EXPECT_EQ(engine::describe_install_schedule(s), "Mo, Fr um 05:00 Uhr");
  EXPECT_NE(ui.log.find("Automatische Installation eingeplant: Mo, Fr um 05:00 Uhr."), std::string::npos);
  ASSERT_EQ(scheduler.stored.size(), 1u);
  EXPECT_EQ(scheduler.stored[0].ids, List{"Mozilla.Firefox"});
  EXPECT_EQ(scheduler.stored[0].kbs, List{"5034441"});
  EXPECT_EQ(status(), "Aktiv: Mo, Fr um 05:00 Uhr.");
  EXPECT_TRUE(enabled(Role::settings_install_enable_btn));

  // A list changed in the window while the task exists follows into the copy.
  ui.texts[Role::settings_source_entry] = "msstore";
  for (const auto& e : ui.settings_tabs[0].elements) {
    if (e.role == Role::settings_source_entry) app->guarded(e.buttons.at(0).command);
  }
  ASSERT_EQ(scheduler.stored.size(), 2u);
  EXPECT_EQ(scheduler.stored[1].sources, List{"msstore"});

  // Removed: the lists are no longer copied.
  press(Role::settings_install_disable_btn);
  run_workers();
  EXPECT_EQ(status(), "Nicht eingerichtet.");
  ui.texts[Role::settings_exclude_entry] = "Git.Git";
  for (const auto& e : ui.settings_tabs[0].elements) {
    if (e.role == Role::settings_exclude_entry) app->guarded(e.buttons.at(0).command);
  }
  EXPECT_EQ(scheduler.stored.size(), 2u);
}

TEST_F(InstallTaskTab, FailuresAreShownAndLoggedAndTheStatusStaysTrue) {
  scheduler.create_error = "FEHLER: Zugriff verweigert.";
  make();
  run_workers();
  press(Role::settings_install_enable_btn);
  run_workers();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0].rfind("Konnte automatische Installation nicht einrichten:\nFEHLER: Zugriff verweigert.", 0), 0u);
  EXPECT_TRUE(scheduler.stored.empty());
  EXPECT_EQ(status(), "Nicht eingerichtet.");

  scheduler.create_error.reset();
  scheduler.store_fails = true;
  press(Role::settings_install_enable_btn);
  run_workers();
  EXPECT_NE(ui.log.find("Die Ausschluesse fuer die automatische Installation konnten nicht unter "
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Corvane\\Install gespeichert werden"),
            std::string::npos)
      << ui.log;

  scheduler.query_error = "Zeitueberschreitung nach 15 Sekunden";
  app->_refresh_install_task_status();
  run_workers();
  EXPECT_EQ(status(), "Status unbekannt: Zeitueberschreitung nach 15 Sekunden");

  scheduler.query_error.reset();
  scheduler.task.reset();
  scheduler.foreign = true;
  app->_refresh_install_task_status();
  run_workers();
  EXPECT_EQ(status(), "Aktiv (ausserhalb von Corvane geaendert).");
}

TEST_F(InstallTaskTab, TheRestorePointSwitchRemakesAnExistingTask) {
  scheduler.task = engine::default_install_task_settings();
  make();
  run_workers();
  ui.set_checked(Role::settings_restore_point_switch, true);
  for (const auto& e : ui.settings_tabs[0].elements) {
    if (e.role == Role::settings_restore_point_switch) app->guarded(e.command);
  }
  run_workers();
  ASSERT_EQ(scheduler.created.size(), 1u);
  EXPECT_TRUE(scheduler.created[0].restore_point);
  InstallTaskSettings expected = engine::default_install_task_settings();
  expected.restore_point = true;
  EXPECT_EQ(scheduler.created[0], expected);
}

TEST_F(InstallTaskTab, ManagedValuesLockTheirControlsAndHoldInTheTask) {
  policy.install_task_hour = 2;
  policy.install_restart = engine::ManagedPolicy::Restart{engine::InstallRestartRule::at, 4, 45};
  policy.install_task_days = 0x01;
  make();
  run_workers();
  EXPECT_TRUE(scheduler.created.empty());  // not on by policy: nothing is made unasked
  EXPECT_EQ(ui.choice(Role::settings_install_hour_combo), "02");
  EXPECT_FALSE(enabled(Role::settings_install_hour_combo));
  EXPECT_EQ(ui.choice(Role::settings_install_restart_combo), "um");
  EXPECT_EQ(ui.choice(Role::settings_install_restart_time_combo), "04:45");  // off the grid, offered
  EXPECT_FALSE(enabled(Role::settings_install_restart_combo));
  EXPECT_FALSE(enabled(Role::settings_install_restart_time_combo));
  for (Role d : DAYS) EXPECT_FALSE(enabled(d));
  EXPECT_TRUE(enabled(Role::settings_install_source_windows));
  EXPECT_EQ(ui.text(Role::settings_install_policy_note),
            "Durch Richtlinie vorgegeben: Tage, Uhrzeit, Neustart.");
  // Whatever a control shows, the policy's value is what the task gets.
  ui.set_checked(Role::settings_install_day_so, true);
  ui.set_choice(Role::settings_install_hour_combo, "09");
  press(Role::settings_install_enable_btn);
  run_workers();
  ASSERT_EQ(scheduler.created.size(), 1u);
  EXPECT_EQ(engine::describe_install_schedule(scheduler.created[0]), "Mo um 02:00 Uhr");
  EXPECT_EQ(engine::install_task_arguments(scheduler.created[0]),
            "--install --sources=windows,programs,dell,lenovo,office --restart=at=04:45");
}

TEST_F(InstallTaskTab, APolicyThatTurnsTheTaskOnMakesItOnceWithoutAButton) {
  policy.install_task_enabled = true;
  policy.install_task_hour = 1;
  make();
  run_workers();
  ASSERT_EQ(scheduler.created.size(), 1u);
  EXPECT_EQ(engine::describe_install_schedule(scheduler.created[0]), "taeglich um 01:00 Uhr");
  EXPECT_NE(ui.log.find("Die Richtlinie verlangt die automatische Installation: Automatische "
                        "Installation eingeplant"),
            std::string::npos);
  EXPECT_FALSE(enabled(Role::settings_install_enable_btn));
  EXPECT_FALSE(enabled(Role::settings_install_disable_btn));
  EXPECT_EQ(ui.text(Role::settings_install_policy_note),
            "Durch Richtlinie vorgegeben: eingeschaltet, Uhrzeit.");
  // Its answer is a task as the policy wants it: nothing more is made.
  EXPECT_EQ(scheduler.calls, (List{"query", "create", "query"}));
}

TEST_F(InstallTaskTab, WithoutAPolicyNothingIsAskedUntilTheTabIsShownWithOneTheWindowsIdleAsks) {
  // No policy: the window starts without a schtasks run, however long it stays idle.
  make(false);
  run_timers();
  run_workers();
  EXPECT_TRUE(scheduler.calls.empty());
  EXPECT_EQ(status(), "wird geprueft \u2026");
  app->_select_tab(TabKey::settings);
  run_workers();
  EXPECT_EQ(scheduler.calls, List{"query"});
  EXPECT_EQ(status(), "Nicht eingerichtet.");

  // The policy's on is carried out at every start, the tab shown or not: once the window is idle.
  ui = FakeUi{};
  scheduler.calls.clear();
  policy.install_task_enabled = true;
  make(false);
  run_workers();
  EXPECT_TRUE(scheduler.calls.empty()) << "asked before the window was idle";
  run_timers();
  run_workers();
  EXPECT_EQ(scheduler.calls, (List{"query", "create", "query"}));
  // Shown later, the tab asks nothing again.
  app->_select_tab(TabKey::settings);
  run_workers();
  EXPECT_EQ(scheduler.calls, (List{"query", "create", "query"}));
}

TEST_F(InstallTaskTab, APolicyThatTurnsTheTaskOffRemovesIt) {
  policy.install_task_enabled = false;
  scheduler.task = engine::default_install_task_settings();
  make();
  run_workers();
  EXPECT_FALSE(scheduler.task);
  EXPECT_NE(ui.log.find("Die Richtlinie schaltet die automatische Installation aus."), std::string::npos);
  EXPECT_EQ(status(), "Nicht eingerichtet.");

}

TEST_F(InstallTaskTab, APolicysTaskThatCannotBeMadeIsLoggedNotBoxedAndTriedOnce) {
  policy.install_task_enabled = true;
  scheduler.create_error = "Die automatische Installation kann nur eingerichtet werden, ...";
  make();
  run_workers();
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_NE(ui.log.find("Die Richtlinie verlangt die automatische Installation: Die "
                        "automatische Installation kann nur eingerichtet werden"),
            std::string::npos);
  // Tried once per window, not again after each answer.
  EXPECT_EQ(scheduler.calls, (List{"query", "create", "query"}));
}

}  // namespace
