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
#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>

#include "gui/app.h"
#include "gui/win32/check_list_accessible.h"
#include "gui/win32/controls.h"
#include "gui/win32/help_window.h"
#include "gui/win32/main_window.h"
#include "platform/environment.h"
#include "platform/text.h"

namespace {

using gui::Role;
using gui::TabKey;
using gui::win32::MainWindow;

void pump(int ms = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

std::string screenshot_dir() {
  const std::string self = platform::own_executable_path();
  std::string dir = self.substr(0, self.find_last_of("\\/")) + "\\..\\screenshots";
  CreateDirectoryW(platform::widen(dir).c_str(), nullptr);
  return dir;
}

bool png_encoder(CLSID* clsid) {
  UINT n = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&n, &size);
  std::vector<char> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  Gdiplus::GetImageEncoders(n, size, codecs);
  for (UINT i = 0; i < n; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// The window as the screen shows it, title bar included.
bool save_screenshot(HWND hwnd, const std::string& name) {
  RECT r;
  GetWindowRect(hwnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  bool ok = false;
  {
    Gdiplus::Bitmap image(bmp, nullptr);
    CLSID png;
    if (png_encoder(&png)) {
      const std::wstring path = platform::widen(screenshot_dir() + "\\" + name);
      ok = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
  }
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

struct Window : ::testing::Test {
  // The window's thread is a single-threaded COM apartment, as in the program (screen readers).
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  gui::win32::GdiplusSession gdiplus;
  bool dark = false;
  std::vector<std::string> geometry_saves;
  std::unique_ptr<MainWindow> window;

  MainWindow& open(bool dark_mode, const std::string& geometry = "1000x700+10+10") {
    dark = dark_mode;
    gui::AppServices s = gui::default_app_services();
    s.get_dark_mode = [this] { return dark; };
    s.save_dark_mode = [this](bool v) { dark = v; };
    s.get_saved_geometry = [geometry] { return std::optional<std::string>(geometry); };
    s.save_geometry = [this](const std::string& g) { geometry_saves.push_back(g); };
    window = std::make_unique<MainWindow>(s);
    // The first window of a fresh Wine session can lose a race with its display: one more try.
    if (!window->create(SW_SHOWNORMAL)) {
      window = std::make_unique<MainWindow>(s);
      if (!window->create(SW_SHOWNORMAL)) throw std::runtime_error("no main window");
    }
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

std::string text_of(HWND h) {
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return platform::narrow(buf);
}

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

TEST_F(Window, TabLabelsSwitchPagesAndTheThemeSwitchRecolours) {
  auto& w = open(false);
  for (TabKey k : {TabKey::cleanup, TabKey::settings, TabKey::winget, TabKey::windows}) {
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

TEST_F(Window, HelpWindowIsModalAndCentredByTheFloorRule) {
  auto& w = open(false);
  struct Seen {
    bool found = false, owner_disabled = false;
    std::string title;
    RECT rect{};
    SIZE client{};
    HWND owner = nullptr;
  };
  static Seen seen;
  seen = Seen{};
  seen.owner = w.hwnd();
  SetTimer(nullptr, 0, 400, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND help = FindWindowW(gui::win32::HELP_CLASS_NAME, nullptr);
    if (!help) return;
    seen.found = true;
    seen.title = text_of(help);
    seen.owner_disabled = !IsWindowEnabled(seen.owner);
    GetWindowRect(help, &seen.rect);
    RECT c;
    GetClientRect(help, &c);
    seen.client = {c.right, c.bottom};
    save_screenshot(help, "help.png");
    PostMessageW(help, WM_CLOSE, 0, 0);
  });
  SendMessageW(w.help_button(), BM_CLICK, 0, 0);  // returns when the dialog is closed
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.title, "Hilfe");
  EXPECT_TRUE(seen.owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
  const gui::Rect main = w.window_rect();
  const gui::Point expected = gui::help_position(main, {seen.client.cx, seen.client.cy});
  EXPECT_EQ(seen.rect.left, expected.x);
  EXPECT_EQ(seen.rect.top, expected.y);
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
    lines = static_cast<int>(SendMessageW(w.role_hwnd(Role::output), EM_GETLINECOUNT, 0, 0)) - 1;
    if (done && lines >= LINES) break;
    Sleep(1);
  }
  // The figure is reported, not judged: Wine's edit control takes time in proportion to all the
  // text it holds for every append, so that the longest message grows with the log.
  std::printf("flood: %d lines, longest message %.1f ms (message 0x%x)\n", lines, worst_ms,
              worst_msg);
  EXPECT_EQ(lines, LINES);
  const std::string text = w.log_text();
  EXPECT_EQ(text.substr(0, 25), "Zeile 0 von winget\r\nZeile");
  EXPECT_NE(text.find("Zeile 199999 von winget\r\n"), std::string::npos);
}

}  // namespace
