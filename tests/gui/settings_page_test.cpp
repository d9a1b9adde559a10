// The settings tab in the real window under Wine: the daily check is set up and removed through the
// real engine and the simulated PC's schtasks, the wheel scrolls the page only when turned over it,
// and the tab is photographed in both themes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/contrast.h"
#include "support/fake_pc.h"
#include "support/main_window_fixture.h"
#include "support/window_test.h"

namespace {

// The themed colours, each text on every background the views draw it on; disabled text is exempt.
// The settings hints sit on the settings canvas, which App paints "white" or TEXT_BG_DARK.
TEST(Palette, EveryTextReadsAtLeastFourAndAHalfToOneInBothThemes) {
  using gui::win32::Palette;
  auto value = [](COLORREF c) {
    return (unsigned{GetRValue(c)} << 16) | (unsigned{GetGValue(c)} << 8) | GetBValue(c);
  };
  struct Pair {
    const char* name;
    COLORREF Palette::*text;
    COLORREF Palette::*background;
  };
  const Pair pairs[] = {
      {"text/window", &Palette::text, &Palette::window_bg},
      {"muted/window", &Palette::muted_text, &Palette::window_bg},
      {"link/window", &Palette::link, &Palette::window_bg},
      {"text/header", &Palette::text, &Palette::list_header_bg},
      {"text/hot row", &Palette::text, &Palette::list_hot},
      {"text/highlighted row", &Palette::text, &Palette::list_selected},
      {"button", &Palette::button_text, &Palette::button_bg},
      {"button hot", &Palette::button_text, &Palette::button_hot},
      {"button pressed", &Palette::button_text, &Palette::button_pressed},
      {"primary", &Palette::primary_text, &Palette::primary_bg},
      {"primary hot", &Palette::primary_text, &Palette::primary_hot},
      {"primary pressed", &Palette::primary_text, &Palette::primary_pressed},
  };
  for (const gui::UiTheme theme : {gui::UI_THEME_LIGHT, gui::UI_THEME_DARK}) {
    gui::win32::set_palette_theme(theme);
    const Palette& p = gui::win32::palette();
    const bool dark = theme == gui::UI_THEME_DARK;
    for (const Pair& pair : pairs) {
      EXPECT_GE(test_support::contrast_ratio(value(p.*pair.text), value(p.*pair.background)), 4.5)
          << pair.name << (dark ? " (dunkel)" : " (hell)");
    }
    const unsigned canvas = test_support::rgb_of(dark ? gui::TEXT_BG_DARK : "white");
    EXPECT_GE(test_support::contrast_ratio(value(p.muted_text), canvas), 4.5)
        << "hint on the settings canvas" << (dark ? " (dunkel)" : " (hell)");
  }
  gui::win32::set_palette_theme(gui::UI_THEME_LIGHT);
}


using test_support::pump;
using test_support::text_of;
using test_support::save_screenshot;

using gui::Role;
using gui::TabKey;
using gui::win32::MainWindow;
using List = std::vector<std::string>;

// The `nth` button (from 1, in creation order) anywhere below `root` with this label.
HWND find_button(HWND root, const std::string& label, int nth = 1) {
  struct Search {
    std::string label;
    int left;
    HWND found = nullptr;
  } s{label, nth};
  EnumChildWindows(
      root,
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t cls[16] = {};
        GetClassNameW(h, cls, 16);
        if (_wcsicmp(cls, L"BUTTON") == 0 && text_of(h) == s->label && --s->left == 0) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

LPARAM centre_of(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void wheel(HWND to, int delta, LPARAM screen_point) {
  SendMessageW(to, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
               screen_point);
}

int scroll_pos(HWND canvas) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(canvas, SB_VERT, &si);
  return si.nPos;
}

// The text of the message box that the next modal loop shows; the box is closed at once.
struct MessageBoxCatcher {
  static std::string& text() {
    static std::string t;
    return t;
  }
  MessageBoxCatcher() {
    text().clear();
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      EnumThreadWindows(
          GetCurrentThreadId(),
          [](HWND h, LPARAM) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(h, cls, 16);
            if (wcscmp(cls, L"#32770") != 0) return TRUE;
            text() = text_of(GetDlgItem(h, 0xFFFF));
            PostMessageW(h, WM_COMMAND, IDOK, 0);
            return FALSE;
          },
          0);
    });
  }
};

struct SettingsTabWindow : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  gui::SettingsPort settings = gui::memory_settings();
  bool dark = false;
  std::unique_ptr<MainWindow> window;

  // Built, and the settings tab clicked unless `show_settings` is false.
  MainWindow& open(bool dark_mode, const std::string& geometry, bool show_settings = true) {
    gui::AppServices s = test_support::window_services(dark, dark_mode, geometry);
    s.settings = settings;
    s.settings_tab = gui::real_settings_tab_engine();
    window = test_support::open_main_window(s);
    pump(200);
    if (!show_settings) return *window;
    SendMessageW(window->tab_label_hwnd(TabKey::settings), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    pump(100);
    return *window;
  }
  // The daily check's status, asked on a worker, once it says `text`.
  bool schedule_status_is(const std::string& text) {
    return test_support::pump_until(
        [&] { return window->text(Role::settings_schedule_status) == text; }, 30,
        [&] { return "Status: " + window->text(Role::settings_schedule_status) + "\n"; });
  }
  void TearDown() override {
    window.reset();
    pump(50);
  }
};

// The window starts without a schtasks run: the tab asks the Task Scheduler when it is first shown,
// on workers, and says "wird geprueft …" in both places until the answers come.
TEST_F(SettingsTabWindow, NoSchtasksRunsBeforeTheTabIsShownAndItsStatusesSayCheckingMeanwhile) {
  test_support::FakePc pc(nlohmann::json::object());
  auto& w = open(false, "1000x700+10+10", false);
  pump(500);  // painted and idle a while
  EXPECT_TRUE(pc.journal("schtasks").empty()) << pc.journal("schtasks").size() << " schtasks runs";
  // The click raises the tab; its answers are posted, so none can be in before the next pump.
  // (Scrolled to its end first, where the daily check's status is.)
  SendMessageW(w.role_hwnd(Role::settings_canvas), WM_VSCROLL, SB_BOTTOM, 0);
  SendMessageW(w.tab_label_hwnd(TabKey::settings), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SendMessageW(w.role_hwnd(Role::settings_canvas), WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(w.text(Role::settings_schedule_status), "wird geprueft \u2026");
  EXPECT_EQ(w.text(Role::settings_install_status), "wird geprueft \u2026");
  RedrawWindow(w.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  EXPECT_TRUE(save_screenshot(w.hwnd(), "settings-checking.png"));
  EXPECT_TRUE(schedule_status_is("Nicht eingerichtet."));
  EXPECT_TRUE(test_support::pump_until(
      [&] { return w.text(Role::settings_install_status) == "Nicht eingerichtet."; }, 30,
      [&] { return "Status: " + w.text(Role::settings_install_status) + "\n"; }));
  std::size_t silent_check = 0, install = 0;
  for (const auto& call : pc.journal("schtasks")) {
    if (call["task"] == "Corvane_SilentCheck") ++silent_check;
    if (call["task"] == "Corvane_Install") ++install;
  }
  EXPECT_EQ(silent_check, 1u);
  EXPECT_EQ(install, 1u);
  // Shown again: asked no more.
  SendMessageW(w.tab_label_hwnd(TabKey::windows), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SendMessageW(w.tab_label_hwnd(TabKey::settings), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  pump(300);
  EXPECT_EQ(pc.journal("schtasks").size(), silent_check + install);
}

TEST_F(SettingsTabWindow, TheDailyCheckIsSetUpAndRemovedOnTheSimulatedPc) {
  test_support::FakePc pc(nlohmann::json::object());
  auto& w = open(false, "1000x700+10+10");
  HWND page = w.page_hwnd(TabKey::settings);
  EXPECT_TRUE(schedule_status_is("Nicht eingerichtet."));
  EXPECT_EQ(w.choice(Role::settings_hour_combo), "09");
  EXPECT_EQ(SendMessageW(w.role_hwnd(Role::settings_hour_combo), CB_GETCOUNT, 0, 0), 24);

  // The user picks 07 and sets the check up.
  SendMessageW(w.role_hwnd(Role::settings_hour_combo), CB_SETCURSEL, 7, 0);
  EXPECT_EQ(w.choice(Role::settings_hour_combo), "07");
  SendMessageW(find_button(page, "Aktivieren / aktualisieren"), BM_CLICK, 0, 0);
  EXPECT_NE(w.log_text().find("Taegliche Pruefung um 07:00 Uhr eingeplant.\n"), std::string::npos)
      << w.log_text();
  EXPECT_TRUE(schedule_status_is("Aktiv."));
  // The daily check's calls: the maintenance task's own query runs beside them on a worker.
  std::vector<nlohmann::json> calls;
  for (const auto& call : pc.journal("schtasks")) {
    if (call["task"] == "Corvane_SilentCheck") calls.push_back(call);
  }
  ASSERT_GE(calls.size(), 3u);  // the status at start, the creation, the status again
  const auto& create = calls[calls.size() - 2];
  EXPECT_EQ(create["argv"][0], "/Create");
  EXPECT_EQ(create["task"], "Corvane_SilentCheck");
  EXPECT_EQ(create["start"], "07:00");
  EXPECT_NE(create["action"].get<std::string>().find("\" --silent-check"), std::string::npos);

  SendMessageW(find_button(page, "Deaktivieren"), BM_CLICK, 0, 0);
  EXPECT_NE(w.log_text().find("Geplante Pruefung entfernt.\n"), std::string::npos);
  EXPECT_TRUE(schedule_status_is("Nicht eingerichtet."));

  // Once more with no task: the Task Scheduler's own words in the box.
  MessageBoxCatcher box;
  SendMessageW(find_button(page, "Deaktivieren"), BM_CLICK, 0, 0);
  EXPECT_EQ(MessageBoxCatcher::text(),
            "Konnte Aufgabe nicht entfernen:\nERROR: The system cannot find the file specified.");
  EXPECT_TRUE(schedule_status_is("Nicht eingerichtet."));

  // The restore-point switch is stored by its click.
  SendMessageW(w.role_hwnd(Role::settings_restore_point_switch), BM_CLICK, 0, 0);
  EXPECT_TRUE(settings.get_create_restore_point());
  EXPECT_TRUE(w.is_checked(Role::settings_restore_point_switch));
}

TEST_F(SettingsTabWindow, EntriesAndListBoxesEditTheStoredLists) {
  settings.save_excluded_winget_ids({"Git.Git", "Mozilla.Firefox"});
  auto& w = open(false, "1000x700+10+10");
  HWND page = w.page_hwnd(TabKey::settings);
  HWND list = w.role_hwnd(Role::settings_exclude_listbox);
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);

  SetWindowTextW(w.role_hwnd(Role::settings_exclude_entry), L"  mozilla.firefox ");
  // The second "Hinzufuegen" belongs to the package list.
  HWND add = find_button(page, "Hinzufuegen", 2);
  ASSERT_NE(add, nullptr);
  SendMessageW(add, BM_CLICK, 0, 0);
  EXPECT_EQ(settings.get_excluded_winget_ids(),
            (List{"Git.Git", "Mozilla.Firefox", "mozilla.firefox"}));
  EXPECT_EQ(text_of(w.role_hwnd(Role::settings_exclude_entry)), "");
  EXPECT_EQ(w.list_item(Role::settings_exclude_listbox, 2), "mozilla.firefox");

  // A package's name is no ID: refused in a box, and left in the field to be corrected.
  SetWindowTextW(w.role_hwnd(Role::settings_exclude_entry), L"Zoom Workplace");
  {
    MessageBoxCatcher box;
    SendMessageW(add, BM_CLICK, 0, 0);
    EXPECT_EQ(box.text().rfind("'Zoom Workplace' ist keine Paket-ID und wird daher nicht "
                               "uebernommen",
                               0),
              0u)
        << box.text();
  }
  EXPECT_EQ(settings.get_excluded_winget_ids(),
            (List{"Git.Git", "Mozilla.Firefox", "mozilla.firefox"}));
  EXPECT_EQ(text_of(w.role_hwnd(Role::settings_exclude_entry)), "Zoom Workplace");

  SendMessageW(list, LB_SETCURSEL, 0, 0);
  EXPECT_EQ(w.list_selection(Role::settings_exclude_listbox), std::optional<std::size_t>(0));
  HWND remove = find_button(page, "Entfernen", 2);
  ASSERT_NE(remove, nullptr);
  SendMessageW(remove, BM_CLICK, 0, 0);
  EXPECT_EQ(settings.get_excluded_winget_ids(), (List{"Mozilla.Firefox", "mozilla.firefox"}));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
}

TEST_F(SettingsTabWindow, TheWheelScrollsThePageOnlyWhenTurnedOverIt) {
  // Low enough that the column is taller than the page.
  auto& w = open(false, "900x600+10+10");
  HWND canvas = w.role_hwnd(Role::settings_canvas);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(canvas, SB_VERT, &si);
  ASSERT_GT(si.nMax + 1, static_cast<int>(si.nPage));
  RECT view;
  GetClientRect(canvas, &view);
  const int unit = std::max<int>(1, view.bottom / 10);

  // Over the log: nothing, however the message reaches the canvas.
  wheel(canvas, -120, centre_of(w.role_hwnd(Role::output)));
  EXPECT_EQ(scroll_pos(canvas), 0);
  // Less than a notch: nothing.
  wheel(canvas, -60, centre_of(canvas));
  EXPECT_EQ(scroll_pos(canvas), 0);
  // One notch towards the user over an entry field that has the focus: one unit down.
  HWND entry = w.role_hwnd(Role::settings_windows_exclude_entry);
  SetFocus(entry);
  wheel(entry, -120, centre_of(entry));
  EXPECT_EQ(scroll_pos(canvas), unit);
  wheel(canvas, 120, centre_of(canvas));
  EXPECT_EQ(scroll_pos(canvas), 0);
  // A list box whose lines all show has nothing to scroll: the page moves.
  HWND kbs = w.role_hwnd(Role::settings_windows_exclude_listbox);
  wheel(kbs, -120, centre_of(kbs));
  EXPECT_EQ(scroll_pos(canvas), unit);
  wheel(canvas, 120, centre_of(canvas));

  // At the bottom a closed drop-down passes the wheel to the page instead of changing its value.
  SendMessageW(canvas, WM_VSCROLL, SB_BOTTOM, 0);
  const int bottom = scroll_pos(canvas);
  EXPECT_EQ(bottom, static_cast<int>(si.nMax + 1 - si.nPage));
  HWND combo = w.role_hwnd(Role::settings_install_restart_combo);
  wheel(combo, 120, centre_of(combo));
  EXPECT_EQ(scroll_pos(canvas), bottom - unit);
  EXPECT_EQ(w.choice(Role::settings_install_restart_combo), "nie");

  // Over another tab the settings stay where they are.
  const int before = scroll_pos(canvas);
  SendMessageW(w.tab_label_hwnd(TabKey::windows), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  pump();
  wheel(canvas, 120, centre_of(w.role_hwnd(Role::windows_list)));
  wheel(canvas, 120, centre_of(canvas));
  EXPECT_EQ(scroll_pos(canvas), before);
}

TEST_F(SettingsTabWindow, IsPhotographedInBothThemes) {
  settings.save_excluded_windows_kbs({"5034441", "890830"});
  settings.save_excluded_winget_ids({"Mozilla.Firefox", "Zoom.Zoom"});
  settings.save_excluded_winget_sources({"msstore"});
  settings.save_create_restore_point(true);
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    test_support::FakePc pc(nlohmann::json::object());
    auto& w = open(dark_mode, "1000x760+10+10");
    EXPECT_TRUE(w.is_checked(Role::settings_restore_point_switch));
    EXPECT_EQ(w.list_item(Role::settings_windows_exclude_listbox, 1), "890830");
    HWND canvas = w.role_hwnd(Role::settings_canvas);
    const COLORREF bg = gui::win32::parse_color(dark_mode ? "#282828" : "white");
    EXPECT_EQ(gui::win32::panel_style(canvas).background, bg);
    pump(200);
    // The column under the canvas takes its colour.
    EXPECT_EQ(gui::win32::panel_style(GetWindow(canvas, GW_CHILD)).background, bg);
    SetWindowTextW(w.role_hwnd(Role::settings_source_entry), L"winget");
    pump(200);
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "settings-dark.png" : "settings-light.png"));
    // And scrolled to its end: the switch and the daily check.
    SendMessageW(canvas, WM_VSCROLL, SB_BOTTOM, 0);
    pump(200);
    EXPECT_TRUE(save_screenshot(w.hwnd(),
                                dark_mode ? "settings-dark-end.png" : "settings-light-end.png"));
    window.reset();
    pump(50);
  }
}

// Pumps messages until `done` holds or ten seconds have passed; false then.
bool pump_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump(20);
  }
  return true;
}

// The maintenance task through the real engine and the simulated PC's schtasks: asked on a worker,
// made from the controls as Task Scheduler XML, read back into them, removed.
TEST_F(SettingsTabWindow, TheMaintenanceTaskIsSetUpFromItsControlsAndReadBack) {
  test_support::FakePc pc(nlohmann::json::object());
  auto& w = open(false, "1000x700+10+10");
  const auto status = [&] { return w.text(Role::settings_install_status); };
  ASSERT_TRUE(pump_until([&] { return status() != "wird geprueft \u2026"; })) << status();
  EXPECT_EQ(status(), "Nicht eingerichtet.");
  EXPECT_TRUE(w.is_checked(Role::settings_install_day_mo));
  EXPECT_FALSE(w.is_checked(Role::settings_install_source_drivers));

  // Weekdays only, at 02:00, drivers as well, restart at 04:30 on mains power only.
  SendMessageW(w.role_hwnd(Role::settings_install_day_sa), BM_CLICK, 0, 0);
  SendMessageW(w.role_hwnd(Role::settings_install_day_so), BM_CLICK, 0, 0);
  SendMessageW(w.role_hwnd(Role::settings_install_source_drivers), BM_CLICK, 0, 0);
  SendMessageW(w.role_hwnd(Role::settings_install_mains_switch), BM_CLICK, 0, 0);
  SendMessageW(w.role_hwnd(Role::settings_install_hour_combo), CB_SETCURSEL, 2, 0);
  HWND restart = w.role_hwnd(Role::settings_install_restart_combo);
  HWND time = w.role_hwnd(Role::settings_install_restart_time_combo);
  EXPECT_FALSE(IsWindowEnabled(time));
  SendMessageW(restart, CB_SETCURSEL, 2, 0);
  // As a choice by the user arrives: the notification to the combo's parent.
  SendMessageW(GetParent(restart), WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(restart), CBN_SELCHANGE), reinterpret_cast<LPARAM>(restart));
  EXPECT_TRUE(IsWindowEnabled(time));
  SendMessageW(time, CB_SETCURSEL, 9, 0);
  EXPECT_EQ(w.choice(Role::settings_install_restart_time_combo), "04:30");

  SendMessageW(w.role_hwnd(Role::settings_install_enable_btn), BM_CLICK, 0, 0);
  ASSERT_TRUE(pump_until([&] { return status().rfind("Aktiv", 0) == 0; })) << status();
  EXPECT_EQ(status(), "Aktiv: Mo, Di, Mi, Do, Fr um 02:00 Uhr.");
  EXPECT_NE(w.log_text().find("Automatische Installation eingeplant: Mo, Di, Mi, Do, Fr um 02:00 Uhr.\n"),
            std::string::npos)
      << w.log_text();

  std::vector<nlohmann::json> calls;
  for (const auto& call : pc.journal("schtasks")) {
    if (call["task"] == "Corvane_Install") calls.push_back(call);
  }
  ASSERT_EQ(calls.size(), 3u);  // the query at start, the creation, the query again
  EXPECT_EQ(calls[1]["argv"][0], "/Create");
  EXPECT_EQ(calls[1]["argv"][1], "/XML");
  EXPECT_EQ(calls[1]["argv"][5], "/F");
  const std::string xml = calls[1]["xml"];
  const std::string exe = platform::own_executable_path();
  for (const std::string& piece :
       {std::string("<Command>") + exe + "</Command>",
        std::string("<Arguments>--install --sources=windows,drivers,programs,dell,lenovo,office "
                    "--restart=at=04:30 --mains-only</Arguments>"),
        std::string("<UserId>S-1-5-18</UserId>"), std::string("<RunLevel>HighestAvailable</RunLevel>"),
        std::string("<Monday />"), std::string("<Friday />"),
        std::string("<StartWhenAvailable>true</StartWhenAvailable>"),
        std::string("<RandomDelay>PT30M</RandomDelay>")}) {
    EXPECT_NE(xml.find(piece), std::string::npos) << piece << "\n" << xml;
  }
  EXPECT_EQ(xml.find("<Saturday />"), std::string::npos);
  // The definition file lay in an admins-only work folder and is gone.
  const std::string file = calls[1]["argv"][2];
  EXPECT_NE(file.find("\\Corvane\\Task\\"), std::string::npos) << file;
  EXPECT_EQ(GetFileAttributesW(platform::widen(file).c_str()), INVALID_FILE_ATTRIBUTES);

  // A new window reads the task back into its controls.
  window.reset();
  pump(50);
  auto& again = open(false, "1000x700+10+10");
  ASSERT_TRUE(pump_until([&] {
    return again.text(Role::settings_install_status).rfind("Aktiv", 0) == 0;
  })) << again.text(Role::settings_install_status);
  EXPECT_FALSE(again.is_checked(Role::settings_install_day_sa));
  EXPECT_TRUE(again.is_checked(Role::settings_install_source_drivers));
  EXPECT_TRUE(again.is_checked(Role::settings_install_mains_switch));
  EXPECT_EQ(again.choice(Role::settings_install_hour_combo), "02");
  EXPECT_EQ(again.choice(Role::settings_install_restart_combo), "um");
  EXPECT_EQ(again.choice(Role::settings_install_restart_time_combo), "04:30");

  SendMessageW(again.role_hwnd(Role::settings_install_disable_btn), BM_CLICK, 0, 0);
  ASSERT_TRUE(pump_until([&] {
    return again.text(Role::settings_install_status) == "Nicht eingerichtet.";
  })) << again.text(Role::settings_install_status);
  EXPECT_NE(again.log_text().find("Automatische Installation entfernt.\n"), std::string::npos);
}

// At the window's smallest size the maintenance task's rows wrap inside the page, and both themes
// are photographed there, scrolled to the section.
TEST_F(SettingsTabWindow, TheMaintenanceTaskFitsTheSmallestWindowInBothThemes) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    test_support::FakePc pc(nlohmann::json::object());
    auto& w = open(dark_mode, "760x560+10+10");
    ASSERT_TRUE(pump_until([&] {
      return w.text(Role::settings_install_status) == "Nicht eingerichtet.";
    }));
    HWND canvas = w.role_hwnd(Role::settings_canvas);
    SendMessageW(canvas, WM_VSCROLL, SB_BOTTOM, 0);
    pump(200);
    RECT view;
    GetWindowRect(canvas, &view);
    for (Role r : {Role::settings_install_day_so, Role::settings_install_source_office,
                   Role::settings_install_restart_time_combo, Role::settings_install_disable_btn,
                   Role::settings_install_status}) {
      RECT c;
      GetWindowRect(w.role_hwnd(r), &c);
      EXPECT_LE(c.right, view.right) << static_cast<int>(r);
      EXPECT_GE(c.left, view.left) << static_cast<int>(r);
    }
    // The restart row's last part is in the view at the bottom of the page.
    RECT last;
    GetWindowRect(w.role_hwnd(Role::settings_install_disable_btn), &last);
    EXPECT_LE(last.bottom, view.bottom);
    EXPECT_GE(last.top, view.top);
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "settings-install-min-dark.png"
                                                    : "settings-install-min-light.png"));
    window.reset();
    pump(50);
  }
}

// The machine policy's entries in the real list boxes: after the user's own, marked, drawn in the
// disabled text colour; a managed hour shown in a drop-down that cannot be opened.
TEST_F(SettingsTabWindow, ManagedEntriesAreGreyedAndAManagedHourLocksTheDropDown) {
  settings.save_excluded_windows_kbs({"890830"});
  settings.save_excluded_winget_ids({"Zoom.Zoom"});
  settings.get_managed_windows_kbs = [] { return List{"5034441"}; };
  settings.get_managed_winget_ids = [] { return List{"Mozilla.Firefox"}; };
  settings.get_managed_silent_check_hour = [] { return std::optional<int>(6); };
  settings.get_managed_policy = [] {
    engine::ManagedPolicy p;
    p.install_task_hour = 2;
    p.install_restart = engine::ManagedPolicy::Restart{engine::InstallRestartRule::at, 4, 45};
    return p;
  };
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    test_support::FakePc pc(nlohmann::json::object());
    auto& w = open(dark_mode, "1000x760+10+10");
    HWND kbs = w.role_hwnd(Role::settings_windows_exclude_listbox);
    EXPECT_EQ(w.list_item(Role::settings_windows_exclude_listbox, 0), "890830");
    EXPECT_EQ(w.list_item(Role::settings_windows_exclude_listbox, 1), "5034441 (durch Richtlinie)");
    EXPECT_EQ(SendMessageW(kbs, LB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageW(kbs, LB_GETITEMDATA, 1, 0), 1);
    EXPECT_EQ(w.list_item(Role::settings_exclude_listbox, 1), "Mozilla.Firefox (durch Richtlinie)");
    EXPECT_EQ(w.choice(Role::settings_hour_combo), "06");
    EXPECT_FALSE(IsWindowEnabled(w.role_hwnd(Role::settings_hour_combo)));
    // The lines keep the height of the font, as before they were drawn here.
    EXPECT_GT(SendMessageW(kbs, LB_GETITEMHEIGHT, 0, 0), 10);
    pump(200);
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "settings-policy-dark.png"
                                                    : "settings-policy-light.png"));
    SendMessageW(w.role_hwnd(Role::settings_canvas), WM_VSCROLL, SB_BOTTOM, 0);
    pump(200);
    // The maintenance task's managed hour and restart: shown, locked, and named below the buttons.
    ASSERT_TRUE(pump_until([&] {
      return w.text(Role::settings_install_status) == "Nicht eingerichtet.";
    }));
    EXPECT_EQ(w.choice(Role::settings_install_hour_combo), "02");
    EXPECT_FALSE(IsWindowEnabled(w.role_hwnd(Role::settings_install_hour_combo)));
    EXPECT_EQ(w.choice(Role::settings_install_restart_time_combo), "04:45");
    EXPECT_FALSE(IsWindowEnabled(w.role_hwnd(Role::settings_install_restart_combo)));
    EXPECT_TRUE(IsWindowEnabled(w.role_hwnd(Role::settings_install_day_mo)));
    EXPECT_EQ(w.text(Role::settings_install_policy_note),
              "Durch Richtlinie vorgegeben: Uhrzeit, Neustart.");
    pump(100);
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "settings-policy-dark-end.png"
                                                    : "settings-policy-light-end.png"));
    window.reset();
    pump(50);
  }
}

}  // namespace
