// Busy means busy, in the real window under Wine: a second quick click is a click, the buttons that
// start an operation are disabled while one runs, Escape cancels a scan, and closing the window
// during each kind of operation ends its worker before the window's App goes (the installations
// ask first, "Nein" by default, and keep running in the tray). The outside programs are stand-ins
// that run until the test lets them end, on the workers' real threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "support/main_window_fixture.h"
#include "support/main_window_state.h"
#include "support/screenshot.h"
#include "support/window_test.h"

namespace {

using gui::Role;
using gui::TabKey;
using gui::win32::MainWindow;
using test_support::pump;
using test_support::pump_until;
using test_support::text_of;

// Answers every message box of this thread from a thread timer (which also fires inside the boxes'
// own loops): `choose` picks the button from the text; each box's text and default button are kept.
struct Answerer {
  static inline std::vector<std::string> texts;
  static inline std::vector<int> default_buttons;
  static inline std::set<HWND> answered;
  static inline std::function<int(const std::string&)> choose;
  UINT_PTR timer = 0;

  explicit Answerer(std::function<int(const std::string&)> pick = {}) {
    texts.clear();
    default_buttons.clear();
    answered.clear();
    choose = std::move(pick);
    timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
      EnumThreadWindows(GetCurrentThreadId(), &Answerer::answer, 0);
    });
  }
  ~Answerer() {
    KillTimer(nullptr, timer);
    choose = {};
  }

  static BOOL CALLBACK answer(HWND h, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(h) || answered.count(h)) return TRUE;
    answered.insert(h);
    const std::string text = text_of(GetDlgItem(h, 0xFFFF));
    texts.push_back(text);
    // The default button is the one drawn as such (the one Enter presses).
    int default_button = 0;
    for (int id : {IDYES, IDNO, IDOK, IDCANCEL}) {
      HWND b = GetDlgItem(h, id);
      if (b && (GetWindowLongW(b, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) default_button = id;
    }
    default_buttons.push_back(default_button);
    int button = GetDlgItem(h, IDYES) ? IDYES : IDOK;
    if (choose) button = choose(text);
    PostMessageW(h, WM_COMMAND, button, 0);
    return TRUE;
  }
  static std::string seen() {
    std::string out;
    for (const auto& t : texts) out += "Box: \"" + t + "\"; ";
    return out;
  }
};

// A step of an outside program that runs until the test lets it end (or its scan is cancelled).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> calls{0};

  // The flag's listener runs under the flag's lock and takes the gate's: so the gate's lock is
  // never held while asking the flag (a cancel opens the gate).
  void pass(const engine::CancelEvent& cancel = nullptr) {
    ++calls;
    std::uint64_t token = 0;
    if (cancel) token = cancel->add_listener([this] { release(); });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return released; });
    }
    if (cancel) cancel->remove_listener(token);
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  // For the next operation: closed again, nothing counted.
  void reset() {
    std::lock_guard lock(m);
    released = false;
    calls = 0;
  }
};

const std::string INSTALLING = "Eine Installation laeuft. Trotzdem beenden?";

struct BusyWindow : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  bool dark = false;
  int dark_saves = 0;
  Gate gate;
  std::vector<std::vector<engine::WingetUpgrade>> winget_answers;  // one per scan, then empty
  std::unique_ptr<MainWindow> window;

  void TearDown() override {
    gate.release();
    window.reset();
    pump(50);
  }

  gui::AppServices services(bool gated_update_check = false) {
    gui::AppServices s = gui::default_app_services();
    s.get_dark_mode = [this] { return dark; };
    s.save_dark_mode = [this](bool v) {
      dark = v;
      ++dark_saves;
    };
    s.get_saved_geometry = [] { return std::optional<std::string>("1000x700+10+10"); };
    s.save_geometry = [](const std::string&) {};
    s.windows.list_windows_updates = [this](bool, const engine::CancelEvent& cancel, const auto&) {
      gate.pass(cancel);
      if (cancel->is_set()) throw engine::ScanCancelled();
      return std::vector<engine::WindowsUpdate>{};
    };
    s.programs.winget_available = [] { return true; };
    s.programs.list_winget_upgrades = [this](const engine::CancelEvent& cancel, const auto&,
                                             const auto&) {
      gate.pass(cancel);
      if (cancel->is_set()) throw engine::ScanCancelled();
      std::vector<engine::WingetUpgrade> out;
      if (!winget_answers.empty()) {
        out = winget_answers.front();
        winget_answers.erase(winget_answers.begin());
      }
      return out;
    };
    s.programs.run_winget_upgrade = [this](const std::string&, const engine::LogCallback& log) {
      log("laeuft");
      gate.pass();
      return std::uint32_t{0};
    };
    s.cleanup.targets = [] {
      return std::vector<gui::CleanupTargetInfo>{{"a", "Ordner A", "C:\\A"},
                                                 {"b", "Ordner B", "C:\\B"}};
    };
    s.cleanup.get_size = [](const std::string&) { return std::uint64_t{1024}; };
    s.cleanup.clean = [this](const std::string&, const gui::CleanupEngine::Log&) {
      gate.pass();
      return 0;
    };
    if (gated_update_check) {
      s.self_update.check_for_update = [this](const std::string&) {
        gate.pass();
        return std::optional<update_client::UpdateOffer>();
      };
    }
    s.version.install_windows_feature_update =
        [this](const std::vector<std::string>& versions, const engine::LogCallback&,
               const engine::FeatureProgress& progress, const engine::FeatureFound&) {
          progress("download", 10);
          gate.pass();
          return std::pair<std::string, bool>{versions.front(), true};
        };
    return s;
  }

  MainWindow& open(bool gated_update_check = false) {
    window = test_support::open_main_window(services(gated_update_check));
    pump(200);
    return *window;
  }
  void show_tab(MainWindow& w, TabKey key) {
    SendMessageW(w.tab_label_hwnd(key), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    pump(50);
  }
  std::function<std::string()> seen(MainWindow& w) {
    return [&w] { return test_support::describe_main_window(w, nullptr, {Answerer::seen()}); };
  }
  // Two clicks within the double-click time as the system delivers them to a button of a class
  // with CS_DBLCLKS: the second press comes as WM_LBUTTONDBLCLK. A disabled window gets no mouse
  // input at all, so the second click reaches it only while it is enabled.
  static void double_click(HWND button) {
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    if (!IsWindowEnabled(button)) return;
    SendMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  }
  static bool enabled(MainWindow& w, Role r) { return IsWindowEnabled(w.role_hwnd(r)) != 0; }
};

TEST_F(BusyWindow, ASecondQuickClickIsAClickToo) {
  auto& w = open();
  // The theme switch: two quick clicks, two changes, back where it started.
  ASSERT_FALSE(w.app().dark_mode());
  double_click(w.dark_switch());
  EXPECT_EQ(dark_saves, 2);
  EXPECT_FALSE(w.app().dark_mode());
  EXPECT_FALSE(gui::win32::toggle_checked(w.dark_switch()));

  // A tab's button: the first click starts the scan, which disables the button, so the second
  // one starts nothing; delivered anyway, it is refused as busy.
  show_tab(w, TabKey::winget);
  HWND scan = w.role_hwnd(Role::winget_scan_btn);
  ASSERT_NE(scan, nullptr);
  {
    Answerer boxes;
    double_click(scan);
    EXPECT_TRUE(w.app().busy());
    EXPECT_FALSE(IsWindowEnabled(scan));
    SendMessageW(scan, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(scan, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !w.app().busy(); }, 60, seen(w)));
    EXPECT_EQ(gate.calls.load(), 1);
    EXPECT_LE(Answerer::texts.size(), 1u);
    for (const auto& t : Answerer::texts) {
      EXPECT_EQ(t, "Es laeuft bereits ein Vorgang - bitte warten.");
    }
  }
}

TEST_F(BusyWindow, TheOperationButtonsAreDisabledWhileOneRunsAndEscapeCancelsTheScan) {
  // For the scan that is not cancelled (a cancelled one takes no answer).
  winget_answers = {{{"Zoom Workplace", "Zoom.Zoom", "5.16.2", "6.0.2"},
                     {"7-Zip 23.01 (x64)", "7zip.7zip", "23.01", "24.05"}}};
  auto& w = open();
  show_tab(w, TabKey::winget);
  const std::vector<Role> starters = {Role::windows_scan_btn,    Role::windows_online_scan_btn,
                                      Role::windows_install_btn, Role::winget_scan_btn,
                                      Role::winget_install_btn,  Role::cleanup_clean_btn};
  for (Role r : starters) ASSERT_NE(w.role_hwnd(r), nullptr);
  // Nothing found yet: nothing to install.
  EXPECT_FALSE(enabled(w, Role::winget_install_btn));
  EXPECT_FALSE(enabled(w, Role::windows_install_btn));
  EXPECT_TRUE(enabled(w, Role::winget_scan_btn));

  SetFocus(w.role_hwnd(Role::winget_scan_btn));
  SendMessageW(w.role_hwnd(Role::winget_scan_btn), BM_CLICK, 0, 0);
  ASSERT_TRUE(w.app().busy());
  for (Role r : starters) EXPECT_FALSE(enabled(w, r)) << static_cast<int>(r);
  EXPECT_TRUE(enabled(w, Role::winget_cancel_btn));
  // The keyboard user is not left on the disabled button: the focus goes to the way out.
  EXPECT_EQ(GetFocus(), w.role_hwnd(Role::winget_cancel_btn));
  pump(300);
  EXPECT_TRUE(test_support::save_screenshot(w.hwnd(), "busy-buttons.png"));

  // Escape, wherever the focus is in the window, cancels the scan as "Abbrechen" does.
  const auto keys = [&w](MSG& m) { return w.pretranslate(m); };
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageW(GetFocus(), WM_KEYUP, VK_ESCAPE, 0xC0000001);
  ASSERT_TRUE(pump_until([&] {
    pump(20, keys);
    return !w.app().busy();
  }, 60, seen(w)));
  EXPECT_EQ(w.text(Role::status_label), "Suche abgebrochen.");
  for (Role r : {Role::windows_scan_btn, Role::winget_scan_btn, Role::cleanup_clean_btn}) {
    EXPECT_TRUE(enabled(w, r)) << static_cast<int>(r);
  }
  EXPECT_FALSE(enabled(w, Role::winget_install_btn));

  // A scan that finds two: both ticked, so there is something to install; unticked, nothing.
  gate.release();
  SendMessageW(w.role_hwnd(Role::winget_scan_btn), BM_CLICK, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !w.app().busy(); }, 60, seen(w)));
  ASSERT_EQ(w.check_list(Role::winget_list)->rows().size(), 2u);
  EXPECT_TRUE(enabled(w, Role::winget_install_btn));
  SendMessageW(w.find_button(w.page_hwnd(TabKey::winget), "Keine auswaehlen"), BM_CLICK, 0, 0);
  EXPECT_FALSE(enabled(w, Role::winget_install_btn));
  w.check_list(Role::winget_list)->toggle_row(1);
  EXPECT_TRUE(enabled(w, Role::winget_install_btn));
}

TEST_F(BusyWindow, ClosingDuringEachOperationEndsItsWorkerFirst) {
  enum class Op { windows_scan, winget_scan, winget_install, cleaning, update_check,
                  feature_update };
  struct Case {
    const char* name;
    Op op;
    bool installation;
  };
  for (const Case& c : {Case{"Windows-Suche", Op::windows_scan, false},
                        Case{"Programm-Suche", Op::winget_scan, false},
                        Case{"Programm-Installation", Op::winget_install, true},
                        Case{"Bereinigung", Op::cleaning, false},
                        Case{"Update-Pruefung beim Start", Op::update_check, false},
                        Case{"Funktionsupdate", Op::feature_update, true}}) {
    SCOPED_TRACE(c.name);
    gate.reset();
    winget_answers = {{{"Zoom Workplace", "Zoom.Zoom", "5.16.2", "6.0.2"},
                       {"7-Zip 23.01 (x64)", "7zip.7zip", "23.01", "24.05"}}};
    auto& w = open(c.op == Op::update_check);
    HWND hwnd = w.hwnd();
    // "Nein" to the first question about the running installation, "Ja" to every other box.
    int asked = 0;
    Answerer boxes([&asked](const std::string& text) {
      if (text == INSTALLING && asked++ == 0) return IDNO;
      return IDYES;
    });
    switch (c.op) {
      case Op::windows_scan:
        SendMessageW(w.role_hwnd(Role::windows_online_scan_btn), BM_CLICK, 0, 0);
        break;
      case Op::winget_scan:
        show_tab(w, TabKey::winget);
        SendMessageW(w.role_hwnd(Role::winget_scan_btn), BM_CLICK, 0, 0);
        break;
      case Op::winget_install:
        show_tab(w, TabKey::winget);
        gate.release();  // the scan that lists the two
        SendMessageW(w.role_hwnd(Role::winget_scan_btn), BM_CLICK, 0, 0);
        ASSERT_TRUE(pump_until([&] { return !w.app().busy(); }, 60, seen(w)));
        gate.reset();
        SendMessageW(w.role_hwnd(Role::winget_install_btn), BM_CLICK, 0, 0);
        break;
      case Op::cleaning:
        show_tab(w, TabKey::cleanup);
        SendMessageW(w.role_hwnd(Role::cleanup_clean_btn), BM_CLICK, 0, 0);
        break;
      case Op::update_check: break;  // started while the window was built
      case Op::feature_update: w.app()._run_feature_update("24H2"); break;
    }
    ASSERT_TRUE(pump_until([&] { return gate.calls.load() == 1; }, 60, seen(w)));
    EXPECT_EQ(w.app()._installation_running(), c.installation);

    const std::size_t boxes_before = Answerer::texts.size();  // the confirmations, if any
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    if (c.installation) {
      // "Nein" is the default and keeps the program, out of the way in the tray.
      ASSERT_EQ(Answerer::texts.size(), boxes_before + 1) << Answerer::seen();
      EXPECT_EQ(Answerer::texts.back(), INSTALLING);
      EXPECT_EQ(Answerer::default_buttons.back(), IDNO);
      EXPECT_TRUE(IsWindow(hwnd));
      EXPECT_FALSE(IsWindowVisible(hwnd));
      EXPECT_TRUE(w.app().has_tray_icon());
      EXPECT_TRUE(w.app()._installation_running());
      SendMessageW(hwnd, WM_CLOSE, 0, 0);  // and now "Ja"
      EXPECT_EQ(Answerer::texts.size(), boxes_before + 2) << Answerer::seen();
    } else {
      EXPECT_EQ(Answerer::texts.size(), boxes_before) << Answerer::seen();
    }
    EXPECT_FALSE(IsWindow(hwnd));
    // The installer step that runs is not killed; the window's end waits for it, and only for it.
    gate.release();
    window.reset();
    EXPECT_EQ(gate.calls.load(), 1);
    pump(50);
  }
}

}  // namespace
