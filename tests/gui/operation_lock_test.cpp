// One operation at a time on the machine: the window against the machine-wide lock, first with a
// recording lock, then with the real one held by another owner; and the unattended run's time,
// which stands only while the run holds the lock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "engine/unattended.h"
#include "gui/app.h"
#include "gui/fake_ui.h"
#include "gui/startup.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace {

using gui::Role;
using platform::LockAttempt;
using test_gui::FakeServices;
using test_gui::FakeUi;

const std::string BUSY_HINT = "Es laeuft bereits ein Vorgang - bitte warten.";

// A lock as the window sees it, with what it was asked.
struct RecordingLock {
  LockAttempt answer = LockAttempt::Acquired;
  std::optional<std::string> since;
  bool held = false;
  std::vector<std::string> calls;

  gui::OperationLockPort port() {
    gui::OperationLockPort p;
    p.try_acquire = [this] {
      calls.push_back("take");
      if (answer == LockAttempt::Acquired) held = true;
      return answer;
    };
    p.release = [this] {
      calls.push_back("release");
      held = false;
    };
    p.running_since = [this] { return since; };
    return p;
  }
};

struct WindowLock : ::testing::Test {
  FakeUi ui;
  FakeServices services;
  RecordingLock lock;
  std::unique_ptr<gui::App> app;

  gui::App& make() {
    gui::AppServices s = services.services();
    s.operation_lock = lock.port();
    app = std::make_unique<gui::App>(ui, s);
    app->_on_built();
    ui.infos.clear();
    ui.log.clear();
    ui.texts[Role::status_label] = "Bereit.";
    lock.calls.clear();
    return *app;
  }
};

TEST_F(WindowLock, RefusedWhileAnotherHolderHasItWithTheRunsTimeInBoxAndStatusBar) {
  struct Case {
    const char* name;
    LockAttempt answer;
    std::optional<std::string> since;
    bool refused;
    std::string text;
  };
  const Case cases[] = {
      {"the unattended run", LockAttempt::Busy, "03:12", true, "Automatische Installation laeuft seit 03:12."},
      // Held, but no run wrote its time: another session's window.
      {"held without a time", LockAttempt::Busy, std::nullopt, true, BUSY_HINT},
      // A time with the lock free is what a run that died left behind.
      {"stale time", LockAttempt::Acquired, "01:00", false, ""},
      // A name a standard user made first must not stop the window.
      {"untrusted", LockAttempt::Untrusted, "03:12", false, ""},
      {"unavailable", LockAttempt::Failed, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lock = RecordingLock{c.answer, c.since, false, {}};
    auto& a = make();
    EXPECT_EQ(a._guard_busy(), c.refused);
    if (c.refused) {
      EXPECT_EQ(ui.infos, std::vector<std::string>{c.text});
      EXPECT_EQ(ui.text(Role::status_label), c.text);
    } else {
      EXPECT_TRUE(ui.infos.empty());
      EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
    }
    // Only asked: a check that let the operation through keeps nothing held.
    EXPECT_FALSE(lock.held);
    EXPECT_FALSE(a.busy());
  }
}

TEST_F(WindowLock, TheStatusBarGoesBackToReadyOnceTheRunHasLetGo) {
  lock = RecordingLock{LockAttempt::Busy, "03:12", false, {}};
  auto& a = make();
  ui.timers.clear();
  const std::string refused = "Automatische Installation laeuft seit 03:12.";
  auto next_timer = [&] {
    EXPECT_EQ(ui.timers.size(), 1u);
    auto [ms, fn] = std::move(ui.timers.front());
    ui.timers.erase(ui.timers.begin());
    EXPECT_EQ(ms, gui::UNATTENDED_WATCH_MS);
    return fn;
  };
  EXPECT_TRUE(a._guard_busy());
  // A second refusal meanwhile starts no second watch.
  EXPECT_TRUE(a._guard_busy());
  EXPECT_EQ(gui::UNATTENDED_WATCH_MS, 30000);
  next_timer()();
  EXPECT_EQ(ui.text(Role::status_label), refused);  // still running: asked again later
  lock.answer = LockAttempt::Acquired;
  next_timer()();
  EXPECT_EQ(ui.text(Role::status_label), "Bereit.");
  EXPECT_TRUE(ui.timers.empty());
  EXPECT_FALSE(lock.held);

  // A status the window wrote since (its own operation) is left alone.
  lock.answer = LockAttempt::Busy;
  EXPECT_TRUE(a._guard_busy());
  ui.texts[Role::status_label] = "Installiere Updates ...";
  lock.answer = LockAttempt::Acquired;
  next_timer()();
  EXPECT_EQ(ui.text(Role::status_label), "Installiere Updates ...");
  EXPECT_TRUE(ui.timers.empty());
}

TEST_F(WindowLock, HeldFromBusyToIdleAndAskedOncePerOperation) {
  auto& a = make();
  EXPECT_FALSE(a._guard_busy());
  a._set_busy(true, "Installiere Updates ...");
  EXPECT_TRUE(lock.held);
  // A second busy step of the same operation (restore point, then installation) takes nothing.
  a._set_busy(true, "Installiere Programm-Updates ...");
  EXPECT_EQ(lock.calls, (std::vector<std::string>{"take", "release", "take"}));
  a._set_busy(false, "Bereit.");
  EXPECT_FALSE(lock.held);
  a._set_busy(false, "Bereit.");
  EXPECT_EQ(lock.calls, (std::vector<std::string>{"take", "release", "take", "release"}));
}

TEST_F(WindowLock, ARunThatStartedDuringTheOperationsQuestionIsLoggedAndTheOperationGoesOn) {
  auto& a = make();
  EXPECT_FALSE(a._guard_busy());
  lock.answer = LockAttempt::Busy;
  lock.since = "02:59";
  a._set_busy(true, "Installiere Updates ...");
  EXPECT_TRUE(a.busy());
  EXPECT_NE(ui.log.find("Automatische Installation laeuft seit 02:59."), std::string::npos) << ui.log;
  a._set_busy(false, "Bereit.");
  // It never held it, so it lets nothing go.
  EXPECT_EQ(lock.calls.back(), "take");
}

TEST_F(WindowLock, AProgramScanIsRefusedWithoutStartingAWorker) {
  lock = RecordingLock{LockAttempt::Busy, "03:12", false, {}};
  make();
  ui.workers.clear();
  for (auto t = ui.update_tabs.rbegin(); t != ui.update_tabs.rend(); ++t) {
    if (t->parent != gui::TabKey::winget) continue;
    for (const auto& b : t->left_buttons) {
      if (b.label == "Suchen") b.command();
    }
    break;
  }
  EXPECT_EQ(ui.infos, std::vector<std::string>{"Automatische Installation laeuft seit 03:12."});
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_FALSE(app->busy());
}

// --- the real lock ---

// Holds the machine's lock on a thread of its own, as another process would: the Win32 lock is a
// mutex its owning thread may take again, so the window's thread must not be the one holding it.
class OtherOwner {
 public:
  OtherOwner() : thread_([this] { loop(); }) {}
  ~OtherOwner() {
    run([this] { lock_.release(); });
    {
      std::lock_guard g(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  LockAttempt take() {
    LockAttempt got = LockAttempt::Failed;
    run([&] { got = lock_.try_acquire(); });
    return got;
  }
  void release() {
    run([this] { lock_.release(); });
  }

 private:
  void run(std::function<void()> fn) {
    std::promise<void> finished;
    auto f = finished.get_future();
    {
      std::lock_guard g(m_);
      work_.push_back([&] {
        fn();
        finished.set_value();
      });
    }
    cv_.notify_all();
    f.wait();
  }
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock g(m_);
        cv_.wait(g, [this] { return done_ || !work_.empty(); });
        if (work_.empty()) return;
        fn = std::move(work_.front());
        work_.pop_front();
      }
      fn();
    }
  }
  platform::OperationLock lock_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool done_ = false;
  std::thread thread_;
};

// The machine's ProgramData and registry of the test: its own folders natively, the prefix's under
// Wine (where the lock is the prefix's one mutex: these tests hold a resource lock).
struct MachineLock : ::testing::Test {
  test_support::TempDir program_data, registry;
  std::optional<std::string> saved_registry = platform::get_env("CORVANE_REGISTRY_DIR");

  void SetUp() override {
#ifndef _WIN32
    platform::detail::override_known_folder(platform::KnownFolder::ProgramData, program_data.path());
    platform::set_env("CORVANE_REGISTRY_DIR", registry.path());
#endif
    engine::clear_install_running_since();
  }
  void TearDown() override {
    engine::clear_install_running_since();
#ifndef _WIN32
    platform::detail::override_known_folder(platform::KnownFolder::ProgramData, "");
    platform::set_env("CORVANE_REGISTRY_DIR", saved_registry.value_or(""));
#endif
  }
};

TEST_F(MachineLock, TheWindowRefusesWhileTheRunHoldsItAndHoldsItWhileBusy) {
  FakeUi ui;
  FakeServices fake;
  gui::AppServices s = fake.services();
  s.operation_lock = gui::machine_operation_lock();
  gui::App app(ui, s);
  app._on_built();
  ui.infos.clear();

  OtherOwner run;
  ASSERT_EQ(run.take(), LockAttempt::Acquired);
  engine::write_install_running_since("03:12");
  EXPECT_TRUE(app._guard_busy());
  EXPECT_EQ(ui.infos, std::vector<std::string>{"Automatische Installation laeuft seit 03:12."});
  EXPECT_EQ(ui.text(Role::status_label), "Automatische Installation laeuft seit 03:12.");

  // The run ended without removing its time (it died): the lock decides, not the value.
  run.release();
  ui.infos.clear();
  EXPECT_FALSE(app._guard_busy());
  EXPECT_TRUE(ui.infos.empty());
  // The check let nothing stay held.
  EXPECT_EQ(run.take(), LockAttempt::Acquired);
  run.release();

  app._set_busy(true, "Installiere Updates ...");
  EXPECT_EQ(run.take(), LockAttempt::Busy);
  app._set_busy(false, "Bereit.");
  EXPECT_EQ(run.take(), LockAttempt::Acquired);
}

TEST_F(MachineLock, TheRunsTimeStandsOnlyWhileItHoldsTheLock) {
  gui::InstallServices services;
  services.is_admin = [] { return true; };
  services.policy = [] { return engine::InstallPolicy{}; };
  services.machine = [] {
    engine::MachineConditions m;
    m.power.known = true;
    m.cost = platform::ConnectionCost::Unrestricted;
    return m;
  };
  std::optional<std::string> seen_since;
  LockAttempt seen_lock = LockAttempt::Failed;
  OtherOwner window;
  services.ports = [&] {
    engine::UnattendedPorts p;
    p.list_windows_updates = [&](bool, const std::vector<std::string>&) {
      seen_since = engine::read_install_running_since();
      seen_lock = window.take();
      return std::vector<engine::WindowsUpdate>{};
    };
    p.dell_available = [] { return false; };
    p.lenovo_available = [] { return false; };
    p.list_winget_upgrades = [](const std::vector<std::string>&, const std::vector<std::string>&) {
      return std::vector<engine::WingetUpgrade>{};
    };
    p.list_winget_pins = [] { return engine::WingetPins{}; };
    p.office_info = [] { return std::optional<engine::OfficeC2RInfo>(); };
    return p;
  };
  services.restart = engine::restart_never;

  const int code = gui::_run_install({"--install", "--sources=windows,programs"}, services);
  EXPECT_EQ(code, engine::INSTALL_EXIT_OK);
  ASSERT_TRUE(seen_since.has_value());
  EXPECT_EQ(seen_since->size(), 5u) << *seen_since;
  EXPECT_EQ(seen_lock, LockAttempt::Busy);
  EXPECT_EQ(engine::read_install_running_since(), std::nullopt);
  EXPECT_EQ(window.take(), LockAttempt::Acquired);
}

}  // namespace
