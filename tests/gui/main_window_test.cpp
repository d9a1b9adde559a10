// The real main window under Wine: it builds in both themes (with screenshots of each), tabs
// switch, the rows' context menu opens, the wheel scrolls only the list under the pointer, and a
// flood of log lines from a worker leaves the window responsive.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>
#include <oleacc.h>

#include <atomic>
#include <map>
#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>

#include "gui/app.h"
#include "gui/help_text.h"
#include "gui/win32/check_list_accessible.h"
#include "gui/win32/controls.h"
#include "gui/win32/help_window.h"
#include "gui/win32/main_window.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/main_window_fixture.h"
#include "support/window_test.h"

namespace {

using test_support::pump;
using test_support::text_of;
using test_support::save_screenshot;

using gui::Role;
using gui::TabKey;
using gui::win32::MainWindow;

struct Window : ::testing::Test {
  // The window's thread is a single-threaded COM apartment, as in the program (screen readers).
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  bool dark = false;
  std::vector<std::string> geometry_saves;
  std::unique_ptr<MainWindow> window;

  MainWindow& open(bool dark_mode, const std::string& geometry = "1000x700+10+10") {
    gui::AppServices s = test_support::window_services(dark, dark_mode, geometry);
    s.save_geometry = [this](const std::string& g) { geometry_saves.push_back(g); };
    // One time for every line, so that two windows dressed alike draw alike.
    s.log_time = [] { return std::string("2027-01-03 09:15:00"); };
    window = test_support::open_main_window(s);
    pump(200);
    return *window;
  }
  void TearDown() override {
    window.reset();
    pump(50);
  }

  static void fill_windows_list(gui::CheckListFrame& list, int extra = 0) {
    std::vector<gui::CheckListItem> items = {
        {"KB5034441", {"2024-01 Sicherheitsupdate fuer Windows 11 Version 23H2 fuer x64-basierte "
                       "Systeme (KB5034441)", "KB5034441", "438.2"}},
        {"KB890830", {"Windows-Tool zum Entfernen boesartiger Software x64 - v5.120 (KB890830)",
                      "KB890830", "61.5"}},
        {"DELL:BIOS", {"Dell BIOS-Update 1.18.0", "Dell BIOS", "24.0"}},
        {"OFFICE:16.0.17231.20236", {"Microsoft 365 Apps – Update auf Build 16.0.17231.20236",
                                     "Office", ""}},
    };
    for (int i = 0; i < extra; ++i) {
      items.push_back({"KB" + std::to_string(100000 + i), {"Treiber-Update " + std::to_string(i),
                                                           "Treiber", "1.0"}});
    }
    list.set_items(items);
  }
};

TEST_F(Window, BuildsInBothThemesAndIsPhotographed) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    auto& w = open(dark_mode);
    HWND hwnd = w.hwnd();
    EXPECT_EQ(text_of(hwnd), "Corvane");
    for (TabKey k : gui::TAB_ORDER) {
      EXPECT_EQ(text_of(w.tab_label_hwnd(k)), std::string(gui::tab_label(k)));
      EXPECT_EQ(IsWindowVisible(w.page_hwnd(k)) != 0, k == TabKey::windows);
    }
    EXPECT_EQ(w.text(Role::status_label), "Bereit.");
    EXPECT_FALSE(w.is_visible(Role::reboot_banner));
    EXPECT_EQ(gui::win32::toggle_checked(w.dark_switch()), dark_mode);
    // Colours of the plain widgets as the theme table gives them.
    EXPECT_EQ(gui::win32::panel_style(w.role_hwnd(Role::statusbar_frame)).background,
              gui::win32::parse_color(dark_mode ? "#333333" : "#e8edf1"));
    EXPECT_EQ(gui::win32::panel_style(w.role_hwnd(Role::tabs_col)).background,
              gui::win32::parse_color(dark_mode ? "#2a2a2a" : "#eef1f3"));
    EXPECT_EQ(gui::win32::panel_style(w.tab_label_hwnd(TabKey::windows)).background,
              gui::win32::parse_color(dark_mode ? "#3d3d3d" : "#d3e6f2"));

    // Both toolbars, "Abbrechen" disabled.
    for (TabKey k : {TabKey::windows, TabKey::winget}) {
      HWND page = w.page_hwnd(k);
      for (const char* label : {"Suchen", "Abbrechen", "Alle auswaehlen", "Keine auswaehlen",
                                "Ausschliessen", "Ausgewaehlte installieren"}) {
        EXPECT_NE(w.find_button(page, label), nullptr) << label;
      }
      EXPECT_FALSE(IsWindowEnabled(w.find_button(page, "Abbrechen")));
      EXPECT_EQ(w.find_button(page, "Suchen online") != nullptr, k == TabKey::windows);
    }
    // Buttons lie side by side without overlapping the install button.
    {
      HWND page = w.page_hwnd(TabKey::windows);
      RECT excl, install;
      GetWindowRect(w.find_button(page, "Ausschliessen"), &excl);
      GetWindowRect(w.find_button(page, "Ausgewaehlte installieren"), &install);
      EXPECT_LE(excl.right, install.left);
    }
    // At the smallest window size the toolbar wraps: no button covers another, and the list
    // starts under the last of them.
    {
      SetWindowPos(w.hwnd(), nullptr, 0, 0, 760, 560, SWP_NOMOVE | SWP_NOZORDER);
      pump(50);
      HWND page = w.page_hwnd(TabKey::windows);
      std::vector<RECT> rects;
      for (const char* label : {"Suchen", "Suchen online", "Abbrechen", "Alle auswaehlen",
                                "Keine auswaehlen", "Ausschliessen", "Ausgewaehlte installieren"}) {
        RECT r;
        GetWindowRect(w.find_button(page, label), &r);
        rects.push_back(r);
      }
      RECT list_rect;
      GetWindowRect(w.list_view(Role::windows_list)->hwnd(), &list_rect);
      for (std::size_t a = 0; a < rects.size(); ++a) {
        EXPECT_LE(rects[a].bottom, list_rect.top) << a;
        for (std::size_t b = a + 1; b < rects.size(); ++b) {
          RECT both;
          EXPECT_FALSE(IntersectRect(&both, &rects[a], &rects[b])) << a << " and " << b;
        }
      }
      SetWindowPos(w.hwnd(), nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
      pump(50);
    }

    // Something to look at.
    fill_windows_list(*w.check_list(Role::windows_list));
    w.check_list(Role::windows_list)->toggle_row(1);
    w.app()._log("Suche nach Windows-Updates ...");
    w.app()._log("4 Updates gefunden (davon 1 Dell, 1 Office).");
    w.app()._show_reboot_notice("Ein Neustart ist erforderlich, um die Installation abzuschliessen.");
    w.app()._set_busy(true, "Pruefe Windows-Updates ...");
    pump(300);
    EXPECT_TRUE(w.is_visible(Role::reboot_banner));
    EXPECT_TRUE(save_screenshot(hwnd, dark_mode ? "main-dark.png" : "main-light.png"));
    w.app()._set_busy(false, "Bereit.");
    window.reset();
    pump(50);
  }
}

// What every size shows: the lists keep five whole rows at the smallest size (the log gives up
// lines first), the tab column fits its bold labels, and after every size change the window is
// drawn exactly as a fresh window of that size would be (no stale buttons or texts).
// The client area once two captures in a row agree: Wine's display may still be settling a
// maximise or restore (stale pixels of the program's own would stay, and still be compared).
test_support::Pixels settled_capture(HWND hwnd) {
  test_support::Pixels last = test_support::capture_client(hwnd);
  for (int i = 0; i < 10; ++i) {
    pump(200);
    test_support::Pixels now = test_support::capture_client(hwnd);
    if (now == last) break;
    last = std::move(now);
  }
  return last;
}

void fill_work_area(HWND hwnd) {
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  SetWindowPos(hwnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER);
}

TEST_F(Window, EverySizeKeepsFiveRowsAndIsDrawnAnew) {
  SetCursorPos(0, 0);  // no row under the pointer: hovering would differ between the drawings
  auto dress = [](MainWindow& w) {
    fill_windows_list(*w.check_list(Role::windows_list), 8);
    for (int i = 0; i < 12; ++i) w.app()._log("Zeile " + std::to_string(i + 1) + " des Protokolls");
    pump(200);
  };
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    auto& w = open(dark_mode, "760x560+0+0");
    dress(w);
    RECT client;
    GetClientRect(w.hwnd(), &client);
    ASSERT_EQ(client.right, 760);
    ASSERT_EQ(client.bottom, 560);
    EXPECT_GE(w.log_lines_shown(), 3);
    EXPECT_LT(w.log_lines_shown(), 10);
    for (Role list : {Role::windows_list, Role::winget_list, Role::cleanup_list}) {
      auto* view = w.list_view(list);
      ASSERT_NE(view, nullptr);
      RECT r;
      GetClientRect(view->hwnd(), &r);
      EXPECT_GE(r.bottom, view->min_height(5)) << static_cast<int>(list);
    }
    // The widest label, bold as when selected, fits its column.
    for (TabKey k : gui::TAB_ORDER) {
      HWND label = w.tab_label_hwnd(k);
      RECT r;
      GetClientRect(label, &r);
      const std::wstring text = platform::widen(text_of(label));
      const SIZE need = gui::win32::text_size(label, gui::win32::ui_font(10, true, w.dpi()), text);
      EXPECT_LE(need.cx + 2 * 14, r.right) << text_of(label);
      EXPECT_GE(r.right, 170);
    }
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "size-min-dark.png" : "size-min-light.png"));
    // Maximised as far as a screenshot can tell: Wine without a window manager shows a truly
    // maximised window to screen captures as black, so the window takes the work area instead.
    ShowWindow(w.hwnd(), SW_MAXIMIZE);
    pump(300);
    EXPECT_EQ(w.log_lines_shown(), 10) << "a large window shows the whole log again";
    ShowWindow(w.hwnd(), SW_RESTORE);
    pump(200);
    fill_work_area(w.hwnd());
    pump(400);
    EXPECT_EQ(w.log_lines_shown(), 10);
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "size-max-dark.png" : "size-max-light.png"));
    ShowWindow(w.hwnd(), SW_RESTORE);
    pump(200);
    window.reset();
    pump(50);
  }

  // Resizing steps in both themes, each compared with a fresh window of the size it ended at.
  for (bool dark_mode : {false, true}) {
    auto& w = open(dark_mode, "1000x700+0+0");
    dress(w);
    std::vector<std::pair<std::string, test_support::Pixels>> steps;
    auto step = [&](const std::string& name, const std::function<void()>& change) {
      change();
      pump(400);
      steps.emplace_back(name, settled_capture(w.hwnd()));
    };
    auto resize_client = [&](int cw, int ch) {
      RECT r{0, 0, cw, ch};
      AdjustWindowRectExForDpi(&r, GetWindowLongW(w.hwnd(), GWL_STYLE), FALSE,
                               GetWindowLongW(w.hwnd(), GWL_EXSTYLE), w.dpi());
      SetWindowPos(w.hwnd(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    };
    step("smallest", [&] { resize_client(760, 560); });
    step("wider", [&] { resize_client(1180, 640); });
    // Maximised and back: the captures of a maximised window are black under Wine (see above), so
    // the drawing is compared once it is restored, and after that at the work area's size.
    ShowWindow(w.hwnd(), SW_MAXIMIZE);
    pump(300);
    step("restored", [&] { ShowWindow(w.hwnd(), SW_RESTORE); });
    step("screen-sized", [&] { fill_work_area(w.hwnd()); });
    window.reset();
    pump(50);
    for (const auto& [name, shot] : steps) {
      SCOPED_TRACE(name + (dark_mode ? " dark" : " light"));
      auto& fresh =
          open(dark_mode, std::to_string(shot.width) + "x" + std::to_string(shot.height) + "+0+0");
      dress(fresh);
      const auto again = settled_capture(fresh.hwnd());
      const auto diff = test_support::compare(shot, again);
      EXPECT_EQ(diff.count, 0) << "differs in " << diff.box.left << "," << diff.box.top << " to "
                               << diff.box.right << "," << diff.box.bottom << " (screen "
                               << GetSystemMetrics(SM_CXSCREEN) << "x"
                               << GetSystemMetrics(SM_CYSCREEN) << ")";
      if (diff.count != 0) {
        save_screenshot(fresh.hwnd(), "size-step-" + name + "-fresh.png");
      }
      window.reset();
      pump(50);
    }
  }
}

// Every window below `root` that the system was asked to move or size (any SetWindowPos or
// DeferWindowPos reaches it as WM_WINDOWPOSCHANGING, also one to the place it already has).
struct MoveWatch {
  static inline HWND root = nullptr;
  static inline std::vector<HWND> asked;
  HHOOK hook;
  explicit MoveWatch(HWND r) {
    root = r;
    asked.clear();
    hook = SetWindowsHookExW(WH_CALLWNDPROC, &MoveWatch::proc, nullptr, GetCurrentThreadId());
  }
  ~MoveWatch() { UnhookWindowsHookEx(hook); }
  static LRESULT CALLBACK proc(int code, WPARAM wp, LPARAM lp) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && m->message == WM_WINDOWPOSCHANGING && m->hwnd != root &&
        IsChild(root, m->hwnd)) {
      asked.push_back(m->hwnd);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
  }
  static std::string names(const std::vector<HWND>& windows) {
    std::string out;
    for (HWND h : windows) {
      wchar_t cls[64] = {};
      GetClassNameW(h, cls, 64);
      out += " " + platform::narrow(cls) + " \"" + text_of(h) + "\"";
    }
    return out;
  }
};

std::map<HWND, RECT> child_rects(HWND root) {
  std::map<HWND, RECT> rects;
  EnumChildWindows(
      root,
      [](HWND h, LPARAM p) -> BOOL {
        RECT r;
        GetWindowRect(h, &r);
        (*reinterpret_cast<std::map<HWND, RECT>*>(p))[h] = r;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&rects));
  return rects;
}

TEST_F(Window, ALayoutAtTheSameSizeMovesNothingAndAResizeOnlyWhatChanged) {
  // Wide enough for every toolbar button at its natural width: growing moves none of them.
  auto& w = open(false, "1200x700+0+0");
  fill_windows_list(*w.check_list(Role::windows_list), 8);
  pump(200);
  RECT client;
  GetClientRect(w.hwnd(), &client);
  {
    MoveWatch watch(w.hwnd());
    SendMessageW(w.hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_TRUE(MoveWatch::asked.empty())
        << MoveWatch::asked.size() << " windows moved to where they were:"
        << MoveWatch::names(MoveWatch::asked);
  }
  // 40 pixels wider: what hangs on the right edge or stretches moves, the tab column does not.
  const auto before = child_rects(w.hwnd());
  std::vector<HWND> asked;
  {
    MoveWatch watch(w.hwnd());
    RECT outer;
    GetWindowRect(w.hwnd(), &outer);
    SetWindowPos(w.hwnd(), nullptr, 0, 0, outer.right - outer.left + 40, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    asked = MoveWatch::asked;
  }
  pump(200);
  const auto after = child_rects(w.hwnd());
  std::vector<HWND> unchanged;
  for (HWND h : asked) {
    if (EqualRect(&before.at(h), &after.at(h))) unchanged.push_back(h);
  }
  EXPECT_TRUE(unchanged.empty()) << "moved to where they were:" << MoveWatch::names(unchanged);
  for (HWND h : {w.tab_label_hwnd(TabKey::windows), w.role_hwnd(Role::tabs_col),
                 w.role_hwnd(Role::windows_scan_btn)}) {
    EXPECT_EQ(std::count(asked.begin(), asked.end(), h), 0) << text_of(h);
  }
  for (HWND h : {w.help_button(), w.role_hwnd(Role::windows_install_btn),
                 w.page_hwnd(TabKey::windows), w.role_hwnd(Role::windows_list)}) {
    EXPECT_EQ(std::count(asked.begin(), asked.end(), h), 1) << text_of(h);
  }
}

// Keys as the user types them: sent through the system's input queue to the real window and
// read by a loop that does what the program's event loop does with them.
void pump_keys(MainWindow& w, int ms = 150) {
  pump(ms, [&w](MSG& msg) { return w.pretranslate(msg); });
}

void press(MainWindow& w, WORD vk, std::initializer_list<WORD> held = {}) {
  std::vector<INPUT> in;
  auto key = [&](WORD k, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  for (WORD h : held) key(h, false);
  key(vk, false);
  key(vk, true);
  for (auto it = std::rbegin(held); it != std::rend(held); ++it) key(*it, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  pump_keys(w);
}

TEST_F(Window, TheKeyboardReachesEveryTabAndButton) {
  auto& w = open(false);
  SetForegroundWindow(w.hwnd());
  SetFocus(w.tab_label_hwnd(TabKey::windows));
  pump_keys(w);
  // Ctrl+Tab and Ctrl+Shift+Tab from anywhere, Ctrl+1 to Ctrl+5.
  press(w, VK_TAB, {VK_CONTROL});
  EXPECT_EQ(w.app().current_tab(), TabKey::winget);
  press(w, VK_TAB, {VK_CONTROL, VK_SHIFT});
  press(w, VK_TAB, {VK_CONTROL, VK_SHIFT});
  EXPECT_EQ(w.app().current_tab(), TabKey::settings);
  for (auto [digit, tab] : {std::pair{'3', TabKey::cleanup}, std::pair{'2', TabKey::winget},
                            std::pair{'4', TabKey::history}, std::pair{'5', TabKey::settings},
                            std::pair{'1', TabKey::windows}}) {
    press(w, static_cast<WORD>(digit), {VK_CONTROL});
    EXPECT_EQ(w.app().current_tab(), tab) << digit;
  }
  // The tab column takes the arrow keys and keeps the focus on the selected label.
  SetFocus(w.tab_label_hwnd(TabKey::windows));
  press(w, VK_DOWN);
  EXPECT_EQ(w.app().current_tab(), TabKey::winget);
  EXPECT_EQ(GetFocus(), w.tab_label_hwnd(TabKey::winget));
  press(w, VK_UP);
  press(w, VK_UP);
  EXPECT_EQ(w.app().current_tab(), TabKey::settings);
  press(w, VK_HOME);
  EXPECT_EQ(w.app().current_tab(), TabKey::windows);

  // The Tab order runs as the screen does: the tab column, the page, the log, the switch, "Hilfe".
  std::vector<HWND> order;
  HWND start = w.tab_label_hwnd(TabKey::windows);
  for (HWND h = start; h && order.size() < 60;) {
    order.push_back(h);
    h = GetNextDlgTabItem(w.hwnd(), h, FALSE);
    if (h == start) break;
  }
  auto at = [&](HWND h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
  HWND page = w.page_hwnd(TabKey::windows);
  const auto search = at(w.find_button(page, "Suchen"));
  EXPECT_LT(at(w.tab_label_hwnd(TabKey::windows)), search);
  EXPECT_EQ(at(w.tab_label_hwnd(TabKey::winget)), static_cast<long long>(order.size()))
      << "one stop for the whole tab column";
  EXPECT_LT(search, at(w.export_button()));
  EXPECT_LT(at(w.export_button()), at(w.dark_switch()));
  EXPECT_LT(at(w.dark_switch()), at(w.help_button()));
  EXPECT_LT(at(w.help_button()), static_cast<long long>(order.size()));

  // Access letters: every button has one, unique on its page together with the window's own.
  std::vector<HWND> global = {w.export_button(), w.dark_switch(), w.help_button()};
  for (TabKey k : gui::TAB_ORDER) {
    SCOPED_TRACE(static_cast<int>(k));
    std::wstring seen;
    auto all = gui::win32::buttons_below(w.page_hwnd(k));
    all.insert(all.end(), global.begin(), global.end());
    for (HWND b : all) {
      if (gui::win32::in_switch_group(b)) {
        // A row of switches has no letters: each is a Tab stop of its own instead.
        EXPECT_EQ(gui::win32::access_key(b), 0) << text_of(b);
        EXPECT_TRUE(GetWindowLongW(b, GWL_STYLE) & WS_TABSTOP) << text_of(b);
        continue;
      }
      const wchar_t key = gui::win32::access_key(b);
      EXPECT_NE(key, 0) << text_of(b);
      EXPECT_EQ(seen.find(key), std::wstring::npos) << text_of(b);
      seen += key;
    }
  }
  // Alt and the letter of "Keine auswaehlen" clears the ticks of the Windows list.
  fill_windows_list(*w.check_list(Role::windows_list));
  pump_keys(w);
  HWND none = w.find_button(page, "Keine auswaehlen");
  press(w, static_cast<WORD>(gui::win32::access_key(none)), {VK_MENU});
  for (const auto& row : w.check_list(Role::windows_list)->rows()) EXPECT_FALSE(row.checked);

  // Enter in an entry field of the settings adds what it holds.
  press(w, '5', {VK_CONTROL});
  HWND field = w.role_hwnd(Role::settings_windows_exclude_entry);
  ASSERT_NE(field, nullptr);
  SetWindowTextW(field, L"KB5048652");
  SetFocus(field);
  press(w, VK_RETURN);
  HWND list = w.role_hwnd(Role::settings_windows_exclude_listbox);
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(w.list_item(Role::settings_windows_exclude_listbox, 0), "5048652");
  EXPECT_EQ(text_of(field), "");
}

// The tabs but the first are built when they are first needed: a text App gives a widget of one
// before that is there when it shows, and its page takes the keys as one built at the start.
TEST_F(Window, ATabBuiltWhenFirstNeededKeepsWhatWasSetAndTakesTheKeys) {
  auto& w = open(false);
  SetForegroundWindow(w.hwnd());
  pump_keys(w);
  for (TabKey k : {TabKey::winget, TabKey::cleanup, TabKey::history, TabKey::settings}) {
    EXPECT_FALSE(w.app()._tab_built(k)) << gui::tab_label(k);
  }
  w.set_text(Role::winget_last_scan_label, "Zuletzt gesucht: 02.01.2027 17:00");
  // Shown by the keys: the column's arrows from a click on its first label.
  SendMessageW(w.tab_label_hwnd(TabKey::windows), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(w.tab_label_hwnd(TabKey::windows), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  pump_keys(w);
  press(w, VK_DOWN);
  ASSERT_EQ(w.app().current_tab(), TabKey::winget);
  HWND line = w.role_hwnd(Role::winget_last_scan_label);
  EXPECT_EQ(text_of(line), "Zuletzt gesucht: 02.01.2027 17:00");
  EXPECT_TRUE(IsWindowVisible(line));
  // Tab goes from the column into the page shown.
  press(w, VK_TAB);
  EXPECT_TRUE(IsChild(w.page_hwnd(TabKey::winget), GetFocus())) << text_of(GetFocus());
  // Alt and the letter of "Keine auswaehlen" of this page clears the ticks of its list.
  auto* list = w.check_list(Role::winget_list);
  ASSERT_NE(list, nullptr);
  list->set_items({{"Zoom.Zoom", {"Zoom Workplace", "6.1.0", "6.2.0"}, false, true, ""},
                   {"Git.Git", {"Git", "2.46.0", "2.47.0"}, false, true, ""}});
  pump_keys(w);
  HWND none = w.find_button(w.page_hwnd(TabKey::winget), "Keine auswaehlen");
  ASSERT_NE(none, nullptr);
  ASSERT_NE(gui::win32::access_key(none), 0);
  press(w, static_cast<WORD>(gui::win32::access_key(none)), {VK_MENU});
  for (const auto& row : list->rows()) EXPECT_FALSE(row.checked) << row.id;
  // Ctrl and a number builds the tab it shows, and that one only.
  press(w, '3', {VK_CONTROL});
  EXPECT_TRUE(w.app()._tab_built(TabKey::cleanup));
  EXPECT_TRUE(IsWindowVisible(w.role_hwnd(Role::cleanup_list)));
  EXPECT_FALSE(w.app()._tab_built(TabKey::history));
  EXPECT_FALSE(w.app()._tab_built(TabKey::settings));
}

// The controls Tab stops at, as the window shows them now.
int tab_stops(HWND top) {
  int n = 0;
  EnumChildWindows(
      top,
      [](HWND h, LPARAM p) -> BOOL {
        if ((GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h)) {
          ++*reinterpret_cast<int*>(p);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&n));
  return n;
}

// The Tab order from `start` on, once round.
std::vector<HWND> tab_order(HWND top, HWND start) {
  std::vector<HWND> order;
  for (HWND h = start; h && order.size() < 80;) {
    order.push_back(h);
    h = GetNextDlgTabItem(top, h, FALSE);
    if (h == start) break;
  }
  return order;
}

std::string names(const std::vector<HWND>& windows) {
  std::string out;
  for (HWND h : windows) {
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    out += (out.empty() ? "" : " | ") + text_of(h) + " (" + platform::narrow(cls) + ")";
  }
  return out;
}

// Whether the label shows its focus frame: a line in its text colour just inside its edge.
bool shows_focus_frame(HWND label) {
  const auto px = test_support::capture_client(label);
  if (px.width < 8 || px.height < 8) return false;
  const COLORREF fg = gui::win32::panel_style(label).foreground;
  const std::uint32_t want = (GetRValue(fg) << 16) | (GetGValue(fg) << 8) | GetBValue(fg);
  int hits = 0;
  for (int x = 8; x < px.width - 8; ++x) hits += px.data[2 * px.width + x] == want;
  return hits > (px.width - 16) / 2;
}

TEST_F(Window, TabFromAFreshStartReachesTheTabColumnWhoseArrowsChangeTheTab) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    auto& w = open(dark_mode);
    SetForegroundWindow(w.hwnd());
    pump_keys(w);
    HWND column = w.tab_label_hwnd(TabKey::windows);
    EXPECT_FALSE(shows_focus_frame(column));
    // Within one round of the window's stops the focus comes to the column.
    const int stops = tab_stops(w.hwnd());
    std::vector<HWND> seen;
    for (int i = 0; i <= stops && GetFocus() != column; ++i) {
      press(w, VK_TAB);
      seen.push_back(GetFocus());
    }
    ASSERT_EQ(GetFocus(), column) << stops << " stops, Tab went: " << names(seen);
    pump_keys(w);
    EXPECT_TRUE(shows_focus_frame(column));
    if (!dark_mode) save_screenshot(w.hwnd(), "keys-tab-column-focus.png");
    // Down shows the next tab and keeps the focus in the column.
    press(w, VK_DOWN);
    EXPECT_EQ(w.app().current_tab(), TabKey::winget);
    EXPECT_TRUE(IsWindowVisible(w.page_hwnd(TabKey::winget)));
    EXPECT_EQ(text_of(GetFocus()), "Programm-Updates");
    pump_keys(w);
    EXPECT_TRUE(shows_focus_frame(GetFocus()));
    EXPECT_FALSE(shows_focus_frame(column));
    // The column is one stop: only the selected label is in the order.
    const auto order = tab_order(w.hwnd(), GetFocus());
    for (TabKey k : gui::TAB_ORDER) {
      EXPECT_EQ(std::count(order.begin(), order.end(), w.tab_label_hwnd(k)), k == TabKey::winget)
          << names(order);
    }
    window.reset();
    pump(50);
  }
}

TEST_F(Window, ShiftTabFromSearchGoesToThePreviousControlAndAClickFocusesTheColumn) {
  auto& w = open(false);
  SetForegroundWindow(w.hwnd());
  pump_keys(w);
  HWND page = w.page_hwnd(TabKey::windows);
  HWND search = w.find_button(page, "Suchen");
  ASSERT_NE(search, nullptr);
  const auto order = tab_order(w.hwnd(), w.tab_label_hwnd(TabKey::windows));
  const auto at = std::find(order.begin(), order.end(), search);
  ASSERT_NE(at, order.end()) << names(order);
  ASSERT_NE(at, order.begin());
  const HWND before = *(at - 1);
  SetFocus(search);
  press(w, VK_TAB, {VK_SHIFT});
  EXPECT_EQ(GetFocus(), before) << "went to " << names({GetFocus()}) << "; order: " << names(order);
  EXPECT_NE(GetFocus(), w.help_button());
  // Before "Suchen" on the screen: above it, or on its line to its left.
  RECT b, s;
  GetWindowRect(before, &b);
  GetWindowRect(search, &s);
  EXPECT_TRUE(b.bottom <= s.top || (b.top < s.bottom && b.left < s.left)) << names({before});

  // A click on a label selects the tab and gives the column the focus: the arrows go on from it.
  SendMessageW(w.tab_label_hwnd(TabKey::cleanup), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(GetFocus(), w.tab_label_hwnd(TabKey::cleanup));
  press(w, VK_DOWN);
  EXPECT_EQ(w.app().current_tab(), TabKey::history);
  press(w, VK_UP);
  press(w, VK_UP);
  EXPECT_EQ(w.app().current_tab(), TabKey::winget);
  // Ctrl+Tab from a control of the page: the focus does not stay on the hidden page.
  press(w, VK_TAB);
  ASSERT_TRUE(IsChild(w.page_hwnd(TabKey::winget), GetFocus())) << names({GetFocus()});
  press(w, VK_TAB, {VK_CONTROL});
  EXPECT_EQ(w.app().current_tab(), TabKey::cleanup);
  EXPECT_TRUE(IsWindowVisible(GetFocus())) << names({GetFocus()});
}

TEST_F(Window, AnEmptyListIsNoTabStop) {
  auto& w = open(false);
  auto stop = [](HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) != 0; };
  for (Role r : {Role::windows_list, Role::winget_list, Role::manual_updates_listbox,
                 Role::settings_exclude_listbox, Role::settings_windows_exclude_listbox,
                 Role::settings_source_listbox}) {
    SCOPED_TRACE(static_cast<int>(r));
    ASSERT_NE(w.role_hwnd(r), nullptr);
    EXPECT_FALSE(stop(w.role_hwnd(r)));
  }
  auto& list = *w.check_list(Role::windows_list);
  fill_windows_list(list);
  HWND view = w.role_hwnd(Role::windows_list);
  EXPECT_TRUE(stop(view));
  const auto order = tab_order(w.hwnd(), w.tab_label_hwnd(TabKey::windows));
  EXPECT_NE(std::find(order.begin(), order.end(), view), order.end()) << names(order);
  list.set_items({});
  EXPECT_FALSE(stop(view));
  w.set_list_items(Role::manual_updates_listbox, {"Zoom.Zoom"});
  EXPECT_TRUE(stop(w.role_hwnd(Role::manual_updates_listbox)));
  w.set_list_items_greyed(Role::settings_exclude_listbox, {"Zoom.Zoom"}, {false});
  EXPECT_TRUE(stop(w.role_hwnd(Role::settings_exclude_listbox)));
}

TEST_F(Window, TabLabelsSwitchPagesAndTheThemeSwitchRecolours) {
  auto& w = open(false);
  for (TabKey k : {TabKey::cleanup, TabKey::history, TabKey::settings, TabKey::winget,
                   TabKey::windows}) {
    SendMessageW(w.tab_label_hwnd(k), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(w.app().current_tab(), k);
    for (TabKey other : gui::TAB_ORDER) {
      EXPECT_EQ(IsWindowVisible(w.page_hwnd(other)) != 0, other == k);
      EXPECT_EQ(gui::win32::panel_style(w.tab_label_hwnd(other)).background,
                gui::win32::parse_color(other == k ? "#d3e6f2" : "#eef1f3"));
    }
  }
  SendMessageW(w.tab_label_hwnd(TabKey::winget), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SendMessageW(w.dark_switch(), BM_CLICK, 0, 0);
  pump();
  EXPECT_TRUE(dark);
  EXPECT_EQ(gui::win32::panel_style(w.tab_label_hwnd(TabKey::winget)).background,
            gui::win32::parse_color("#3d3d3d"));
  EXPECT_EQ(gui::win32::panel_style(w.role_hwnd(Role::status_label)).foreground,
            gui::win32::parse_color("#e6e6e6"));
  EXPECT_EQ(w.check_list(Role::winget_list)->canvas_bg(), "#282828");
  SendMessageW(w.dark_switch(), BM_CLICK, 0, 0);
  pump();
  EXPECT_FALSE(dark);
  EXPECT_EQ(gui::win32::panel_style(w.role_hwnd(Role::status_label)).foreground,
            gui::win32::parse_color("#555555"));
  EXPECT_EQ(w.check_list(Role::winget_list)->canvas_bg(), "white");
}

TEST_F(Window, ContextMenuOpensOnARowsLabel) {
  auto& w = open(false);
  auto& list = *w.check_list(Role::windows_list);
  fill_windows_list(list);
  pump();
  auto* view = w.list_view(Role::windows_list);
  const RECT row = view->row_rect(2);
  // On the first text column, where the row's label is.
  POINT pt{row.left + gui::win32::scale(gui::CHECKBOX_COL_PX + 40, w.dpi()), (row.top + row.bottom) / 2};
  ClientToScreen(view->hwnd(), &pt);
  // The menu runs its own loop: end it once it is up.
  SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EndMenu();
  });
  SendMessageW(view->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->hwnd()),
               MAKELPARAM(pt.x, pt.y));
  EXPECT_EQ(view->menus_opened(), 1);
  EXPECT_EQ(list.context_menu_id(), std::optional<std::string>("DELL:BIOS"));
  EXPECT_EQ(view->focus_row(), 2);

  // Keyboard: the arrows move, Space toggles.
  SetFocus(view->hwnd());
  SendMessageW(view->hwnd(), WM_KEYDOWN, VK_UP, 0);
  SendMessageW(view->hwnd(), WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(list.selected_ids(),
            (std::vector<std::string>{"KB5034441", "DELL:BIOS", "OFFICE:16.0.17231.20236"}));
}

TEST_F(Window, ScreenReadersSeeRowsAsCheckButtonsWithTheirState) {
  auto& w = open(false);
  auto& list = *w.check_list(Role::windows_list);
  fill_windows_list(list);
  list.toggle_row(1);
  auto* view = w.list_view(Role::windows_list);
  // The object itself: Wine cannot marshal IAccessible (AccessibleObjectFromWindow gives
  // E_NOINTERFACE there), so the WM_GETOBJECT answer is only reached on Windows.
  IAccessible* acc = gui::win32::new_check_list_accessible(view->hwnd());
  ASSERT_NE(acc, nullptr);
  LONG count = 0;
  EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 4);
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role;
  EXPECT_EQ(acc->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_LIST);
  for (LONG child : {1L, 2L}) {
    VARIANT id;
    id.vt = VT_I4;
    id.lVal = child;
    EXPECT_EQ(acc->get_accRole(id, &role), S_OK);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_CHECKBUTTON);
    VARIANT state;
    EXPECT_EQ(acc->get_accState(id, &state), S_OK);
    EXPECT_EQ((state.lVal & STATE_SYSTEM_CHECKED) != 0, child == 1);
  }
  VARIANT third;
  third.vt = VT_I4;
  third.lVal = 3;
  BSTR name = nullptr;
  EXPECT_EQ(acc->get_accName(third, &name), S_OK);
  EXPECT_EQ(platform::narrow(name ? name : L""), "Dell BIOS-Update 1.18.0, Dell BIOS, 24.0");
  SysFreeString(name);
  // The default action toggles the row, as Space does.
  EXPECT_EQ(acc->accDoDefaultAction(third), S_OK);
  EXPECT_EQ(list.selected_ids(), (std::vector<std::string>{"KB5034441", "OFFICE:16.0.17231.20236"}));
  acc->Release();
}

TEST_F(Window, ScreenReadersSeeTheSwitchAndTheTabsForWhatTheyAre) {
  auto& w = open(false);
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  auto role_and_state = [&](HWND h) {
    const auto* what = gui::win32::accessibility_of(h);
    EXPECT_NE(what, nullptr);
    IAccessible* acc = gui::win32::new_simple_accessible(h, *what);
    VARIANT role, state;
    acc->get_accRole(self, &role);
    acc->get_accState(self, &state);
    BSTR name = nullptr;
    acc->get_accName(self, &name);
    const std::string n = platform::narrow(name ? name : L"");
    SysFreeString(name);
    return std::make_tuple(acc, role.lVal, state.lVal, n);
  };
  auto [sw, sw_role, sw_state, sw_name] = role_and_state(w.dark_switch());
  EXPECT_EQ(sw_role, ROLE_SYSTEM_CHECKBUTTON);
  EXPECT_EQ(sw_state & STATE_SYSTEM_CHECKED, 0);
  EXPECT_EQ(sw_name, "Dunkelmodus");
  EXPECT_EQ(sw->accDoDefaultAction(self), S_OK);  // switches to dark, as a click does
  EXPECT_TRUE(dark);
  VARIANT state;
  sw->get_accState(self, &state);
  EXPECT_NE(state.lVal & STATE_SYSTEM_CHECKED, 0);
  sw->Release();

  auto [tab, tab_role, tab_state, tab_name] = role_and_state(w.tab_label_hwnd(TabKey::windows));
  EXPECT_EQ(tab_role, ROLE_SYSTEM_PAGETAB);
  EXPECT_NE(tab_state & STATE_SYSTEM_SELECTED, 0);
  EXPECT_EQ(tab_name, "Windows-Updates");
  tab->Release();
  auto [other, other_role, other_state, other_name] =
      role_and_state(w.tab_label_hwnd(TabKey::cleanup));
  EXPECT_EQ(other_state & STATE_SYSTEM_SELECTED, 0);
  EXPECT_EQ(other->accDoDefaultAction(self), S_OK);
  EXPECT_EQ(w.app().current_tab(), TabKey::cleanup);
  other->Release();
  EXPECT_EQ(gui::win32::accessibility_of(w.help_button()), nullptr);  // a plain push button
}

TEST_F(Window, WheelScrollsOnlyTheListUnderThePointer) {
  auto& w = open(false);
  auto& list = *w.check_list(Role::windows_list);
  fill_windows_list(list, 60);
  pump();
  auto* view = w.list_view(Role::windows_list);
  ASSERT_GT(view->rows_height(), view->view_height());
  auto centre_of = [](HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // Over the log: neither a message to the log nor one that reaches the list moves it.
  HWND log = w.role_hwnd(Role::output);
  SendMessageW(log, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), centre_of(log));
  SendMessageW(view->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), centre_of(log));
  EXPECT_EQ(list.scroll_offset(), 0);
  // Over the list: one notch towards the user is one unit down; less than a notch is nothing.
  SendMessageW(view->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)),
               centre_of(view->hwnd()));
  EXPECT_EQ(list.scroll_offset(), 0);
  SendMessageW(view->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
               centre_of(view->hwnd()));
  EXPECT_EQ(list.scroll_offset(), std::max(1, view->view_height() / 10));

  // The other tab's list, whose rows fit, stays where it is.
  auto& short_list = *w.check_list(Role::winget_list);
  short_list.set_items({{"A", {"a"}}});
  auto* short_view = w.list_view(Role::winget_list);
  SendMessageW(w.tab_label_hwnd(TabKey::winget), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  pump();
  SendMessageW(short_view->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
               centre_of(short_view->hwnd()));
  EXPECT_EQ(short_list.scroll_offset(), 0);
}

TEST_F(Window, HelpOpensOnceAboveTheWindowWithTheHelpTextAndIsCentredByTheFloorRule) {
  auto& w = open(false);
  SetForegroundWindow(w.hwnd());
  pump_keys(w);
  auto help_windows = [] {
    int n = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) -> BOOL {
          wchar_t cls[32] = {};
          GetClassNameW(h, cls, 32);
          if (wcscmp(cls, gui::win32::HELP_CLASS_NAME) == 0 && IsWindowVisible(h)) {
            ++*reinterpret_cast<int*>(p);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    return n;
  };
  // F1 opens it: owned by the main window (so always above it), which stays usable.
  press(w, VK_F1);
  HWND help = w.help_window();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(text_of(help), "Hilfe");
  EXPECT_EQ(GetWindow(help, GW_OWNER), w.hwnd());
  EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
  RECT r;
  GetWindowRect(help, &r);
  RECT c;
  GetClientRect(help, &c);
  const gui::Point expected = gui::help_position(w.window_rect(), {c.right, c.bottom});
  EXPECT_EQ(r.left, expected.x);
  EXPECT_EQ(r.top, expected.y);
  // The help itself: every section of the table, in its order.
  HWND text = gui::win32::help_text_control(help);
  ASSERT_NE(text, nullptr);
  const std::string shown = text_of(text);
  std::size_t from = 0;
  for (const auto& section : gui::help_sections()) {
    const auto at = shown.find(section.heading + "\n" + section.text, from);
    EXPECT_NE(at, std::string::npos) << section.heading;
    if (at != std::string::npos) from = at;
  }
  for (const char* must : {"C:\\ProgramData\\Corvane\\history.jsonl", "C:\\ProgramData\\Corvane\\Logs",
                           "Protokoll exportieren", "Suchen online", "Ausschliessen", "Strg+Tab",
                           "F1"}) {
    EXPECT_NE(shown.find(must), std::string::npos) << must;
  }
  save_screenshot(help, "help.png");

  // A second F1 in the main window, or "Hilfe", brings the same window forward.
  SetForegroundWindow(w.hwnd());
  SetFocus(w.tab_label_hwnd(TabKey::windows));
  pump_keys(w);
  press(w, VK_F1);
  EXPECT_EQ(w.help_window(), help);
  EXPECT_EQ(GetForegroundWindow(), help);
  SetForegroundWindow(w.hwnd());
  SendMessageW(w.help_button(), BM_CLICK, 0, 0);
  pump_keys(w);
  EXPECT_EQ(w.help_window(), help);
  EXPECT_EQ(help_windows(), 1);
  // Tab goes through the help window's own controls; Escape closes it.
  SetForegroundWindow(help);
  SetFocus(text);
  press(w, VK_TAB);
  EXPECT_TRUE(IsChild(help, GetFocus())) << names({GetFocus()});
  press(w, VK_ESCAPE);
  EXPECT_EQ(w.help_window(), nullptr);
  EXPECT_FALSE(IsWindow(help));
  // And opens anew afterwards; switched to the dark theme while it is open, it takes its colours.
  SendMessageW(w.help_button(), BM_CLICK, 0, 0);
  pump_keys(w);
  ASSERT_NE(w.help_window(), nullptr);
  const auto light = test_support::capture_client(w.help_window());
  SendMessageW(w.dark_switch(), BM_CLICK, 0, 0);
  pump();
  ASSERT_TRUE(dark);
  // Read from the screen: in front again after the click on the main window's switch.
  SetForegroundWindow(w.help_window());
  pump();
  const auto in_dark = test_support::capture_client(w.help_window());
  ASSERT_GT(in_dark.width, 0);
  const std::uint32_t dark_bg = 0x202020;  // the dark palette's window colour
  // In the right margin, half way down.
  auto margin = [](const test_support::Pixels& p) {
    return p.data[static_cast<std::size_t>(p.height / 2) * p.width + p.width - 5];
  };
  EXPECT_EQ(margin(light), 0xffffffu);
  EXPECT_EQ(margin(in_dark), dark_bg);
  for (HWND c = GetWindow(w.help_window(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    if (wcscmp(cls, L"CorvanePanel") == 0) {
      EXPECT_EQ(gui::win32::panel_style(c).foreground, gui::win32::palette().text) << text_of(c);
    }
  }
  // The text area too: a pixel inside its frame, away from the scroll bar and the text's lines.
  HWND help_text = gui::win32::help_text_control(w.help_window());
  const auto text_px = test_support::capture_client(help_text);
  ASSERT_GT(text_px.width, 4);
  EXPECT_EQ(text_px.data[static_cast<std::size_t>(text_px.height - 2) * text_px.width + 2], dark_bg);
  save_screenshot(w.help_window(), "help-dark.png");
  SendMessageW(w.help_window(), WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(w.help_window(), nullptr);
}

TEST_F(Window, ADialogTallerThanTheWorkAreaGoesToItsTop) {
  auto& w = open(false);
  RECT area;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME, L"STATIC", L"Update", WS_POPUP | WS_CAPTION, 0, 0,
                             300, area.bottom - area.top + 200, w.hwnd(), nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(dlg, nullptr);
  gui::win32::WindowDialog d(dlg);
  EXPECT_GT(d.title_bar_height(), 0);
  w.app()._center_over_parent(d);
  RECT r;
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.top, area.top);
  const gui::Rect main = w.window_rect();
  EXPECT_EQ(r.left, main.left + (main.width() - d.size().width) / 2);
  DestroyWindow(dlg);
}

TEST_F(Window, MinimisingGoesToTheTrayAndBack) {
  auto& w = open(false);
  ShowWindow(w.hwnd(), SW_MINIMIZE);
  pump(100);
  if (w.app().has_tray_icon()) {
    EXPECT_FALSE(IsWindowVisible(w.hwnd()));
    ShowWindow(w.hwnd(), SW_MINIMIZE);  // a second minimise makes no second icon
    w.app()._on_minimize();
    EXPECT_TRUE(w.app().has_tray_icon());
  } else {
    // No notification area (a bare X server): the window stays reachable in the taskbar.
    EXPECT_TRUE(IsWindowVisible(w.hwnd()));
    EXPECT_TRUE(IsIconic(w.hwnd()));
  }
  w.app()._restore_from_tray();
  pump(100);
  EXPECT_TRUE(IsWindowVisible(w.hwnd()));
  EXPECT_FALSE(IsIconic(w.hwnd()));
  EXPECT_FALSE(w.app().has_tray_icon());
}

TEST_F(Window, ClosingStoresTheGeometryInItsFullForm) {
  // Small enough for any screen Wine may report (it keeps windows within the primary monitor).
  auto& w = open(false, "900x600+30+40");
  const std::string g = w.geometry();
  EXPECT_TRUE(gui::_is_geometry(g)) << g;
  const auto parsed = gui::parse_geometry(g);
  EXPECT_EQ(parsed.width, 900);
  EXPECT_EQ(parsed.height, 600);
  SendMessageW(w.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w.hwnd()));
  ASSERT_EQ(geometry_saves.size(), 1u);
  EXPECT_EQ(geometry_saves[0], g);
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the quit of the closed window
}

// Stored while a monitor stood far to the right and below that is gone now: the window opens on
// the screen that is left, with the size it had.
TEST_F(Window, AStoredPlaceWhereNoScreenIsOpensOnTheNearestOne) {
  auto& w = open(false, "900x600+6000+5000");
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  RECT outer{}, client{};
  GetWindowRect(w.hwnd(), &outer);
  GetClientRect(w.hwnd(), &client);
  const int title_w = std::min<int>(100, outer.right - outer.left);
  EXPECT_GE(std::min(outer.right, area.right) - std::max(outer.left, area.left), title_w)
      << outer.left << "," << outer.top << " in " << area.right << "x" << area.bottom;
  EXPECT_GE(outer.top, area.top);
  EXPECT_LE(outer.top + 40, area.bottom) << outer.top << " in " << area.bottom;
  EXPECT_EQ(client.right, 900);
  EXPECT_EQ(client.bottom, 600);
  EXPECT_TRUE(save_screenshot(w.hwnd(), "window-moved-onto-screen.png"));
}

TEST_F(Window, AFloodOfLogLinesLeavesTheWindowResponsive) {
  auto& w = open(false);
  constexpr int LINES = 200000;
  std::atomic<bool> done{false};
  gui::App& app = w.app();
  app.start_worker([&] {
    for (int i = 0; i < LINES; ++i) app.post_log("Zeile " + std::to_string(i) + " von winget");
    done = true;
  });
  // The longest time the user-interface thread spends on one message while the flood comes in.
  double worst_ms = 0;
  UINT worst_msg = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  MSG msg;
  int lines = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const auto t0 = std::chrono::steady_clock::now();
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > worst_ms) {
        worst_ms = ms;
        worst_msg = msg.message;
      }
    }
    lines = static_cast<int>(w.log_view().line_count());
    if (done && lines >= LINES) break;
    Sleep(1);
  }
  // The figure is reported, not judged (timings belong to the benchmarks): the log view appends
  // and paints in proportion to the batch and the rows in view, whatever the log already holds.
  std::printf("flood: %d lines, longest message %.1f ms (message 0x%x)\n", lines, worst_ms,
              worst_msg);
  // The view keeps the newest lines and one note in place of the older ones.
  constexpr int KEPT = static_cast<int>(gui::win32::LOG_VIEW_MAX_LINES);
  EXPECT_EQ(lines, KEPT + 1);
  EXPECT_EQ(w.log_view().line(0), gui::win32::LOG_VIEW_TRIMMED_NOTE);
  EXPECT_NE(w.log_view().line(1).find("Zeile " + std::to_string(LINES - KEPT) + " von winget"),
            std::string::npos)
      << w.log_view().line(1);
  const std::string text = w.log_text();
  EXPECT_NE(text.find("Zeile 199999 von winget\n"), std::string::npos);
  EXPECT_TRUE(w.log_view().at_end());
  // The export still has every line of the flood.
  const std::string exported = app.export_log_text();
  EXPECT_NE(exported.find("  Zeile 0 von winget\n"), std::string::npos);
  EXPECT_NE(exported.find("  Zeile 199999 von winget\n"), std::string::npos);
}

// --- The activity log view ---

struct LogViewWindow : Window {
  // Ctrl held for this thread, as GetKeyState sees it while a key message is handled.
  struct CtrlDown {
    CtrlDown() { set(0x80); }
    ~CtrlDown() { set(0); }
    static void set(BYTE v) {
      BYTE keys[256];
      GetKeyboardState(keys);
      keys[VK_CONTROL] = v;
      SetKeyboardState(keys);
    }
  };
  static void key(HWND h, WPARAM vk) { SendMessageW(h, WM_KEYDOWN, vk, 0); }
  static std::wstring clipboard_text() {
    if (!OpenClipboard(nullptr)) return L"<clipboard busy>";
    std::wstring t;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) t = p;
      GlobalUnlock(h);
    }
    CloseClipboard();
    return t;
  }
  static LPARAM centre_of(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // "Zeile 0" .. as many lines as asked, each with its line break.
  static std::string numbered(int from, int count) {
    std::string t;
    for (int i = from; i < from + count; ++i) t += "Zeile " + std::to_string(i) + "\n";
    return t;
  }
  static std::string long_line() {
    std::string t = "Lang:";
    for (int i = 0; i < 800; ++i) t += " Wort" + std::to_string(i);
    return t;
  }
};

TEST_F(LogViewWindow, KeepsTheTextExactlyAsAppendedAndFollowsTheEnd) {
  auto& w = open(false);
  auto& log = w.log_view();
  EXPECT_EQ(log.line_count(), 0u);
  // Every kind of line end, a CR LF split over two appends, a tab and an umlaut.
  const std::vector<std::string> parts = {"eins\n", "zwei\r\n", "drei\r", "\nvier\tü\n", "fünf",
                                          " ohne Ende"};
  std::string all;
  for (const auto& p : parts) {
    w.append_log(p);
    all += p;
  }
  EXPECT_EQ(w.log_text(), all);
  EXPECT_EQ(log.line_count(), 5u);
  w.app()._log("sechs");
  // App's line carries its time of day; it went on the open line and ended it.
  EXPECT_EQ(w.log_text().substr(all.size()), "09:15:00  sechs\n");
  EXPECT_EQ(log.line_count(), 5u);

  w.append_log(numbered(0, 100));
  EXPECT_EQ(log.line_count(), 105u);
  EXPECT_TRUE(log.at_end());
  EXPECT_EQ(log.top_line(), 105u - log.visible_rows());
  // Scrolled back by the user, the next line brings the end into view again.
  key(log.hwnd(), VK_HOME);
  EXPECT_EQ(log.top_line(), 0u);
  EXPECT_FALSE(log.at_end());
  w.app()._log("neu");
  EXPECT_TRUE(log.at_end());
  EXPECT_EQ(log.top_line(), 106u - log.visible_rows());
  // The keys move by rows and by pages.
  key(log.hwnd(), VK_UP);
  EXPECT_EQ(log.top_line(), 105u - log.visible_rows());
  key(log.hwnd(), VK_PRIOR);
  EXPECT_EQ(log.top_line(), 105u - 2 * log.visible_rows());
  key(log.hwnd(), VK_END);
  EXPECT_TRUE(log.at_end());
}

// A window left open for weeks: the view keeps the newest lines, says once where the older ones
// are, and goes on following the end.
TEST_F(LogViewWindow, KeepsTheNewestLinesAndOneNoteInPlaceOfTheOlder) {
  auto& w = open(false);
  auto& log = w.log_view();
  constexpr std::size_t KEPT = gui::win32::LOG_VIEW_MAX_LINES;
  w.append_log(numbered(0, static_cast<int>(KEPT)));
  EXPECT_EQ(log.line_count(), KEPT);
  EXPECT_FALSE(log.trimmed());
  EXPECT_EQ(log.line(0), "Zeile 0");
  w.append_log(numbered(static_cast<int>(KEPT), 50));
  ASSERT_TRUE(log.trimmed());
  EXPECT_EQ(log.line_count(), KEPT + 1);
  EXPECT_EQ(log.line(0), gui::win32::LOG_VIEW_TRIMMED_NOTE);
  EXPECT_EQ(log.line(1), "Zeile 50");
  EXPECT_EQ(log.line(KEPT), "Zeile " + std::to_string(KEPT + 49));
  // Scrolled to the top, more lines: still one note, the newest in view.
  key(log.hwnd(), VK_HOME);
  w.append_log(numbered(static_cast<int>(KEPT) + 50, 10));
  EXPECT_EQ(log.line_count(), KEPT + 1);
  EXPECT_EQ(log.line(1), "Zeile 60");
  EXPECT_EQ(w.log_text().find(gui::win32::LOG_VIEW_TRIMMED_NOTE), 0u);
  EXPECT_EQ(w.log_text().find(gui::win32::LOG_VIEW_TRIMMED_NOTE, 1), std::string::npos);
  EXPECT_TRUE(log.at_end());
  key(log.hwnd(), VK_HOME);
  pump(200);
  EXPECT_TRUE(save_screenshot(w.hwnd(), "log-trimmed.png"));
}

TEST_F(LogViewWindow, ALongLineWrapsAndItsLastRowsStayInView) {
  auto& w = open(false);
  auto& log = w.log_view();
  EXPECT_EQ(log.visible_rows(), 10);
  w.app()._log("Kurz");
  w.app()._log(long_line());
  // The long line takes more rows than the view: its end is what shows.
  ASSERT_EQ(log.line_count(), 2u);
  EXPECT_EQ(log.top_line(), 1u);
  EXPECT_GT(log.top_row(), log.visible_rows());
  const int end_row = log.top_row();
  key(log.hwnd(), VK_UP);
  EXPECT_EQ(log.top_row(), end_row - 1);
  key(log.hwnd(), VK_HOME);
  key(log.hwnd(), VK_NEXT);  // "Kurz" and then rows of the long line
  EXPECT_EQ(log.top_line(), 1u);
  EXPECT_EQ(log.top_row(), log.visible_rows() - 1);
  key(log.hwnd(), VK_END);
  EXPECT_EQ(log.top_row(), end_row);
  // Narrower, the line wraps into more rows, and the view still shows its end.
  RECT r;
  GetWindowRect(w.hwnd(), &r);
  SetWindowPos(w.hwnd(), nullptr, 0, 0, 800, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  EXPECT_TRUE(log.at_end());
  EXPECT_GT(log.top_row(), end_row);
}

TEST_F(LogViewWindow, SelectAllAndCopyPutTheTextOnTheClipboardWithCrLf) {
  auto& w = open(false);
  auto& log = w.log_view();
  w.append_log("eins\nzwei\r\ndrei\rvier\n");
  SetFocus(log.hwnd());
  {
    CtrlDown ctrl;
    key(log.hwnd(), 'A');
    key(log.hwnd(), 'C');
  }
  EXPECT_EQ(clipboard_text(), L"eins\r\nzwei\r\ndrei\r\nvier\r\n");

  // With the mouse: from the start of the first row to the end of the second.
  HDC dc = GetDC(log.hwnd());
  const int row = gui::win32::line_height(dc, gui::win32::ui_font(9, false, w.dpi()));
  ReleaseDC(log.hwnd(), dc);
  const int m = gui::win32::scale(6, w.dpi());
  SendMessageW(log.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(m, m + row / 2));
  SendMessageW(log.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(m + 400, m + row + row / 2));
  SendMessageW(log.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(m + 400, m + row + row / 2));
  EXPECT_EQ(log.selected_text(), L"eins\r\nzwei");
  SendMessageW(log.hwnd(), WM_COPY, 0, 0);
  EXPECT_EQ(clipboard_text(), L"eins\r\nzwei");
  // Shift extends it; part of a line is cut at the character under the pointer.
  SendMessageW(log.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(m, m + 2 * row + row / 2));
  SendMessageW(log.hwnd(), WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(log.selected_text(), L"eins\r\nzwei\r\n");
}

TEST_F(LogViewWindow, AWheelOverAnotherWidgetDoesNotScrollIt) {
  auto& w = open(false);
  auto& log = w.log_view();
  w.append_log(numbered(0, 100));
  key(log.hwnd(), VK_HOME);
  HWND list = w.list_view(Role::windows_list)->hwnd();
  SendMessageW(log.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), centre_of(list));
  EXPECT_EQ(log.top_line(), 0u);
  UINT per_notch = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &per_notch, 0);
  SendMessageW(log.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
               centre_of(log.hwnd()));
  EXPECT_EQ(log.top_line(), per_notch);
  // Half notches add up; away from the user scrolls back.
  SendMessageW(log.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 60), centre_of(log.hwnd()));
  EXPECT_EQ(log.top_line(), per_notch);
  SendMessageW(log.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 60), centre_of(log.hwnd()));
  EXPECT_EQ(log.top_line(), 0u);
}

TEST_F(LogViewWindow, ColoursFollowSetColorAndTheTheme) {
  auto& w = open(false);
  auto& log = w.log_view();
  EXPECT_EQ(log.background(), gui::win32::parse_color("white"));
  EXPECT_EQ(log.foreground(), gui::win32::parse_color("black"));
  w.set_color(Role::output, gui::ColorProp::background, "#204060");
  w.set_color(Role::output, gui::ColorProp::foreground, "#ffff00");
  w.append_log("MMMMMMMMMMMMMMMMMMMM IIIIIIIIIIIIIIIIIIII\n");
  // What the view paints: the background in its margin, the text colour in the first row.
  RECT rc;
  GetClientRect(log.hwnd(), &rc);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
  HGDIOBJ old = SelectObject(mem, bmp);
  SendMessageW(log.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  EXPECT_EQ(GetPixel(mem, 3, 3), gui::win32::parse_color("#204060"));
  int text_pixels = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 300; ++x) text_pixels += GetPixel(mem, x, y) == RGB(255, 255, 0);
  }
  EXPECT_GT(text_pixels, 20);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  // The theme switch goes through the same colours.
  SendMessageW(w.dark_switch(), BM_CLICK, 0, 0);
  pump();
  EXPECT_EQ(log.background(), gui::win32::parse_color("#282828"));
  EXPECT_EQ(log.foreground(), gui::win32::parse_color("#e6e6e6"));
}

TEST_F(LogViewWindow, ScreenReadersSeeAReadOnlyTextWithItsLastLines) {
  auto& w = open(false);
  auto& log = w.log_view();
  w.append_log("a\nb\n");
  // Wine cannot marshal IAccessible: the object is asked directly (see the check list's test).
  IAccessible* acc = gui::win32::new_log_view_accessible(log.hwnd());
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role, state;
  EXPECT_EQ(acc->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_TEXT);
  EXPECT_EQ(acc->get_accState(self, &state), S_OK);
  EXPECT_NE(state.lVal & STATE_SYSTEM_READONLY, 0);
  EXPECT_NE(state.lVal & STATE_SYSTEM_FOCUSABLE, 0);
  auto string_of = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((acc->*get)(self, &b), S_OK);
    std::wstring t = b ? std::wstring(b, SysStringLen(b)) : L"";
    SysFreeString(b);
    return t;
  };
  EXPECT_EQ(string_of(&IAccessible::get_accName), L"Protokoll");
  EXPECT_EQ(string_of(&IAccessible::get_accValue), L"a\r\nb");
  // A long log gives its tail, from the start of a line to the last one.
  w.append_log(numbered(0, 10000));
  const std::wstring tail = string_of(&IAccessible::get_accValue);
  EXPECT_LT(tail.size(), 64u * 1024 + 10000);  // 64 KiB of the text, each LF as CR LF
  EXPECT_EQ(tail.substr(0, 6), L"Zeile ");
  EXPECT_EQ(tail.substr(tail.size() - 10), L"Zeile 9999");
  acc->Release();
}

TEST_F(LogViewWindow, IsPhotographedWithALongWrappedLineInBothThemes) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    auto& w = open(dark_mode);
    w.app()._log("Suche nach Programm-Updates ...");
    w.app()._log(long_line().substr(0, 900));
    w.app()._log("3 Updates gefunden.");
    // Part of the long line selected with the mouse, so that both text colours show.
    HWND log = w.log_view().hwnd();
    HDC dc = GetDC(log);
    const int row = gui::win32::line_height(dc, gui::win32::ui_font(9, false, w.dpi()));
    ReleaseDC(log, dc);
    SendMessageW(log, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, row + row / 2 + 6));
    SendMessageW(log, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 3 * row + row / 2 + 6));
    SendMessageW(log, WM_LBUTTONUP, 0, MAKELPARAM(500, 3 * row + row / 2 + 6));
    pump(300);
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "log-dark.png" : "log-light.png"));
    window.reset();
    pump(50);
  }
}

TEST_F(LogViewWindow, ShiftF10OpensTheCheckListsRowMenuAtTheFocusedRow) {
  auto& w = open(false);
  auto& list = *w.check_list(Role::windows_list);
  fill_windows_list(list);
  auto* view = w.list_view(Role::windows_list);
  SetFocus(view->hwnd());
  key(view->hwnd(), VK_DOWN);
  key(view->hwnd(), VK_DOWN);
  ASSERT_EQ(view->focus_row(), 2);
  // Each menu runs its own loop: end it once it is up.
  auto end_menu_soon = [] {
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      EndMenu();
    });
  };
  // Shift+F10 becomes WM_CONTEXTMENU in the default window procedure.
  end_menu_soon();
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  SendMessageW(view->hwnd(), WM_SYSKEYDOWN, VK_F10, 0);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  pump(100);
  EXPECT_EQ(view->menus_opened(), 1);
  EXPECT_EQ(list.context_menu_id(), std::optional<std::string>("DELL:BIOS"));
  // The keyboard's WM_CONTEXTMENU (no position) opens it as well.
  end_menu_soon();
  SendMessageW(view->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->hwnd()), -1);
  EXPECT_EQ(view->menus_opened(), 2);
  // The menu key, which Wine's default procedure does not turn into WM_CONTEXTMENU.
  end_menu_soon();
  SendMessageW(view->hwnd(), WM_KEYDOWN, VK_APPS, 0);
  SendMessageW(view->hwnd(), WM_KEYUP, VK_APPS, 0xC0000001);
  pump(100);
  EXPECT_EQ(view->menus_opened(), 3);
}

TEST_F(LogViewWindow, IsPhotographedAt144Dpi) {
  // Wine reads the system DPI once, when a process starts: a second run of this test program
  // takes the picture, with the setting changed for it and restored afterwards.
  if (GetEnvironmentVariableW(L"CORVANE_TEST_144_DPI", nullptr, 0) > 0) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    auto& w = open(false, "1200x860+0+0");
    ASSERT_EQ(w.dpi(), 144u);
    fill_windows_list(*w.check_list(Role::windows_list));
    w.app()._log("Suche nach Windows-Updates ...");
    w.app()._log(long_line().substr(0, 700));
    pump(300);
    // The log shows whole rows in the scaled font, inside its scaled margins: as many as the
    // lists leave it (this window is small at this scale), at least three.
    HDC dc = GetDC(w.log_view().hwnd());
    const int row = gui::win32::line_height(dc, gui::win32::ui_font(9, false, 144));
    ReleaseDC(w.log_view().hwnd(), dc);
    RECT rc;
    GetClientRect(w.log_view().hwnd(), &rc);
    const int rows = w.log_lines_shown();
    EXPECT_GE(rows, 3);
    EXPECT_EQ(rc.bottom, rows * row + 2 * gui::win32::scale(6, 144));
    EXPECT_EQ(w.log_view().visible_rows(), rows);
    RECT list;
    GetClientRect(w.list_view(Role::windows_list)->hwnd(), &list);
    EXPECT_GE(list.bottom, w.list_view(Role::windows_list)->min_height(5));
    RECT col;
    GetWindowRect(w.role_hwnd(Role::tabs_col), &col);
    EXPECT_GE(col.right - col.left, 255);  // at least 170 at 96 DPI
    EXPECT_TRUE(save_screenshot(w.hwnd(), "main-144dpi.png"));
    return;
  }
  HKEY desktop = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &desktop, nullptr),
            ERROR_SUCCESS);
  DWORD old = 0, size = sizeof old, type = 0;
  const bool had = RegQueryValueExW(desktop, L"LogPixels", nullptr, &type,
                                    reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS &&
                   type == REG_DWORD;
  const DWORD dpi = 144;
  RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                 sizeof dpi);
  SetEnvironmentVariableW(L"CORVANE_TEST_144_DPI", L"1");
  std::wstring cmd = L"\"" + platform::widen(platform::own_executable_path()) +
                     L"\" --gtest_filter=LogViewWindow.IsPhotographedAt144Dpi";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &si, &pi);
  DWORD code = 1;
  if (started) {
    WaitForSingleObject(pi.hProcess, 90000);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  SetEnvironmentVariableW(L"CORVANE_TEST_144_DPI", nullptr);
  if (had) {
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old),
                   sizeof old);
  } else {
    RegDeleteValueW(desktop, L"LogPixels");
  }
  RegCloseKey(desktop);
  ASSERT_TRUE(started);
  EXPECT_EQ(code, 0u) << "the run at 144 DPI failed";
}

}  // namespace
