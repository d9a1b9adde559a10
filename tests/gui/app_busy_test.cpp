// Busy means busy: the buttons that start an operation while one runs, Escape, closing the window
// during each kind of operation, and workers that never outlive the App they reach (these last
// ones on real threads, also under the sanitizers).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "gui/app.h"
#include "gui/fake_ui.h"
#include "gui/workers.h"

namespace {

using gui::App;
using gui::Role;
using test_gui::FakeServices;
using test_gui::FakeUi;
using Lines = std::vector<std::string>;

std::vector<gui::CheckListItem> rows(const Lines& ids) {
  std::vector<gui::CheckListItem> items;
  for (const auto& id : ids) items.push_back({id, {id, "1", "2"}, false});
  return items;
}

struct BusyState : ::testing::Test {
  FakeUi ui;
  FakeServices services;
  std::unique_ptr<App> app;

  App& make(gui::AppServices s) {
    app = std::make_unique<App>(ui, std::move(s));
    app->_on_built();
    ui.workers.clear();  // the automatic self-update check, not what these tests are about
    return *app;
  }
  App& make() { return make(services.services()); }
  bool enabled(Role r) const {
    auto it = ui.enabled.find(r);
    return it != ui.enabled.end() && it->second;
  }
  Lines enabled_roles() const {
    static const std::vector<std::pair<Role, const char*>> names = {
        {Role::windows_scan_btn, "windows_scan"},   {Role::windows_online_scan_btn, "online"},
        {Role::windows_install_btn, "windows_install"}, {Role::winget_scan_btn, "winget_scan"},
        {Role::winget_install_btn, "winget_install"},   {Role::cleanup_clean_btn, "clean"},
        {Role::winver_upgrade_btn, "upgrade"}};
    Lines out;
    for (const auto& [r, name] : names) {
      if (enabled(r)) out.push_back(name);
    }
    return out;
  }
  void run_posted() {
    while (!app->run_posted()) {
    }
  }
};

TEST_F(BusyState, TheButtonsThatStartAnOperationFollowTheBusyStateAndTheTicks) {
  make();
  // Nothing found yet: nothing to install, everything to search.
  EXPECT_EQ(enabled_roles(), (Lines{"windows_scan", "online", "winget_scan", "clean"}));

  ui.check_list(Role::winget_list)->set_items(rows({"A.A", "B.B"}));
  app->_set_winver_upgrade_ready(true);
  EXPECT_EQ(enabled_roles(),
            (Lines{"windows_scan", "online", "winget_scan", "winget_install", "clean", "upgrade"}));

  // Any operation disables every one of them, whichever tab started it.
  for (auto kind : {App::BusyKind::operation, App::BusyKind::installation}) {
    app->_set_busy(true, "Pruefe ...", kind);
    EXPECT_EQ(enabled_roles(), Lines{});
    app->_set_busy(false, "Bereit.");
    EXPECT_EQ(enabled_roles(), (Lines{"windows_scan", "online", "winget_scan", "winget_install",
                                      "clean", "upgrade"}));
  }

  // The ticks: nothing ticked, nothing to install; one tick is enough again.
  auto* list = ui.check_list(Role::winget_list);
  list->select_all(false);
  EXPECT_FALSE(enabled(Role::winget_install_btn));
  list->toggle_row(1);
  EXPECT_TRUE(enabled(Role::winget_install_btn));
  // A tick while busy does not enable it before the operation has ended.
  list->select_all(false);
  app->_set_busy(true, "Installiere ...", App::BusyKind::installation);
  list->toggle_row(0);
  EXPECT_FALSE(enabled(Role::winget_install_btn));
  app->_set_busy(false, "Bereit.");
  EXPECT_TRUE(enabled(Role::winget_install_btn));
  EXPECT_FALSE(enabled(Role::windows_install_btn));  // its own list is still empty
}

TEST_F(BusyState, EscapeCancelsTheRunningScanAndNothingElse) {
  gui::AppServices s = services.services();
  s.programs.winget_available = [] { return true; };
  s.programs.list_winget_upgrades = [](const engine::CancelEvent& cancel, const auto&,
                                       const auto&) -> std::vector<engine::WingetUpgrade> {
    if (cancel && cancel->is_set()) throw engine::ScanCancelled();
    return {};
  };
  make(s);
  EXPECT_FALSE(app->_cancel_running_scan());  // idle
  app->_set_busy(true, "Installiere ...", App::BusyKind::installation);
  EXPECT_FALSE(app->_cancel_running_scan());  // an installation is no scan
  EXPECT_EQ(ui.text(Role::status_label), "Installiere ...");
  app->_set_busy(false, "Bereit.");

  for (bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "windows" : "winget");
    ui.workers.clear();
    if (windows) {
      app->_scan_windows_updates(false);
    } else {
      app->_scan_winget_updates();
    }
    ASSERT_EQ(ui.workers.size(), 1u);
    const engine::CancelEvent flag =
        windows ? app->_windows_cancel_event : app->_winget_cancel_event;
    ASSERT_TRUE(flag);
    EXPECT_TRUE(app->_cancel_running_scan());
    EXPECT_TRUE(flag->is_set());
    EXPECT_EQ(ui.text(Role::status_label), "Breche Suche ab ...");
    EXPECT_FALSE(enabled(windows ? Role::windows_cancel_btn : Role::winget_cancel_btn));
    EXPECT_FALSE(app->_cancel_running_scan());  // a second Escape has nothing left to do
    if (windows) {
      // The scan's worker as the cancelled search ends it.
      app->_on_windows_scan_cancelled();
    } else {
      ui.workers.front()();
      run_posted();
    }
    EXPECT_FALSE(app->busy());
    EXPECT_EQ(ui.text(Role::status_label), "Suche abgebrochen.");
    // After the scan, Escape cancels no stale flag and leaves the status alone.
    EXPECT_FALSE(app->_cancel_running_scan());
    EXPECT_EQ(ui.text(Role::status_label), "Suche abgebrochen.");
  }
}

TEST_F(BusyState, ClosingAsksOnlyDuringAnInstallationAndNoKeepsItInTheTray) {
  struct Case {
    const char* name;
    std::optional<App::BusyKind> busy;
    bool answer;
    bool asked, closed;
  };
  for (const Case& c : {Case{"idle", std::nullopt, false, false, true},
                        Case{"scan", App::BusyKind::operation, false, false, true},
                        Case{"installation, Nein", App::BusyKind::installation, false, true, false},
                        Case{"installation, Ja", App::BusyKind::installation, true, true, true}}) {
    SCOPED_TRACE(c.name);
    ui = FakeUi();
    make();
    if (c.busy) app->_set_busy(true, "Installiere Updates ...", *c.busy);
    ui.answer_yes = c.answer;
    app->_on_close();
    EXPECT_EQ(ui.default_no_questions,
              c.asked ? Lines{"Eine Installation laeuft. Trotzdem beenden?"} : Lines{});
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(ui.destroyed, c.closed);
    EXPECT_EQ(app->stopping()->is_set(), c.closed);
    if (!c.closed) {
      // "Nein": out of the way in the tray, still running, still reachable.
      EXPECT_EQ(ui.tray_icons, 1);
      EXPECT_TRUE(ui.withdrawn);
      EXPECT_TRUE(app->busy());
      EXPECT_TRUE(services.geometry_saves.empty());
    } else {
      EXPECT_EQ(ui.tray_icons, 0);
      // Nothing starts once the program ends.
      ui.workers.clear();
      app->start_worker([] {});
      EXPECT_TRUE(ui.workers.empty());
    }
    const bool told = ui.log.find("Corvane wird beendet, sobald der laufende "
                                  "Installationsschritt abgeschlossen ist.") != std::string::npos;
    EXPECT_EQ(told, c.asked && c.closed);
    services.geometry_saves.clear();
  }
}

// ---- real threads ----

// A step of an outside program that runs until the test lets it end: the test knows it has begun,
// without waiting for any fixed time.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false;
  int calls = 0;

  void pass() {
    std::unique_lock lock(m);
    ++calls;
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  }
  // Until a scan's cancel flag is set (or the gate is opened). The flag's listener runs under the
  // flag's lock and takes the gate's; so the gate's lock is never held while asking the flag.
  void pass_until(const engine::CancelEvent& cancel) {
    {
      std::lock_guard lock(m);
      ++calls;
      entered = true;
      cv.notify_all();
    }
    const auto token = cancel->add_listener([this] { release(); });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return released; });
    }
    cancel->remove_listener(token);
  }
  void wait_entered() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  int call_count() {
    std::lock_guard lock(m);
    return calls;
  }
};

// A Ui whose workers are real threads, kept as the window keeps them.
struct ThreadedUi : FakeUi {
  gui::WorkerThreads threads;
  void start_worker(std::function<void()> fn) override { threads.start(std::move(fn)); }
  void join_workers() override { threads.join_all(); }
};

TEST(OwnedWorkers, ClosingDuringEachOperationEndsItsWorkerBeforeAppGoes) {
  enum class Op { windows_scan, winget_scan, winget_install, cleaning, self_update_check,
                  feature_update };
  struct Case {
    const char* name;
    Op op;
    bool installation;
    int calls_after;  // how often the gated step ran: the loops stop before their next item
  };
  for (const Case& c : {Case{"Windows-Suche", Op::windows_scan, false, 1},
                        Case{"Programm-Suche", Op::winget_scan, false, 1},
                        Case{"Programm-Installation", Op::winget_install, true, 1},
                        Case{"Bereinigung", Op::cleaning, false, 1},
                        Case{"Update-Pruefung", Op::self_update_check, false, 1},
                        Case{"Funktionsupdate", Op::feature_update, true, 1}}) {
    SCOPED_TRACE(c.name);
    Gate gate;
    FakeServices services;
    gui::AppServices s = services.services();
    s.windows.list_windows_updates = [&](bool, const engine::CancelEvent& cancel, const auto&) {
      gate.pass_until(cancel);
      if (cancel->is_set()) throw engine::ScanCancelled();
      return std::vector<engine::WindowsUpdate>{};
    };
    s.programs.winget_available = [] { return true; };
    s.programs.list_winget_upgrades = [&](const engine::CancelEvent& cancel, const auto&,
                                          const auto&) {
      gate.pass_until(cancel);
      if (cancel->is_set()) throw engine::ScanCancelled();
      return std::vector<engine::WingetUpgrade>{};
    };
    s.programs.run_winget_upgrade = [&](const std::string& id, const engine::LogCallback& log) {
      log("Installiere " + id);
      gate.pass();
      log("fertig: " + id);
      return std::uint32_t{0};
    };
    s.cleanup.targets = [] {
      return std::vector<gui::CleanupTargetInfo>{{"a", "Ordner A", "C:\\A"},
                                                 {"b", "Ordner B", "C:\\B"}};
    };
    s.cleanup.get_size = [](const std::string&) { return std::uint64_t{1024}; };
    s.cleanup.clean = [&](const std::string& key, const gui::CleanupEngine::Log& log) {
      log("leere " + key);
      gate.pass();
      return 0;
    };
    if (c.op == Op::self_update_check) {
      // The check once the built window is idle, as at every start.
      s.self_update.check_for_update = [&](const std::string&) {
        gate.pass();
        return std::optional<update_client::UpdateOffer>(
            update_client::UpdateOffer{"9.9.9", "https://example.invalid/setup.exe", "neu"});
      };
    }
    s.version.install_windows_feature_update =
        [&](const std::vector<std::string>& versions, const engine::LogCallback& log,
            const engine::FeatureProgress& progress, const engine::FeatureFound& found) {
          progress("download", 10);
          gate.pass();
          found(versions.front());
          for (int pct = 0; pct <= 100; pct += 10) progress("download", pct);
          log("fertig");
          return std::pair<std::string, bool>{versions.front(), true};
        };

    auto ui = std::make_unique<ThreadedUi>();
    auto app = std::make_unique<App>(*ui, s);
    app->_on_built();
    ui->answer_yes = true;
    switch (c.op) {
      case Op::windows_scan: app->_scan_windows_updates(false); break;
      case Op::winget_scan: app->_scan_winget_updates(); break;
      case Op::winget_install:
        ui->check_list(Role::winget_list)->set_items(rows({"A.A", "B.B", "C.C"}));
        app->_install_winget_updates();
        break;
      case Op::cleaning: app->_clean_selected_cleanup_targets(); break;
      case Op::self_update_check:
        // The window's idle timer starts it.
        for (auto& [ms, fn] : ui->timers) {
          if (ms == gui::UPDATE_CHECK_AFTER_IDLE_MS) fn();
        }
        break;
      case Op::feature_update: app->_run_feature_update("24H2"); break;
    }
    gate.wait_entered();
    EXPECT_EQ(app->busy(), c.op != Op::self_update_check);
    EXPECT_EQ(app->_installation_running(), c.installation);

    app->_on_close();  // "Ja" where it asks
    EXPECT_TRUE(ui->destroyed);
    EXPECT_EQ(ui->default_no_questions.size(), c.installation ? 1u : 0u);
    // The installer step that runs is not killed: it ends by itself, and only then the program.
    gate.release();
    app->_stop_workers();  // what the window's owner does before it lets App go
    EXPECT_EQ(ui->threads.size(), 0u);
    EXPECT_EQ(gate.call_count(), c.calls_after);
    app.reset();
    ui.reset();
  }
}

// "Suchen online" asks its sources on threads of their own, inside the worker: closing while each
// of them waits on its program stops all of them, and the join of the worker is the join of every
// source's thread (none is left running when App goes).
TEST(OwnedWorkers, ClosingDuringAnOnlineScanStopsEverySourcesThreadBeforeAppGoes) {
  Gate windows, dell, lenovo;
  FakeServices services;
  gui::AppServices s = services.services();
  s.windows.list_windows_updates = [&](bool, const engine::CancelEvent& cancel, const auto&) {
    windows.pass_until(cancel);
    if (cancel->is_set()) throw engine::ScanCancelled();
    return std::vector<engine::WindowsUpdate>{};
  };
  s.windows.dell_command_update_available = [] { return true; };
  s.windows.list_dell_updates = [&](const engine::CancelEvent& cancel) {
    dell.pass_until(cancel);
    if (cancel->is_set()) throw engine::ScanCancelled();
    return std::vector<engine::DellUpdate>{};
  };
  s.windows.lenovo_updates_available = [] { return true; };
  s.windows.list_lenovo_updates = [&](const engine::CancelEvent& cancel) {
    lenovo.pass_until(cancel);
    if (cancel->is_set()) throw engine::ScanCancelled();
    return std::vector<engine::LenovoUpdate>{};
  };
  s.windows.office_c2r_info = [] { return std::optional<engine::OfficeC2RInfo>(); };

  auto ui = std::make_unique<ThreadedUi>();
  auto app = std::make_unique<App>(*ui, s);
  app->_on_built();
  app->_scan_windows_updates(true);
  for (Gate* g : {&windows, &dell, &lenovo}) g->wait_entered();
  EXPECT_TRUE(app->busy());

  app->_on_close();
  EXPECT_TRUE(ui->destroyed);
  app->_stop_workers();  // returns once the worker, and so every source's thread, has ended
  EXPECT_EQ(ui->threads.size(), 0u);
  for (Gate* g : {&windows, &dell, &lenovo}) EXPECT_EQ(g->call_count(), 1);
  app.reset();
  ui.reset();
}

TEST(OwnedWorkers, JoinWaitsAlsoForWorkersThatWorkersStarted) {
  gui::WorkerThreads threads;
  std::atomic<bool> inner_ran{false};
  threads.start([&] { threads.start([&] { inner_ran = true; }); });
  threads.join_all();
  EXPECT_TRUE(inner_ran);
  EXPECT_EQ(threads.size(), 0u);
}

}  // namespace
