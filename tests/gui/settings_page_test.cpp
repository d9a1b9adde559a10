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
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/contrast.h"
#include "support/fake_pc.h"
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
  gui::win32::GdiplusSession gdiplus;
  gui::SettingsPort settings = gui::memory_settings();
  bool dark = false;
  std::unique_ptr<MainWindow> window;

  MainWindow& open(bool dark_mode, const std::string& geometry) {
    dark = dark_mode;
    gui::AppServices s = gui::default_app_services();
    s.get_dark_mode = [this] { return dark; };
    s.save_dark_mode = [this](bool v) { dark = v; };
    s.get_saved_geometry = [geometry] { return std::optional<std::string>(geometry); };
    s.save_geometry = [](const std::string&) {};
    s.settings = settings;
    s.settings_tab = gui::real_settings_tab_engine();
    window = std::make_unique<MainWindow>(s);
    if (!window->create(SW_SHOWNORMAL)) {
      window = std::make_unique<MainWindow>(s);
      if (!window->create(SW_SHOWNORMAL)) throw std::runtime_error("no main window");
    }
    pump(200);
    SendMessageW(window->tab_label_hwnd(TabKey::settings), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    pump(100);
    return *window;
  }
  void TearDown() override {
    window.reset();
    pump(50);
  }
};

TEST_F(SettingsTabWindow, TheDailyCheckIsSetUpAndRemovedOnTheSimulatedPc) {
  test_support::FakePc pc(nlohmann::json::object());
  auto& w = open(false, "1000x700+10+10");
  HWND page = w.page_hwnd(TabKey::settings);
  EXPECT_EQ(w.text(Role::settings_schedule_status), "Nicht eingerichtet.");
  EXPECT_EQ(w.choice(Role::settings_hour_combo), "09");
  EXPECT_EQ(SendMessageW(w.role_hwnd(Role::settings_hour_combo), CB_GETCOUNT, 0, 0), 24);

  // The user picks 07 and sets the check up.
  SendMessageW(w.role_hwnd(Role::settings_hour_combo), CB_SETCURSEL, 7, 0);
  EXPECT_EQ(w.choice(Role::settings_hour_combo), "07");
  SendMessageW(find_button(page, "Aktivieren / aktualisieren"), BM_CLICK, 0, 0);
  EXPECT_NE(w.log_text().find("Taegliche Pruefung um 07:00 Uhr eingeplant.\n"), std::string::npos)
      << w.log_text();
  EXPECT_EQ(w.text(Role::settings_schedule_status), "Aktiv.");
  auto calls = pc.journal("schtasks");
  ASSERT_GE(calls.size(), 3u);  // the status at start, the creation, the status again
  const auto& create = calls[calls.size() - 2];
  EXPECT_EQ(create["argv"][0], "/Create");
  EXPECT_EQ(create["task"], "Corvane_SilentCheck");
  EXPECT_EQ(create["start"], "07:00");
  EXPECT_NE(create["action"].get<std::string>().find("\" --silent-check"), std::string::npos);

  SendMessageW(find_button(page, "Deaktivieren"), BM_CLICK, 0, 0);
  EXPECT_NE(w.log_text().find("Geplante Pruefung entfernt.\n"), std::string::npos);
  EXPECT_EQ(w.text(Role::settings_schedule_status), "Nicht eingerichtet.");

  // Once more with no task: the Task Scheduler's own words in the box.
  MessageBoxCatcher box;
  SendMessageW(find_button(page, "Deaktivieren"), BM_CLICK, 0, 0);
  EXPECT_EQ(MessageBoxCatcher::text(),
            "Konnte Aufgabe nicht entfernen:\nERROR: The system cannot find the file specified.");
  EXPECT_EQ(w.text(Role::settings_schedule_status), "Nicht eingerichtet.");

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

  // At the bottom the closed drop-down passes the wheel to the page instead of changing the hour.
  SendMessageW(canvas, WM_VSCROLL, SB_BOTTOM, 0);
  const int bottom = scroll_pos(canvas);
  EXPECT_EQ(bottom, static_cast<int>(si.nMax + 1 - si.nPage));
  HWND combo = w.role_hwnd(Role::settings_hour_combo);
  wheel(combo, 120, centre_of(combo));
  EXPECT_EQ(scroll_pos(canvas), bottom - unit);
  EXPECT_EQ(w.choice(Role::settings_hour_combo), "09");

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

// The machine policy's entries in the real list boxes: after the user's own, marked, drawn in the
// disabled text colour; a managed hour shown in a drop-down that cannot be opened.
TEST_F(SettingsTabWindow, ManagedEntriesAreGreyedAndAManagedHourLocksTheDropDown) {
  settings.save_excluded_windows_kbs({"890830"});
  settings.save_excluded_winget_ids({"Zoom.Zoom"});
  settings.get_managed_windows_kbs = [] { return List{"5034441"}; };
  settings.get_managed_winget_ids = [] { return List{"Mozilla.Firefox"}; };
  settings.get_managed_silent_check_hour = [] { return std::optional<int>(6); };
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
    EXPECT_TRUE(save_screenshot(w.hwnd(), dark_mode ? "settings-policy-dark-end.png"
                                                    : "settings-policy-light-end.png"));
    window.reset();
    pump(50);
  }
}

}  // namespace
