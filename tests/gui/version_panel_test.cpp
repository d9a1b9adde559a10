// The Windows version panel in the real main window under Wine: its row above the Windows update
// list in both themes (photographed), the search against a loopback release page that the address
// policy points to, and the Windows Update road on the simulated PC from the requirement check to
// the restart notice.
#include <sstream>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/windows_version.h"
#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/address_policy.h"
#include "support/fake_pc.h"
#include "support/http_server.h"
#include "support/main_window_fixture.h"
#include "support/main_window_state.h"
#include "support/window_test.h"

namespace {

using test_support::pump;
using test_support::text_of;

using gui::Role;
using gui::TabKey;
using gui::win32::MainWindow;
using test_support::HttpAnswer;

constexpr char PAGE_PATH[] = "/en-us/windows/release-health/windows11-release-information";
constexpr char PAGE[] =
    "<table><tr><td>Version 25H2 (OS build 26200)</td></tr>"
    "<tr><td>Version 24H2 (OS build 26100)</td></tr>"
    "<tr><td>Version 23H2 (OS build 22631)</td></tr></table>";


RECT screen_rect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// Message boxes run their own loop: a thread timer answers each one (Yes where it asks, else OK)
// and keeps its text.
std::vector<std::string> g_boxes;

// Until `done` holds; on a time-out it prints what the window showed and the boxes answered.
bool wait_for(const std::function<bool()>& done, int ms, MainWindow& w) {
  return test_support::pump_until(done, (ms + 999) / 1000, [&w] {
    std::vector<std::string> boxes;
    for (const auto& t : g_boxes) boxes.push_back("Box: \"" + t + "\"");
    return test_support::describe_main_window(w, nullptr, boxes);
  });
}
std::set<HWND> g_answered;

std::string longest_static_text(HWND dialog) {
  std::string best;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[16] = {};
    GetClassNameW(c, cls, 16);
    if (_wcsicmp(cls, L"Static") != 0) continue;
    const std::string t = text_of(c);
    if (t.size() > best.size()) best = t;
  }
  return best;
}

void CALLBACK answer_boxes(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(h, cls, 16);
        if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(h) || g_answered.count(h)) return TRUE;
        g_answered.insert(h);
        g_boxes.push_back(longest_static_text(h));
        const int id = GetDlgItem(h, IDYES) ? IDYES : IDOK;
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(h, id)));
        return TRUE;
      },
      0);
}

struct VersionPanelWindow : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  test_support::HttpServer server;
  test_support::AddressPolicy policy;
  bool dark = false;
  std::unique_ptr<MainWindow> window;
  UINT_PTR box_timer = 0;

  void SetUp() override {
    policy.set("Win11ReleaseInfoUrl", server.url(PAGE_PATH));
    server.answer(PAGE_PATH, HttpAnswer::ok(PAGE));
    g_boxes.clear();
    g_answered.clear();
    box_timer = SetTimer(nullptr, 0, 200, answer_boxes);
  }
  void TearDown() override {
    KillTimer(nullptr, box_timer);
    window.reset();
    pump(50);
  }

  MainWindow& open(bool dark_mode, const std::function<void(gui::VersionEngine&)>& adjust = {}) {
    gui::AppServices s = test_support::window_services(dark, dark_mode);
    s.version = gui::real_version_engine();
    if (adjust) adjust(s.version);
    window = test_support::open_main_window(s);
    pump(200);
    return *window;
  }
  // `line` as a whole line of the activity log, after the time of day it begins with.
  bool logged(const std::string& line) const {
    std::istringstream in(window->log_text());
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.size() >= 10 && l[2] == ':' && l[5] == ':' && l.compare(8, 2, "  ") == 0) {
        l.erase(0, 10);
      }
      if (l == line) return true;
    }
    return false;
  }
  void click(Role role) { SendMessageW(window->role_hwnd(role), BM_CLICK, 0, 0); }
};

// The label's text, wrapped at its width in its font, fits its height.
bool shows_whole_text(HWND label) {
  RECT client;
  GetClientRect(label, &client);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, gui::win32::panel_style(label).font);
  const std::wstring text = platform::widen(text_of(label));
  RECT need{0, 0, client.right, 0};
  DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return need.bottom <= client.bottom && need.right <= client.right;
}

std::string version_line(const engine::WindowsVersionInfo& info) {
  return "Installiert: " + info.product + " " + info.display_version + " (Build " +
         std::to_string(info.build) + "." + std::to_string(info.ubr) + ")";
}

// The prefix is a Windows 10 (Wine's own version values): the search offers Windows 11.
TEST_F(VersionPanelWindow, RowAboveTheWindowsListInBothThemesAndASearch) {
  const engine::WindowsVersionInfo running = engine::get_windows_version_info();
  ASSERT_LT(running.build, engine::WIN11_FIRST_BUILD) << "the prefix is meant to be Windows 10";
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    auto& w = open(dark_mode);
    HWND page = w.page_hwnd(TabKey::windows);
    HWND label = w.role_hwnd(Role::winver_label);
    HWND check = w.role_hwnd(Role::winver_check_btn);
    HWND upgrade = w.role_hwnd(Role::winver_upgrade_btn);
    ASSERT_TRUE(label && check && upgrade);
    EXPECT_TRUE(IsChild(page, label) && IsChild(page, check) && IsChild(page, upgrade));
    EXPECT_TRUE(IsWindowVisible(label));
    EXPECT_EQ(text_of(label), version_line(running));
    EXPECT_EQ(text_of(check), "Neue Windows-Version suchen");
    EXPECT_EQ(text_of(upgrade), "Upgrade starten");
    EXPECT_TRUE(IsWindowEnabled(check));
    EXPECT_FALSE(IsWindowEnabled(upgrade));
    EXPECT_EQ(gui::win32::panel_style(label).foreground, gui::win32::palette().text);

    // One row: the label on the left, the search button 6 px left of the upgrade button, which
    // keeps the right edge of the install button below; the whole row above the toolbar.
    const RECT lr = screen_rect(label), cr = screen_rect(check), ur = screen_rect(upgrade);
    const RECT install = screen_rect(w.find_button(page, "Ausgewaehlte installieren"));
    const RECT scan = screen_rect(w.find_button(page, "Suchen"));
    const int s6 = gui::win32::scale(6, w.dpi()), s8 = gui::win32::scale(8, w.dpi());
    EXPECT_EQ(ur.right, install.right);
    EXPECT_EQ(cr.right + s6, ur.left);
    EXPECT_LE(lr.right, cr.left);
    EXPECT_EQ(lr.left, scan.left);
    EXPECT_LE(std::max({lr.bottom, cr.bottom, ur.bottom}) + s8, scan.top);

    click(Role::winver_check_btn);
    ASSERT_TRUE(
        wait_for([&] { return logged("Upgrade auf Windows 11 25H2 moeglich."); }, 30000, w))
        << w.log_text();
    EXPECT_TRUE(logged("Suche nach neuer Windows-Version ..."));
    EXPECT_EQ(text_of(label), version_line(running) + "  |  Verfuegbar: Windows 11 25H2");
    EXPECT_TRUE(IsWindowEnabled(upgrade));
    EXPECT_FALSE(w.app().busy());
    // The longer line is wrapped rather than cut off, and the row still ends above the toolbar.
    pump(100);
    EXPECT_TRUE(shows_whole_text(label)) << text_of(label);
    EXPECT_LE(screen_rect(label).bottom + s8, screen_rect(w.find_button(page, "Suchen")).top);
    EXPECT_EQ(w.text(Role::status_label), "Bereit.");
    pump(200);
    EXPECT_TRUE(test_support::save_screenshot(w.hwnd(), dark_mode ? "version-panel-dark.png"
                                                    : "version-panel-light.png"));
    window.reset();
    pump(50);
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Corvane");
  EXPECT_TRUE(g_boxes.empty());
}

// A Windows 11 23H2 (the one value not from the prefix) to which Windows Update offers only 24H2:
// the requirement check, the restore point and the feature update run through the simulated PC.
TEST_F(VersionPanelWindow, WindowsUpdateRoadRunsToTheRestartNotice) {
  test_support::FakePc pc({
      {"win11_requirements", {{"tpm", "2.0"}, {"secure_boot", true}}},
      {"restore_point", {{"outcome", "ok"}}},
      {"feature_update",
       {{"offered", {"Windows 11, version 24H2"}},
        {"progress", {0, 40, 100}},
        {"reboot_required", true}}},
  });
  auto& w = open(false, [](gui::VersionEngine& e) {
    e.get_windows_version_info = [] {
      return engine::WindowsVersionInfo{"Windows 11 Pro", "23H2", 22631, 4317};
    };
  });
  click(Role::winver_check_btn);
  ASSERT_TRUE(wait_for([&] { return logged("Neue Windows-Version verfuegbar: 25H2 (Build 26200)."); },
                       30000, w))
      << w.log_text();
  EXPECT_EQ(text_of(w.role_hwnd(Role::winver_label)),
            "Installiert: Windows 11 Pro 23H2 (Build 22631.4317)  |  Neu verfuegbar: 25H2");

  click(Role::winver_upgrade_btn);
  ASSERT_TRUE(wait_for(
      [&] {
        return logged("Upgrade auf Windows 11 24H2 ist installiert. Zum Abschliessen jetzt neu "
                      "starten.");
      },
      90000, w))
      << w.log_text();
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].rfind("Upgrade auf Windows 11 25H2 starten?", 0), 0u) << g_boxes[0];
  EXPECT_NE(g_boxes[0].find("automatisch die neueste angebotene Version installiert (24H2)."),
            std::string::npos)
      << g_boxes[0];

  for (const char* line :
       {"Windows Update bietet an: Windows 11, version 24H2",
        "25H2 wird fuer diesen PC (noch) nicht angeboten - nehme die neueste angebotene Version "
        "24H2.",
        "Download: 0 %", "Download: 40 %", "Download: 100 %", "Installation: 0 %",
        "Installation: 40 %", "Installation: 100 %"}) {
    EXPECT_TRUE(logged(line)) << line;
  }
  EXPECT_FALSE(w.app().busy());
  EXPECT_EQ(w.text(Role::status_label), "Bereit.");  // ended work leaves no status of its own
  EXPECT_FALSE(IsWindowEnabled(w.role_hwnd(Role::winver_upgrade_btn)));
  EXPECT_TRUE(w.is_visible(Role::reboot_banner));
  EXPECT_TRUE(w.is_visible(Role::reboot_btn));
  EXPECT_EQ(w.text(Role::reboot_label),
            "Hinweis: Windows-Upgrade auf 24H2 ist vorbereitet - jetzt neu starten, um die "
            "Installation abzuschliessen (dauert einige Minuten).");

  // What reached PowerShell, in order.
  std::vector<std::string> recognisers;
  for (const auto& call : pc.journal("powershell")) {
    recognisers.push_back(call["recogniser"].is_string() ? call["recogniser"].get<std::string>()
                                                         : "(none)");
    if (recognisers.back() == "restore-point") {
      EXPECT_EQ(call["values"]["description"], "Vor Windows-Upgrade auf 25H2");
    }
    if (recognisers.back() == "feature-update") {
      EXPECT_EQ(call["values"]["versions"], nlohmann::json({"25H2", "24H2"}));
    }
  }
  EXPECT_EQ(recognisers,
            (std::vector<std::string>{"win11-requirements", "restore-point", "feature-update"}));
  pump(200);
  EXPECT_TRUE(test_support::save_screenshot(w.hwnd(), "version-upgrade-done-light.png"));
}

// The Windows 10 road with the real download: what the loopback server hands out carries no
// Microsoft signature, so the assistant is refused before it starts and the user is told.
TEST_F(VersionPanelWindow, AssistantRoadReportsARefusedDownload) {
  test_support::FakePc pc({{"restore_point", {{"outcome", "ok"}}}});
  policy.set("Win11AssistantUrl", server.url("/fwlink/?linkid=2171764"));
  server.answer("/fwlink/?linkid=2171764", HttpAnswer::redirect(302, "/dl/assistant.exe"));
  server.answer("/dl/assistant.exe",
                HttpAnswer::ok(test_support::read_file(test_support::fakewin())));
  auto& w = open(false);
  click(Role::winver_check_btn);
  ASSERT_TRUE(
      wait_for([&] { return logged("Upgrade auf Windows 11 25H2 moeglich."); }, 30000, w))
      << w.log_text();
  click(Role::winver_upgrade_btn);
  ASSERT_TRUE(wait_for([&] { return g_boxes.size() >= 2 && !w.app().busy(); }, 60000, w))
      << w.log_text();
  EXPECT_EQ(g_boxes[0].rfind("Upgrade auf Windows 11 25H2 starten?", 0), 0u) << g_boxes[0];
  EXPECT_NE(g_boxes[0].find("Der offizielle Installationsassistent von Microsoft wird geladen"),
            std::string::npos)
      << g_boxes[0];
  EXPECT_EQ(g_boxes[1].rfind("Upgrade konnte nicht gestartet werden:", 0), 0u) << g_boxes[1];
  EXPECT_NE(g_boxes[1].find("Die Signatur von"), std::string::npos) << g_boxes[1];
  EXPECT_TRUE(logged("Lade Windows-11-Installationsassistent von Microsoft ..."));
  EXPECT_NE(w.log_text().find("Upgrade konnte nicht gestartet werden: Die Signatur von"),
            std::string::npos);
  EXPECT_FALSE(logged("Upgrade auf Windows 11 25H2 laeuft im Hintergrund. Windows meldet sich, "
                      "wenn ein Neustart noetig ist."));
  EXPECT_EQ(w.text(Role::status_label), "Fehlgeschlagen: Upgrade auf 25H2 nicht gestartet");
  EXPECT_TRUE(IsWindowEnabled(w.role_hwnd(Role::winver_upgrade_btn)));
  EXPECT_FALSE(w.is_visible(Role::reboot_banner));
  // The restore point came first, named after the release; the downloaded file never ran.
  std::vector<std::string> tools;
  for (const auto& call : pc.journal()) {
    tools.push_back(call.value("tool", ""));
    if (call.value("recogniser", nlohmann::json()).is_string() &&
        call["recogniser"] == "restore-point") {
      EXPECT_EQ(call["values"]["description"], "Vor Windows-Upgrade auf 25H2");
    }
  }
  EXPECT_EQ(tools, (std::vector<std::string>{"powershell", "powershell"}));
}

}  // namespace
